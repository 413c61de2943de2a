#pragma once

// The JSON forms of every value and record that crosses the command interface.
// Writing appends compact text (keys in declaration order, no spaces, every
// optional field written, null for none). Reading takes a parsed JSON value and
// gives the value or the one message of the first failure, in the exact words
// the page sees after "invalid args ...".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "records/account.h"
#include "records/backup_status.h"
#include "records/costs.h"
#include "records/email_payload.h"
#include "records/invoice.h"
#include "records/json_writer.h"
#include "records/product.h"
#include "records/reports.h"
#include "records/settings.h"
#include "records/wastage.h"

namespace qorvane::json {

// A parsed JSON value. Its objects keep their keys in byte order, and a key given
// twice in the text holds its later value.
using Value = nlohmann::json;

// Parses a text; a text that is not JSON gives a discarded value (is_discarded()).
Value parse(std::string_view text);

// Arrays and objects nested deeper than this are refused: nothing the page sends
// comes near it, and the readers recurse once per level.
inline constexpr int max_nesting = 512;

// Parses a text that must be one JSON value and nothing else. A text that is not
// (bytes that are not UTF-8, an escape of half a surrogate pair, a number beyond
// the range of a double, text after the value) or is nested deeper than
// max_nesting fails with what is wrong: "the text is not valid JSON: <reason>"
// or "the text is nested deeper than 512 levels".
ErrorOr<Value> parse_checked(std::string_view text);

// ---- Writing ----

void append_json(std::string& out, std::int64_t value);
void append_json(std::string& out, std::uint64_t value);
void append_json(std::string& out, double value);
void append_json(std::string& out, bool value);
void append_json(std::string& out, const std::string& value);

void append_json(std::string& out, const SessionUser& record);
void append_json(std::string& out, const User& record);
void append_json(std::string& out, const StockAlert& record);
void append_json(std::string& out, const EmailPayload& record);
void append_json(std::string& out, const CustomEmailPayload& record);
void append_json(std::string& out, const EmailResult& record);
void append_json(std::string& out, const BackupInfo& record);
void append_json(std::string& out, const BackupResult& record);
void append_json(std::string& out, const InstantBackupStatus& record);
void append_json(std::string& out, const SalesReport& record);
void append_json(std::string& out, const SalesReportDay& record);
void append_json(std::string& out, const TopProduct& record);
void append_json(std::string& out, const DashboardStats& record);
void append_json(std::string& out, const InvoiceInput& record);
void append_json(std::string& out, const InvoiceItemInput& record);
void append_json(std::string& out, const InvoiceSummary& record);
void append_json(std::string& out, const InvoiceDetail& record);
void append_json(std::string& out, const Product& record);
void append_json(std::string& out, const Vendor& record);
void append_json(std::string& out, const VendorProduct& record);
void append_json(std::string& out, const VendorStats& record);
void append_json(std::string& out, const ExpiredProduct& record);
void append_json(std::string& out, const WastageEntry& record);
void append_json(std::string& out, const WastageSummary& record);
void append_json(std::string& out, const ShopSettings& record);
void append_json(std::string& out, const Expense& record);
void append_json(std::string& out, const Employee& record);
void append_json(std::string& out, const CostSummary& record);

template <typename T>
void append_json(std::string& out, const std::optional<T>& value) {
    if (value)
        append_json(out, *value);
    else
        out += "null";
}

template <typename T>
void append_json(std::string& out, const std::vector<T>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0)
            out += ',';
        append_json(out, values[i]);
    }
    out += ']';
}

template <typename A, typename B>
void append_json(std::string& out, const std::pair<A, B>& pair) {
    out += '[';
    append_json(out, pair.first);
    out += ',';
    append_json(out, pair.second);
    out += ']';
}

template <typename T>
std::string to_json(const T& value) {
    std::string out;
    append_json(out, value);
    return out;
}

// A float in its written form: shortest round-trip digits, positional for
// decimal exponents -5..15 (3.0, 0.00001, 1000000000000000.0), otherwise
// exponential (1e+16, 1e-6); NaN and infinities are "null".
std::string float_text(double value);
void append_float(std::string& out, double value);

// ---- Reading ----

// Names the value met, as the reader's messages do: null, boolean `true`,
// integer `7`, floating point `7.0`, string "x", sequence, map.
std::string found_part(const Value& value);
// "invalid type: <found>, expected <expecting>"
Error invalid_type(const Value& value, std::string_view expecting);

template <typename T>
struct Type {};

ErrorOr<std::int64_t> read(const Value& value, Type<std::int64_t>);
ErrorOr<double> read(const Value& value, Type<double>);
ErrorOr<bool> read(const Value& value, Type<bool>);
ErrorOr<std::string> read(const Value& value, Type<std::string>);

// The ten input records, each from a JSON object or array.
ErrorOr<Product> read(const Value& value, Type<Product>);
ErrorOr<Vendor> read(const Value& value, Type<Vendor>);
ErrorOr<InvoiceInput> read(const Value& value, Type<InvoiceInput>);
ErrorOr<InvoiceItemInput> read(const Value& value, Type<InvoiceItemInput>);
ErrorOr<ShopSettings> read(const Value& value, Type<ShopSettings>);
ErrorOr<WastageEntry> read(const Value& value, Type<WastageEntry>);
ErrorOr<Expense> read(const Value& value, Type<Expense>);
ErrorOr<Employee> read(const Value& value, Type<Employee>);
ErrorOr<EmailPayload> read(const Value& value, Type<EmailPayload>);
ErrorOr<CustomEmailPayload> read(const Value& value, Type<CustomEmailPayload>);

// Null is none; any other value is read as T.
template <typename T>
ErrorOr<std::optional<T>> read(const Value& value, Type<std::optional<T>>) {
    if (value.is_null())
        return std::optional<T>();
    return std::optional<T>(TRY(read(value, Type<T>{})));
}

// A JSON array, every element read as T; the first element that fails fails all.
template <typename T>
ErrorOr<std::vector<T>> read(const Value& value, Type<std::vector<T>>) {
    if (!value.is_array())
        return invalid_type(value, "a sequence");
    std::vector<T> elements;
    elements.reserve(value.size());
    for (const auto& element : value)
        elements.push_back(TRY(read(element, Type<T>{})));
    return elements;
}

template <typename T>
ErrorOr<T> read_as(const Value& value) {
    return read(value, Type<T>{});
}

// Parses the text and reads it as T; a text that is not JSON fails with a
// parse message (only tests and tools hand texts in; the dispatch parses once).
template <typename T>
ErrorOr<T> read_text(std::string_view text) {
    Value value = parse(text);
    if (value.is_discarded())
        return Error{"not a JSON text"};
    return read_as<T>(value);
}

}  // namespace qorvane::json
