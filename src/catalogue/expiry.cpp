/*
 * Counts whether one product is expired using the shared SQL expiry condition. ExpiredCount
 * prepares the query once and reruns it per id.
 */
#include "catalogue/expiry.h"

namespace qorvane {

ErrorOr<ExpiredCount> ExpiredCount::prepare(Connection& connection) {
    constexpr const char* sql = "SELECT COUNT(*) FROM products p WHERE p.id = ?1 AND " QORVANE_PRODUCT_EXPIRED;
    return ExpiredCount(TRY(Statement::prepare(connection, sql)));
}

ErrorOr<std::int64_t> ExpiredCount::of(std::int64_t product_id) {
    // Reset clears the previous run so that the id can be bound again.
    statement_.reset();
    statement_.bind(1, product_id);
    TRY(statement_.first_row());
    return statement_.integer(0);
}

ErrorOr<std::int64_t> count_expired_by_id(Connection& connection, std::int64_t product_id) {
    auto count = TRY(ExpiredCount::prepare(connection));
    return count.of(product_id);
}

}  // namespace qorvane
