// The failure raised when the data file cannot be read or parsed.
#pragma once

#include <stdexcept>
#include <string>

namespace ks {

/// A data file that cannot be read, decompressed or parsed. The message names the file and,
/// where it applies, the line and byte.
class DataFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace ks
