#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/states.h"
#include "platform/result.h"
#include "records/product.h"

namespace qorvane {

// Products whose stock has fallen to one of the configured warning levels and
// that were not yet warned about at that level.
CommandResult<std::vector<StockAlert>> get_pending_stock_alerts(DbState& db);
CommandResult<void> mark_stock_alert_sent(DbState& db, std::int64_t product_id, std::int64_t threshold);

// Products with a vendor whose stock has fallen to the vendor-order level and
// that were not yet ordered at it.
CommandResult<std::vector<StockAlert>> get_pending_vendor_order_alerts(DbState& db);
CommandResult<void> mark_vendor_order_alert_sent(DbState& db, std::int64_t product_id, std::int64_t threshold);

// One piece of the thresholds text as a level: a whole 64-bit integer with an
// optional sign, white space around it allowed; anything else is none.
std::optional<std::int64_t> parse_alert_thresholds(std::string_view piece);

}  // namespace qorvane
