#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorvane {

// Every default of the shop settings, stated once: a new record, the JSON
// reader for an absent field, the row reader for a column it cannot read and
// the settings row's column declarations all take them from here. A text
// default is never empty and holds no quote.
namespace settings_defaults {
inline constexpr std::string_view currency = "BDT";
inline constexpr std::string_view daily_report_time = "21:00";
inline constexpr std::int64_t monthly_report_day = 1;
inline constexpr std::string_view monthly_report_time = "09:00";
inline constexpr std::int64_t max_backups = 10;
inline constexpr std::int64_t daily_email_enabled = 1;
inline constexpr std::int64_t low_stock_email_enabled = 1;
inline constexpr std::string_view low_stock_email_thresholds = "3,1,0";
inline constexpr std::int64_t low_stock_ui_enabled = 1;
inline constexpr std::int64_t low_stock_ui_threshold = 3;
inline constexpr std::int64_t vendor_auto_order_enabled = 0;
inline constexpr std::int64_t vendor_auto_order_threshold = 3;
}  // namespace settings_defaults

inline std::string default_currency() { return std::string(settings_defaults::currency); }
inline std::string default_daily_report_time() { return std::string(settings_defaults::daily_report_time); }
inline std::string default_monthly_report_time() { return std::string(settings_defaults::monthly_report_time); }
inline std::string default_low_stock_thresholds() { return std::string(settings_defaults::low_stock_email_thresholds); }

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
    std::int64_t monthly_report_day = settings_defaults::monthly_report_day;
    std::string monthly_report_time = default_monthly_report_time();
    std::int64_t max_backups = settings_defaults::max_backups;
    std::int64_t daily_email_enabled = settings_defaults::daily_email_enabled;
    std::int64_t low_stock_email_enabled = settings_defaults::low_stock_email_enabled;
    std::string low_stock_email_thresholds = default_low_stock_thresholds();
    std::int64_t low_stock_ui_enabled = settings_defaults::low_stock_ui_enabled;
    std::int64_t low_stock_ui_threshold = settings_defaults::low_stock_ui_threshold;
    std::int64_t vendor_auto_order_enabled = settings_defaults::vendor_auto_order_enabled;
    std::int64_t vendor_auto_order_threshold = settings_defaults::vendor_auto_order_threshold;
    bool operator==(const ShopSettings&) const = default;
};

}  // namespace qorvane
