#include "auth/unicode_text.h"

#include "platform/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace qorvane {

namespace {

struct LowerRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::int32_t stride;
};

struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "auth/text_tables.inc"

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t cp) {
    auto after = std::upper_bound(std::begin(table), std::end(table), cp,
                                  [](char32_t value, const CodeRange& range) { return value < range.first; });
    return after != std::begin(table) && cp <= std::prev(after)->last;
}

char32_t simple_lower(char32_t cp) {
    auto after = std::upper_bound(std::begin(lower_runs), std::end(lower_runs), cp,
                                  [](char32_t value, const LowerRun& run) { return value < run.first; });
    if (after == std::begin(lower_runs))
        return cp;
    const LowerRun& run = *std::prev(after);
    if (cp > run.last || (cp - run.first) % static_cast<char32_t>(run.stride) != 0)
        return cp;
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + run.delta);
}

constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t small_sigma = 0x03C3;
constexpr char32_t final_sigma = 0x03C2;
constexpr char32_t capital_dotted_i = 0x0130;
constexpr char32_t combining_dot_above = 0x0307;

// Code points of the text; an invalid byte is kept as none so it can be copied back.
struct Unit {
    std::optional<char32_t> code_point;
    std::string_view bytes;
};

std::vector<Unit> split_units(std::string_view text) {
    std::vector<Unit> units;
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = platform::decode_utf8_at(text, at);
        units.push_back({decoded.code_point, text.substr(at, decoded.length)});
        at += decoded.length;
    }
    return units;
}

// Skipping case-ignorable characters, is the next one a cased letter?
template <typename Iterator>
bool cased_after_ignorables(Iterator from, Iterator to) {
    for (; from != to; ++from) {
        if (!from->code_point)
            return false;
        if (!in_ranges(case_ignorable_ranges, *from->code_point))
            return in_ranges(cased_ranges, *from->code_point);
    }
    return false;
}

}  // namespace

std::string to_lower_case(std::string_view text) {
    std::vector<Unit> units = split_units(text);
    std::string lowered;
    lowered.reserve(text.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Unit& unit = units[i];
        if (!unit.code_point) {
            lowered += unit.bytes;
        } else if (*unit.code_point == capital_dotted_i) {
            append_utf8(lowered, U'i');
            append_utf8(lowered, combining_dot_above);
        } else if (*unit.code_point == capital_sigma) {
            bool ends_word = cased_after_ignorables(std::make_reverse_iterator(units.begin() + static_cast<std::ptrdiff_t>(i)), units.rend()) &&
                             !cased_after_ignorables(units.begin() + static_cast<std::ptrdiff_t>(i) + 1, units.end());
            append_utf8(lowered, ends_word ? final_sigma : small_sigma);
        } else {
            append_utf8(lowered, simple_lower(*unit.code_point));
        }
    }
    return lowered;
}

}  // namespace qorvane
