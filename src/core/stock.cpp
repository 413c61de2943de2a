#include "core/stock.h"

#include <array>
#include <charconv>
#include <cmath>

namespace qorvane {

double round_stock(double quantity) {
    // From 2^53 on every double is a whole number; infinities and NaN stay as they are.
    if (!(std::fabs(quantity) < 0x1p53))
        return quantity;
    // Rounded as decimal text, so the result is the double nearest to a number
    // with at most stock_decimal_places decimals, whatever the locale.
    std::array<char, 40> text{};
    auto written = std::to_chars(text.data(), text.data() + text.size(), quantity, std::chars_format::fixed,
                                 stock_decimal_places);
    double rounded = quantity;
    std::from_chars(text.data(), written.ptr, rounded, std::chars_format::fixed);
    return rounded == 0 ? 0.0 : rounded;
}

ErrorOr<void> define_stock_rounding(Connection& connection) {
    return connection.define_number_function("round_stock", round_stock);
}

}  // namespace qorvane
