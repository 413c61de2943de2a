#pragma once

#include "db/database.h"
#include "platform/result.h"

namespace qorvane {

// Stock is counted in decimal steps (0.1 kg, 0.25 l) that binary numbers hold
// only nearly, so every stored stock is the result of its arithmetic rounded to
// this many decimal places: far below any unit a shop sells in, far above the
// error of one sum. Selling or writing off a stock step by step then reaches
// exactly 0, and a stock meant to be 0.2 is 0.2.
inline constexpr int stock_decimal_places = 6;

// The quantity rounded to stock_decimal_places (never -0). Every writer of
// stock_qty stores what this gives, and a quantity is covered by a stock when
// round_stock(stock - quantity) is not below 0: a shortfall under half the last
// place is the rounding itself, not missing goods.
double round_stock(double quantity);

// Defines round_stock(x) in the connection's SQL, so statements that compute a
// new stock in the database round by the same rule.
ErrorOr<void> define_stock_rounding(Connection& connection);

}  // namespace qorvane
