#pragma once

#include <cstdint>
#include <string_view>

#include "db/database.h"
#include "platform/result.h"

namespace qorvane {

// What the shop sold with an invoice: its grand total without the courier
// charge it collected for someone else. Of an invoice row, in SQL.
#define QORVANE_INVOICE_SALES "grand_total - courier_cost"
// What the goods of an invoice line cost: the purchase price it was sold at,
// not today's. Of the line aliased "ii", in SQL.
#define QORVANE_LINE_COST_OF_GOODS "ii.purchase_price_at_sale * ii.qty"

// The first column of a statement's first row, for the figures of the sales
// report and the dashboard.
ErrorOr<double> first_real(Statement statement);
ErrorOr<std::int64_t> first_integer(Statement statement);

// The same of a statement without parameters.
ErrorOr<double> real_of(Connection& connection, std::string_view sql);
ErrorOr<std::int64_t> integer_of(Connection& connection, std::string_view sql);

// For the figures that count as nothing when they cannot be read.
double or_zero(const ErrorOr<double>& value);

}  // namespace qorvane
