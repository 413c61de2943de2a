#pragma once

#include <filesystem>
#include <string_view>

namespace qorvane::platform {

// Marker files: small files that each hold one text, the local date (or month)
// on which something last happened, so it happens once in that day or month.
// A marker that is missing, unreadable or not UTF-8 holds nothing; white space
// around the text is ignored.
bool marker_holds(const std::filesystem::path& marker, std::string_view text);

// Writes the marker as a private file (0600) under a temporary name renamed
// into place, so a reader never finds half a date. A failed write is not
// reported: the next check simply finds the marker not holding, and what it
// guards happens again.
void write_marker(const std::filesystem::path& marker, std::string_view text);

}  // namespace qorvane::platform
