/*
 * Plain result records of the sales report and the dashboard, each with defaulted equality. All
 * five are written as JSON through QORVANE_RECORD_WRITER. The key order of each comes from its
 * Form list, which follows the member order here.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/product.h"

namespace qorvane {

// One row of a report's daily_breakdown: the day's money figures as doubles and its invoice count
// as a whole number.
struct SalesReportDay {
    std::string date;
    double sales_total = 0;
    double cost_of_goods = 0;
    double gross_profit = 0;
    double daily_operating_cost = 0;
    double daily_wastage_loss = 0;
    double net_profit = 0;
    std::int64_t invoice_count = 0;
    bool operator==(const SalesReportDay&) const = default;
};

// A best-selling line description of a period.
struct TopProduct {
    std::string name;
    double total_qty = 0;
    double total_revenue = 0;
    bool operator==(const TopProduct&) const = default;
};

// Totals over start_date to end_date, with one row per day in daily_breakdown and the best sellers
// in top_products.
struct SalesReport {
    std::string start_date;
    std::string end_date;
    double total_sales = 0;
    std::int64_t total_invoices = 0;
    double total_cost_of_goods = 0;
    double gross_profit = 0;
    double gross_profit_margin = 0;
    double total_tax_collected = 0;
    double total_discount_given = 0;
    double total_courier_collected = 0;
    double average_invoice_value = 0;
    std::vector<SalesReportDay> daily_breakdown;
    std::vector<TopProduct> top_products;
    double estimated_operating_cost = 0;
    double wastage_loss_in_period = 0;
    double estimated_net_profit = 0;
    double profit_margin_percent = 0;
    bool operator==(const SalesReport&) const = default;
};

// Today, week and month each carry the same five figures: sales, invoice count, gross profit, net
// profit and courier collected. Shared daily cost, two product lists and the product total follow.
struct DashboardStats {
    double today_sales_total = 0;
    std::int64_t today_invoice_count = 0;
    double today_gross_profit = 0;
    double today_net_profit = 0;
    double today_courier_collected = 0;
    double week_sales_total = 0;
    std::int64_t week_invoice_count = 0;
    double week_gross_profit = 0;
    double week_net_profit = 0;
    double week_courier_collected = 0;
    double month_sales_total = 0;
    std::int64_t month_invoice_count = 0;
    double month_gross_profit = 0;
    double month_net_profit = 0;
    double month_courier_collected = 0;
    double daily_operating_cost = 0;
    // Full Product records, vendor_id and vendor_company included, so each list element is written
    // with all twelve Product keys.
    std::vector<Product> low_stock_products;
    std::vector<Product> near_expiry_products;
    std::int64_t total_products = 0;
    bool operator==(const DashboardStats&) const = default;
};

}  // namespace qorvane
