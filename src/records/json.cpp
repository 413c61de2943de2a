/*
 * Turns text into JSON values and scalars into text for the command interface. parse swallows
 * every failure into a discarded value. parse_checked uses the depth-limited nested parser and
 * turns its exceptions into messages for the page, with the parser's tag stripped and unprintable
 * bytes escaped. append_float rebuilds a double from its shortest scientific digits, laid out by
 * the exponent. The read overloads accept only the matching JSON kind and name anything else
 * through found_part.
 */
#include "records/json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/nested_json.h"

namespace qorvane::json {

Value parse(std::string_view text) {
    // With allow_exceptions false, the library reports bad text as a discarded value; the catch
    // gives the same result for any exception that still escapes.
    try {
        return Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    } catch (const std::exception&) {
        return Value(Value::value_t::discarded);
    }
}

namespace {

// The parser's message without its "[json.exception.…] " tag, every byte that
// is not printable ASCII written as \xHH (the message quotes the bytes it last
// read, which may be the broken ones), and cut short where it quotes a long run.
std::string parse_reason(std::string_view message) {
    // The check runs before each byte, so one last escape can take the text to 203 characters
    // before "..." is added.
    constexpr std::size_t longest = 200;
    // rfind at position 0 tests only the prefix: "[json.exception.parse_error.101] parse error..."
    // keeps "parse error...".
    if (message.rfind("[json.exception.", 0) == 0)
        if (auto tag_end = message.find("] "); tag_end != std::string_view::npos)
            message.remove_prefix(tag_end + 2);
    std::string reason;
    for (unsigned char byte : message) {
        if (reason.size() >= longest) {
            reason += "...";
            break;
        }
        if (byte >= 0x20 && byte < 0x7f) {
            reason += static_cast<char>(byte);
        } else {
            // A byte outside 0x20..0x7e becomes four characters; a line feed is written \x0a.
            constexpr char digits[] = "0123456789abcdef";
            reason += "\\x";
            reason += digits[byte >> 4];
            reason += digits[byte & 0xf];
        }
    }
    return reason;
}

}  // namespace

ErrorOr<Value> parse_checked(std::string_view text) {
    try {
        auto parsed = platform::parse_nested_json(text, max_nesting);
        // An empty result means the depth limit was hit; syntax errors arrive as exceptions
        // instead.
        if (!parsed)
            return Error{"the text is nested deeper than " + std::to_string(max_nesting) + " levels"};
        return std::move(*parsed);
    } catch (const Value::exception& failure) {
        return Error{"the text is not valid JSON: " + parse_reason(failure.what())};
    }
}

void append_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Zero is settled here with its sign kept, so -0.0 survives a round trip.
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }

    // Shortest round-trip digits in scientific form ("-1.2345e+02"), then laid out
    // again by our own rule for where the point goes.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    if (scientific.front() == '-') {
        out += '-';
        scientific.remove_prefix(1);
    }
    // Scientific form always has an "e", and the digits before it lose their point: "-1.2345e+02"
    // gives "-", digits 12345 and exponent 2.
    auto e_at = scientific.find('e');
    char digits[32];
    std::size_t digit_count = 0;
    for (char c : scientific.substr(0, e_at))
        if (c != '.')
            digits[digit_count++] = c;
    int exponent = 0;
    auto exponent_text = scientific.substr(e_at + 1);
    if (exponent_text.front() == '+')
        exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    // Positional range: exponent 2 with digits 12345 puts three digits before the point, giving
    // 123.45.
    if (exponent >= -5 && exponent <= 15) {
        // Exponent -3 with digits 15 writes "0.", two zeros, then the digits: 0.0015.
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, digit_count);
        } else {
            auto whole_length = static_cast<std::size_t>(exponent) + 1;
            // All digits are whole: 3e+00 gives 3.0 and 1e+15 gives a 1, fifteen zeros and .0, so
            // a float never prints like an integer.
            if (digit_count <= whole_length) {
                out.append(digits, digit_count);
                out.append(whole_length - digit_count, '0');
                out += ".0";
            } else {
                out.append(digits, whole_length);
                out += '.';
                out.append(digits + whole_length, digit_count - whole_length);
            }
        }
        return;
    }
    // Exponential form: 1.5e-06 becomes 1.5e-6, the exponent without leading zeros.
    out += digits[0];
    if (digit_count > 1) {
        out += '.';
        out.append(digits + 1, digit_count - 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    append_json(out, static_cast<std::int64_t>(exponent < 0 ? -exponent : exponent));
}

std::string float_text(double value) {
    std::string out;
    append_float(out, value);
    return out;
}

namespace {

template <typename Integer>
void append_integer(std::string& out, Integer value) {
    // 24 bytes hold the longest 64-bit integer: 20 digits, or a sign and 19 digits.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace

void append_json(std::string& out, std::int64_t value) { append_integer(out, value); }
void append_json(std::string& out, std::uint64_t value) { append_integer(out, value); }
void append_json(std::string& out, double value) { append_float(out, value); }
void append_json(std::string& out, bool value) { out += value ? "true" : "false"; }
void append_json(std::string& out, const std::string& value) { append_string(out, value); }

std::string found_part(const Value& value) {
    switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Value::value_t::string: return "string " + string_text(value.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "unit";
    }
}

Error invalid_type(const Value& value, std::string_view expecting) {
    return Error{"invalid type: " + found_part(value) + ", expected " + std::string(expecting)};
}

ErrorOr<std::int64_t> read(const Value& value, Type<std::int64_t>) {
    if (value.is_number_integer()) {
        // The parser stores non-negative integers as unsigned; one above the int64 maximum fails
        // with "invalid value" rather than "invalid type".
        if (value.is_number_unsigned()) {
            auto whole = value.get<std::uint64_t>();
            if (whole > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Error{"invalid value: " + found_part(value) + ", expected i64"};
            return static_cast<std::int64_t>(whole);
        }
        return value.get<std::int64_t>();
    }
    return invalid_type(value, "i64");
}

ErrorOr<double> read(const Value& value, Type<double>) {
    // Integers of either kind are widened, so 7 reads as 7.0; integers beyond 2^53 round to the
    // nearest double.
    if (value.is_number_unsigned())
        return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return static_cast<double>(value.get<std::int64_t>());
    if (value.is_number_float())
        return value.get<double>();
    return invalid_type(value, "f64");
}

ErrorOr<bool> read(const Value& value, Type<bool>) {
    // No coercion: 0, 1 or the string "true" fail with invalid type.
    if (value.is_boolean())
        return value.get<bool>();
    return invalid_type(value, "a boolean");
}

ErrorOr<std::string> read(const Value& value, Type<std::string>) {
    if (value.is_string())
        return value.get<std::string>();
    return invalid_type(value, "a string");
}

}  // namespace qorvane::json
