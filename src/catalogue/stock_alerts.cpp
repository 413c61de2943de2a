/*
 * Builds the two feeds that low-stock warnings and vendor purchase orders draw from, and records
 * what each has sent. Each feed reads its switch and levels from the settings row and selects
 * unexpired products at or below its highest level, in id order. A product is kept only when the
 * level it has reached is below the marker stored on it. The matching mark function stores that
 * level as the new marker, so the same level is not reported twice.
 */
#include "catalogue/stock_alerts.h"

#include <algorithm>
#include <string>

#include "catalogue/expiry.h"
#include "catalogue/text_rules.h"
#include "platform/numbers.h"
#include "records/settings.h"

namespace qorvane {

namespace {

struct LowStockSettings {
    std::int64_t enabled = settings_defaults::low_stock_email_enabled;
    std::string thresholds = default_low_stock_thresholds();
};

// The feed works from its defaults when the settings cannot be read, so a
// damaged row never silences stock warnings.
LowStockSettings read_low_stock_settings(Connection& connection) {
    auto row = Statement::prepare(
        connection, "SELECT low_stock_email_enabled, low_stock_email_thresholds FROM shop_settings WHERE id = 1");
    if (row.is_error() || row->first_row().is_error())
        return {};
    auto enabled = row->integer(0);
    auto thresholds = row->text(1);
    // Both values must read; otherwise both take their defaults, so a switch read from the row is
    // never paired with a default thresholds text.
    if (enabled.is_error() || thresholds.is_error())
        return {};
    return {enabled.value(), thresholds.release_value()};
}

// The levels of the thresholds text, largest first, each once.
std::vector<std::int64_t> alert_levels(std::string_view text) {
    // Example: "10, 5,abc,10" splits into four pieces; abc does not parse and is dropped, the rest
    // sort to 10, 10, 5, and unique leaves 10, 5.
    std::vector<std::int64_t> levels;
    std::size_t start = 0;
    while (true) {
        auto comma = text.find(',', start);
        auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (auto level = parse_alert_thresholds(piece))
            levels.push_back(*level);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    std::sort(levels.begin(), levels.end(), std::greater<>());
    // std::unique drops only neighbouring duplicates, which is why the sort comes first.
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    return levels;
}

// The marker comes back through the reference, not the record; a marker that does not read as an
// integer fails the row, and the whole feed with it.
ErrorOr<StockAlert> read_alert_row(const Statement& row, std::int64_t& marker) {
    StockAlert alert;
    alert.id = TRY(row.integer(0));
    alert.name = TRY(row.text(1));
    alert.unit = TRY(row.text(2));
    alert.stock_qty = TRY(row.real(3));
    marker = TRY(row.integer(4));
    return alert;
}

// The threshold binds to ?1 and the product to ?2, the order that both mark statements expect.
ErrorOr<void> set_marker(DbState& db, const char* sql, std::int64_t product_id, std::int64_t threshold) {
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(*conn, sql));
    return statement.bind(1, threshold).bind(2, product_id).run();
}

}  // namespace

std::optional<std::int64_t> parse_alert_thresholds(std::string_view piece) {
    return platform::read_signed_integer(platform::trim_white_space(piece));
}

CommandResult<std::vector<StockAlert>> get_pending_stock_alerts(DbState& db) {
    auto conn = TRY(db.lock());
    auto settings = read_low_stock_settings(*conn);
    if (settings.enabled == 0)
        return std::vector<StockAlert>{};
    auto levels = alert_levels(settings.thresholds);
    // Any nonzero switch counts as enabled; a thresholds text with no parsable level sends no
    // warnings.
    if (levels.empty())
        return std::vector<StockAlert>{};

    auto rows = TRY(Statement::prepare(
        *conn, "SELECT p.id, p.name, p.unit, p.stock_qty, p.last_stock_alert_threshold FROM products p "
               "WHERE p.stock_qty <= ?1 AND " QORVANE_PRODUCT_NOT_EXPIRED " ORDER BY p.id"));
    // Only the largest level bounds the query; the smaller levels are sorted out per row below.
    rows.bind(1, levels.front());
    std::vector<StockAlert> alerts;
    while (TRY(rows.step())) {
        std::int64_t marker = 0;
        auto alert = TRY(read_alert_row(rows, marker));
        // The product's level is the smallest configured level it has reached.
        auto reached = std::find_if(levels.rbegin(), levels.rend(),
                                    [&](std::int64_t level) { return static_cast<double>(level) >= alert.stock_qty; });
        // Example: with levels 10 and 5 and a marker of 10 left by a sent warning, a stock of 7
        // reaches 10, which is not below the marker, so it is skipped; a stock of 4 reaches 5,
        // below 10, so it is reported with threshold 5.
        if (reached == levels.rend() || *reached >= marker)
            continue;
        alert.threshold = *reached;
        alerts.push_back(std::move(alert));
    }
    return alerts;
}

CommandResult<void> mark_stock_alert_sent(DbState& db, std::int64_t product_id, std::int64_t threshold) {
    return set_marker(db, "UPDATE products SET last_stock_alert_threshold = ?1 WHERE id = ?2", product_id, threshold);
}

CommandResult<std::vector<StockAlert>> get_pending_vendor_order_alerts(DbState& db) {
    auto conn = TRY(db.lock());
    // Purchase orders go out to vendors: when the switch cannot be read, none do.
    auto settings = Statement::prepare(
        *conn, "SELECT vendor_auto_order_enabled, vendor_auto_order_threshold FROM shop_settings WHERE id = 1");
    if (settings.is_error() || settings->first_row().is_error())
        return std::vector<StockAlert>{};
    auto enabled = settings->integer(0);
    auto threshold = settings->integer(1);
    // A threshold that is not an integer also stops the feed, as does a zero switch.
    if (enabled.is_error() || threshold.is_error() || enabled.value() == 0)
        return std::vector<StockAlert>{};

    auto rows = TRY(Statement::prepare(
        *conn, "SELECT p.id, p.name, p.unit, p.stock_qty, p.last_vendor_order_threshold FROM products p "
               "WHERE p.stock_qty <= ?1 AND p.vendor_id IS NOT NULL AND " QORVANE_PRODUCT_NOT_EXPIRED " ORDER BY p.id"));
    rows.bind(1, threshold.value());
    std::vector<StockAlert> alerts;
    while (TRY(rows.step())) {
        std::int64_t marker = 0;
        auto alert = TRY(read_alert_row(rows, marker));
        // Example: a product marked 5 after its order went out is skipped while the threshold
        // stays 5; if the threshold is lowered to 3, then 3 is below 5 and the product is reported
        // again once its stock is at most 3.
        if (threshold.value() >= marker)
            continue;
        alert.threshold = threshold.value();
        alerts.push_back(std::move(alert));
    }
    return alerts;
}

CommandResult<void> mark_vendor_order_alert_sent(DbState& db, std::int64_t product_id, std::int64_t threshold) {
    return set_marker(db, "UPDATE products SET last_vendor_order_threshold = ?1 WHERE id = ?2", product_id, threshold);
}

}  // namespace qorvane
