// Writing a `usage` answer in the format asked for.
#include "usage/write.hpp"

#include "usage/write_text.hpp"

namespace ks::usage {

void write_usage(const Result& result, const Query& query, Format format, Output& out) {
    switch (format) {
        case Format::text:
        default:
            write_text(result, query, out);
            return;
    }
}

}  // namespace ks::usage
