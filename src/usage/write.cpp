// Writing a `usage` answer in the format asked for.
#include "usage/write.hpp"

#include "usage/write_delimited.hpp"
#include "usage/write_json.hpp"
#include "usage/write_text.hpp"

namespace ks::usage {

// Picks the writer for the format and hands it the same result, query and output. Each case
// returns and there is no default label, so a compiler can warn when a new `Format` value has no
// case.
void write_usage(const Result& result, const Query& query, Format format, Output& out) {
    switch (format) {
        case Format::text:
            write_text(result, query, out);
            return;
        case Format::csv:
            write_csv(result, query, out);
            return;
        case Format::tsv:
            write_tsv(result, query, out);
            return;
        case Format::json:
            write_json(result, query, out);
            return;
        case Format::ndjson:
            write_ndjson(result, query, out);
            return;
    }
}

}  // namespace ks::usage
