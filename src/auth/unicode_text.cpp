#include "auth/unicode_text.h"

#include <unicode/ucasemap.h>

#include <memory>

namespace qorvane {

namespace {

struct CaseMapDeleter {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

// ICU's root-locale lower-casing is the Unicode default full mapping with the
// final-sigma rule, and copies ill-formed UTF-8 through unchanged.
std::string to_lower_case(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapDeleter> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    if (U_FAILURE(status) || text.size() > static_cast<std::size_t>(INT32_MAX / 3))
        return std::string(text);
    auto length = static_cast<int32_t>(text.size());
    // Lower-casing at most triples a UTF-8 text; one pass is enough.
    std::string lowered(text.size() * 3, '\0');
    int32_t written = ucasemap_utf8ToLower(map.get(), lowered.data(), static_cast<int32_t>(lowered.size()), text.data(),
                                           length, &status);
    if (U_FAILURE(status))
        return std::string(text);
    lowered.resize(static_cast<std::size_t>(written));
    return lowered;
}

}  // namespace qorvane
