// The one family of failures the program reports: each carries the type name printed before it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace ks {

/// A failure of a run. The entry point prints it once, as "TypeName: message", and ends the run
/// with status 1; everything below only throws.
class Error : public std::runtime_error {
  public:
    Error(std::string_view type_name, const std::string& message)
        : std::runtime_error(message), type_name_(type_name) {}
    /// The name printed before the message.
    std::string_view type_name() const { return type_name_; }

  private:
    std::string_view type_name_;  // always a literal
};

/// A data file path that does not name an existing regular file.
class InvalidFilePathException : public Error {
  public:
    explicit InvalidFilePathException(const std::string& message)
        : Error("InvalidFilePathException", message) {}
};

/// A data file that cannot be read, decompressed or parsed. The message names the file and,
/// where it applies, the line and byte.
class DataFileError : public Error {
  public:
    explicit DataFileError(const std::string& message) : Error("DataFileError", message) {}
};

/// A query needs a column that the table lacks. The message names the column, the data file and
/// the columns that do exist.
class MissingColumnError : public Error {
  public:
    explicit MissingColumnError(const std::string& message)
        : Error("MissingColumnError", message) {}
};

/// A configuration text that breaks the INI rules, or a value whose references cannot be
/// resolved. The message names the line, or the section and key, and what is wrong.
class ConfigError : public Error {
  public:
    explicit ConfigError(const std::string& message) : Error("ConfigError", message) {}
};

/// Standard output could not be written for a reason other than a closed pipe (a full disk, an
/// I/O error): the output is incomplete and the run has failed.
class OutputError : public Error {
  public:
    explicit OutputError(const std::string& message) : Error("Error", message) {}
};

/// A fault of the program itself, never of the input: a query that reads a column the load was
/// told not to keep.
class InternalError : public Error {
  public:
    explicit InternalError(const std::string& message) : Error("InternalError", message) {}
};

/// A value the caller should have refused earlier, such as a tick length below one second.
class InvalidArgument : public Error {
  public:
    explicit InvalidArgument(const std::string& message) : Error("Error", message) {}
};

}  // namespace ks
