#include "auth/unicode_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace qt {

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

// One character of a UTF-8 text: its code point, or none for a byte that does
// not start a well-formed sequence (that byte then stands alone).
struct Decoded {
    std::optional<char32_t> code_point;
    std::size_t length;
};

Decoded decode_at(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {std::nullopt, 1};
    }
    if (at + length > text.size())
        return {std::nullopt, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {std::nullopt, 1};
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {std::nullopt, 1};
    return {value, length};
}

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

bool is_white_space(char32_t cp) {
    switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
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
        Decoded decoded = decode_at(text, at);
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

std::string trim_white_space(std::string_view text) {
    std::vector<Unit> units = split_units(text);
    auto white = [](const Unit& unit) { return unit.code_point && is_white_space(*unit.code_point); };
    auto first = std::find_if_not(units.begin(), units.end(), white);
    auto last = std::find_if_not(units.rbegin(), std::make_reverse_iterator(first), white).base();
    std::string trimmed;
    for (auto unit = first; unit != last; ++unit)
        trimmed += unit->bytes;
    return trimmed;
}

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

}  // namespace qt
