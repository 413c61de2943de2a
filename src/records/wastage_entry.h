/*
 * Plain records for stock written off or returned: one entry per product with its loss, credit and
 * resolution fields, and a summary of loss and credit totals; both compare field by field.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qorvane {

// Wasted or returned stock of one product.
struct WastageEntry {
    std::optional<std::int64_t> id;
    std::int64_t product_id = 0;
    std::string product_name;
    double qty = 0;
    double purchase_price_each = 0;
    double total_loss = 0;
    // The dashboard's loss figures add up total_loss only for entries whose status is 'write_off'.
    std::string status;
    std::optional<std::string> notes;
    std::optional<std::string> supplier_name;
    double credit_amount = 0;
    std::optional<std::string> resolved_at;
    std::optional<std::string> created_at;
    bool operator==(const WastageEntry&) const = default;
};

struct WastageSummary {
    double total_write_off_loss = 0;
    double total_pending_value = 0;
    double total_credit_balance = 0;
    double write_off_this_month = 0;
    bool operator==(const WastageSummary&) const = default;
};

}  // namespace qorvane
