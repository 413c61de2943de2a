/*
 * Writes text as a JSON string literal onto the end of a growing buffer. Runs of bytes that need
 * no escape are copied in one append each. Each quote, backslash or control byte gets its own
 * escape between those runs. string_text wraps the same routine to return a fresh string.
 */
#include "records/json_writer.h"

namespace qorvane::json {

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Most texts need no escape at all: copy the plain runs whole.
    std::size_t plain_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        // Flush the plain bytes before this one, then start the next run after it; for a"b, the a
        // is flushed here, the quote becomes a backslash and a quote, and the b is copied by the
        // final append.
        out.append(text.data() + plain_start, i - plain_start);
        plain_start = i + 1;
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            }
        }
    }
    out.append(text.data() + plain_start, text.size() - plain_start);
    out += '"';
}

std::string string_text(std::string_view text) {
    std::string out;
    append_string(out, text);
    return out;
}

}  // namespace qorvane::json
