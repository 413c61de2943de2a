#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qorvane {

// The value of a product's two alert markers (last_stock_alert_threshold,
// last_vendor_order_threshold) while no warning or order has gone out since the
// product was last restocked: above any level a shop configures.
inline constexpr std::int64_t no_alert_sent_marker = 9999;

// One catalogue item; read from the page and written in the product listings.
struct Product {
    std::optional<std::int64_t> id;
    std::string name;
    std::string unit;
    double purchase_price = 0;
    double sale_price = 0;
    double stock_qty = 0;
    double low_stock_alert = 0;
    std::optional<std::string> category;
    std::optional<std::string> expiry_date;
    std::optional<std::string> created_at;
    std::optional<std::int64_t> vendor_id;
    std::optional<std::string> vendor_company;
    bool operator==(const Product&) const = default;
};

// A supplier with the number of products it supplies.
struct Vendor {
    std::optional<std::int64_t> id;
    std::string name;
    std::string company;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> address;
    double min_purchase_amount = 0;
    std::optional<std::string> created_at;
    std::int64_t product_count = 0;
    bool operator==(const Vendor&) const = default;
};

// A product as listed under its vendor.
struct VendorProduct {
    std::int64_t id = 0;
    std::string name;
    std::string unit;
    double stock_qty = 0;
    double sale_price = 0;
    bool operator==(const VendorProduct&) const = default;
};

struct VendorStats {
    std::int64_t total_vendors = 0;
    std::optional<std::string> largest_supplier_name;
    std::int64_t largest_supplier_count = 0;
    std::int64_t single_product_vendors = 0;
    std::int64_t multi_product_vendors = 0;
    bool operator==(const VendorStats&) const = default;
};

// An expired product that still has stock, with the value of that stock.
struct ExpiredProduct {
    std::int64_t id = 0;
    std::string name;
    std::string unit;
    double stock_qty = 0;
    double purchase_price = 0;
    double total_value = 0;
    std::string expiry_date;
    std::optional<std::string> vendor_name;  // always none
    std::optional<std::string> category;
    bool operator==(const ExpiredProduct&) const = default;
};

// A pending low-stock or vendor-order alert.
struct StockAlert {
    std::int64_t id = 0;
    std::string name;
    std::string unit;
    double stock_qty = 0;
    std::int64_t threshold = 0;
    bool operator==(const StockAlert&) const = default;
};

}  // namespace qorvane
