#pragma once

#include <cstdint>
#include <string>

namespace qorvane {

// The defaults a settings record takes for an absent field; the settings row
// reader uses the same ones for a column it cannot read.
inline std::string default_currency() { return "BDT"; }
inline std::string default_daily_report_time() { return "21:00"; }
inline std::string default_monthly_report_time() { return "09:00"; }
inline std::string default_low_stock_thresholds() { return "3,1,0"; }

// The shop's whole configuration; the field order is also the column order of
// the settings row.
struct ShopSettings {
    std::string shop_name;
    std::string shop_address;
    std::string shop_phone;
    std::string shop_email;
    std::string gmail_user;
    std::string gmail_app_password;
    std::string currency = default_currency();
    std::string gdrive_backup_folder;
    std::string daily_report_time_1 = default_daily_report_time();
    std::string daily_report_time_2;
    std::string drive_report_time_1;
    std::string drive_report_time_2;
    std::int64_t monthly_report_day = 1;
    std::string monthly_report_time = default_monthly_report_time();
    std::int64_t max_backups = 10;
    std::int64_t daily_email_enabled = 1;
    std::int64_t low_stock_email_enabled = 1;
    std::string low_stock_email_thresholds = default_low_stock_thresholds();
    std::int64_t low_stock_ui_enabled = 1;
    std::int64_t low_stock_ui_threshold = 3;
    std::int64_t vendor_auto_order_enabled = 0;
    std::int64_t vendor_auto_order_threshold = 3;
    bool operator==(const ShopSettings&) const = default;
};

}  // namespace qorvane
