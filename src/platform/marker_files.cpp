/*
 * Checks and writes marker files: a check compares the file's whole content, trimmed of Unicode
 * white space, with the expected text, and a write goes through write_private_file.
 */
#include "platform/marker_files.h"

#include <fstream>
#include <iterator>
#include <string>

#include "platform/private_files.h"
#include "platform/unicode.h"

namespace qorvane::platform {

bool marker_holds(const std::filesystem::path& marker, std::string_view text) {
    std::ifstream file(marker, std::ios::binary);
    if (!file)
        return false;
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A read error partway through the file, or invalid UTF-8, counts as not holding.
    if (file.bad() || !is_valid_utf8(content))
        return false;
    return trim_white_space(content) == text;
}

void write_marker(const std::filesystem::path& marker, std::string_view text) {
    (void)write_private_file(marker, text);
}

}  // namespace qorvane::platform
