#pragma once

#include <cstdint>
#include <utility>

#include "db/database.h"
#include "platform/result.h"

namespace qorvane {

// The expiry rule, in the database's own date function (UTC). A product is still
// for sale when it has no expiry date or it lies today or later; an expiry text
// that date() cannot read (NULL) makes both this and the expired test false.
// The product table must be aliased "p".
#define QORVANE_PRODUCT_NOT_EXPIRED "(p.expiry_date IS NULL OR p.expiry_date = '' OR date(p.expiry_date) >= date('now'))"
#define QORVANE_PRODUCT_EXPIRED "(p.expiry_date IS NOT NULL AND p.expiry_date != '' AND date(p.expiry_date) < date('now'))"

// count_expired_by_id prepared once and run for many products: how many
// products with the id are expired (0 or 1).
class ExpiredCount {
public:
    static ErrorOr<ExpiredCount> prepare(Connection& connection);
    ErrorOr<std::int64_t> of(std::int64_t product_id);

private:
    explicit ExpiredCount(Statement statement) : statement_(std::move(statement)) {}
    Statement statement_;
};

ErrorOr<std::int64_t> count_expired_by_id(Connection& connection, std::int64_t product_id);

}  // namespace qorvane
