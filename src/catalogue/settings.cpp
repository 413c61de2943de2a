/*
 * Reads and writes the single shop settings row (id 1) and keeps its app password protected while
 * stored. Reading fills a ShopSettings from 22 columns: it is strict for the four identity fields
 * and falls back to defaults for the rest, and the commands then swap the stored password for the
 * mask. Saving turns the mask back into the stored clear password, protects it again and writes
 * every column in one UPDATE. The manager path reads the stored record first and copies only the
 * automation fields over it before saving.
 */
#include "catalogue/settings.h"

#include "platform/data_protection.h"

namespace qorvane {

namespace {

// Begins every protected app password; a stored value without it is a clear
// one left by an older version.
constexpr std::string_view protected_marker = "qtdp1:";

// This order fixes the indices read_shop_settings_row reads (0 to 21), and save_shop_settings
// binds the same fields as parameters 1 to 22, so a column added or moved must change all three
// together.
constexpr const char* settings_columns =
    "shop_name, shop_address, shop_phone, shop_email, gmail_user, gmail_app_password, currency, "
    "gdrive_backup_folder, daily_report_time_1, daily_report_time_2, drive_report_time_1, drive_report_time_2, "
    "monthly_report_day, monthly_report_time, max_backups, daily_email_enabled, low_stock_email_enabled, "
    "low_stock_email_thresholds, low_stock_ui_enabled, low_stock_ui_threshold, vendor_auto_order_enabled, "
    "vendor_auto_order_threshold";

// The column's text, or the fallback when it does not read as text; clear_password_to_store relies
// on this so that an unreadable stored password counts as the empty one.
std::string text_or(const Statement& row, int column, std::string fallback) {
    auto value = row.text(column);
    return value.is_error() ? std::move(fallback) : value.release_value();
}

// A column that cannot be read leaves the field at its default.
void read_text_or_keep(const Statement& row, int column, std::string& field) {
    if (auto value = row.text(column); !value.is_error())
        field = value.release_value();
}

// The integer counterpart of read_text_or_keep: a column that does not read as an integer keeps
// the field's default.
void read_integer_or_keep(const Statement& row, int column, std::int64_t& field) {
    if (auto value = row.integer(column); !value.is_error())
        field = value.value();
}

// The shop's identity must read; every later column falls back to its default.
// The app password comes back as stored.
ErrorOr<ShopSettings> read_shop_settings_row(Statement& row) {
    // With no settings row, the error of first_row is answered before any field is filled.
    TRY(row.first_row());
    ShopSettings settings;  // every field starts at its default
    // Any of the first four columns that does not read as text fails the whole read, and the later
    // columns are never looked at.
    settings.shop_name = TRY(row.text(0));
    settings.shop_address = TRY(row.text(1));
    settings.shop_phone = TRY(row.text(2));
    settings.shop_email = TRY(row.text(3));
    read_text_or_keep(row, 4, settings.gmail_user);
    read_text_or_keep(row, 5, settings.gmail_app_password);
    read_text_or_keep(row, 6, settings.currency);
    read_text_or_keep(row, 7, settings.gdrive_backup_folder);
    read_text_or_keep(row, 8, settings.daily_report_time_1);
    read_text_or_keep(row, 9, settings.daily_report_time_2);
    read_text_or_keep(row, 10, settings.drive_report_time_1);
    read_text_or_keep(row, 11, settings.drive_report_time_2);
    read_integer_or_keep(row, 12, settings.monthly_report_day);
    read_text_or_keep(row, 13, settings.monthly_report_time);
    read_integer_or_keep(row, 14, settings.max_backups);
    read_integer_or_keep(row, 15, settings.daily_email_enabled);
    read_integer_or_keep(row, 16, settings.low_stock_email_enabled);
    read_text_or_keep(row, 17, settings.low_stock_email_thresholds);
    read_integer_or_keep(row, 18, settings.low_stock_ui_enabled);
    read_integer_or_keep(row, 19, settings.low_stock_ui_threshold);
    read_integer_or_keep(row, 20, settings.vendor_auto_order_enabled);
    read_integer_or_keep(row, 21, settings.vendor_auto_order_threshold);
    return settings;
}

ErrorOr<ShopSettings> read_stored_settings(Connection& connection) {
    auto row = TRY(Statement::prepare(connection, std::string("SELECT ") + settings_columns + " FROM shop_settings WHERE id = 1"));
    return read_shop_settings_row(row);
}

// The mask stands for "keep what is stored"; anything else is a new password.
ErrorOr<std::string> clear_password_to_store(Connection& connection, const std::string& sent) {
    // A typed password equal to the mask text is taken as the mask, so that exact text can never
    // be stored as a new password.
    if (sent != app_password_mask)
        return sent;
    // The stored value is read on the same locked connection before save_shop_settings overwrites
    // it; a missing row fails the save.
    auto stored = TRY(Statement::prepare(connection, "SELECT gmail_app_password FROM shop_settings WHERE id = 1"));
    TRY(stored.first_row());
    // The clear text is returned so that protect_app_password can protect it afresh; a stored
    // value that cannot be revealed becomes the empty text, and the save then stores no password.
    return reveal_app_password(text_or(stored, 0, ""));
}

}  // namespace

ErrorOr<std::string> protect_app_password(const std::string& clear) {
    // Empty stays empty rather than being protected, so reveal_app_password finds no marker,
    // answers the empty text, and get_shop_settings reports no password.
    if (clear.empty())
        return std::string();
    auto protected_bytes = platform::protect_for_user(clear);
    if (protected_bytes.is_error())
        return Error{"Could not protect the app password: " + protected_bytes.error().text};
    return std::string(protected_marker) + platform::base64_encode(protected_bytes.value());
}

std::string reveal_app_password(const std::string& stored) {
    if (!stored.starts_with(protected_marker))
        return stored;
    // Only the text after the marker is decoded; a failure to decode or to unprotect answers the
    // empty text rather than an error.
    auto protected_bytes = platform::base64_decode(std::string_view(stored).substr(protected_marker.size()));
    if (protected_bytes.is_error())
        return {};
    auto clear = platform::unprotect_for_user(protected_bytes.value());
    return clear.is_error() ? std::string() : clear.release_value();
}

ErrorOr<std::int64_t> read_max_backups(Connection& connection) {
    auto row = TRY(Statement::prepare(connection, "SELECT max_backups FROM shop_settings WHERE id = 1"));
    TRY(row.first_row());
    // The column's error is returned as it is, where read_shop_settings_row would keep the
    // default.
    return row.integer(0);
}

ErrorOr<std::string> read_gdrive_backup_folder(Connection& connection) {
    auto row = TRY(Statement::prepare(connection, "SELECT gdrive_backup_folder FROM shop_settings WHERE id = 1"));
    TRY(row.first_row());
    return row.text(0);
}

CommandResult<ShopSettings> get_shop_settings(DbState& db) {
    auto conn = TRY(db.lock());
    auto settings = TRY(read_stored_settings(*conn));
    // The password is revealed only to learn whether one is set; a value that fails to decrypt
    // counts as unset and is shown as the empty text, not the mask.
    bool password_set = !reveal_app_password(settings.gmail_app_password).empty();
    settings.gmail_app_password = password_set ? app_password_mask : "";
    return settings;
}

CommandResult<void> save_shop_settings(DbState& db, const ShopSettings& settings) {
    auto conn = TRY(db.lock());
    // The password is resolved before the UPDATE, because the mask needs the value that is still
    // stored.
    auto clear_password = TRY(clear_password_to_store(*conn, settings.gmail_app_password));
    auto stored_password = TRY(protect_app_password(clear_password));
    auto update = TRY(Statement::prepare(
        *conn,
        "UPDATE shop_settings SET shop_name = ?1, shop_address = ?2, shop_phone = ?3, shop_email = ?4, "
        "gmail_user = ?5, gmail_app_password = ?6, currency = ?7, gdrive_backup_folder = ?8, "
        "daily_report_time_1 = ?9, daily_report_time_2 = ?10, drive_report_time_1 = ?11, drive_report_time_2 = ?12, "
        "monthly_report_day = ?13, monthly_report_time = ?14, max_backups = ?15, daily_email_enabled = ?16, "
        "low_stock_email_enabled = ?17, low_stock_email_thresholds = ?18, low_stock_ui_enabled = ?19, "
        "low_stock_ui_threshold = ?20, vendor_auto_order_enabled = ?21, vendor_auto_order_threshold = ?22 "
        "WHERE id = 1"));
    // Parameter 6 takes the protected form, never the text the page sent.
    update.bind(1, settings.shop_name)
        .bind(2, settings.shop_address)
        .bind(3, settings.shop_phone)
        .bind(4, settings.shop_email)
        .bind(5, settings.gmail_user)
        .bind(6, stored_password)
        .bind(7, settings.currency)
        .bind(8, settings.gdrive_backup_folder)
        .bind(9, settings.daily_report_time_1)
        .bind(10, settings.daily_report_time_2)
        .bind(11, settings.drive_report_time_1)
        .bind(12, settings.drive_report_time_2)
        .bind(13, settings.monthly_report_day)
        .bind(14, settings.monthly_report_time)
        .bind(15, settings.max_backups)
        .bind(16, settings.daily_email_enabled)
        .bind(17, settings.low_stock_email_enabled)
        .bind(18, settings.low_stock_email_thresholds)
        .bind(19, settings.low_stock_ui_enabled)
        .bind(20, settings.low_stock_ui_threshold)
        .bind(21, settings.vendor_auto_order_enabled)
        .bind(22, settings.vendor_auto_order_threshold);
    return update.run();
}

// A manager keeps the shop's automation running but may not change its identity,
// its mail account or its cloud folder: only the twelve keys of the automation
// screen are taken from the page; the rest stays as stored (the stored app
// password comes back as the mask, which saving keeps as stored).
CommandResult<void> save_shop_settings_as(const std::optional<SessionUser>& caller, DbState& database, const ShopSettings& settings) {
    // With no caller, or with any role other than manager, the whole record is saved as sent.
    if (!caller || caller->role != role_manager)
        return save_shop_settings(database, settings);
    // The record comes through get_shop_settings, so its password is already the mask (or empty
    // when unset), and any later column that could not be read holds its default, which the save
    // below writes back.
    ShopSettings stored = TRY(get_shop_settings(database));
    stored.max_backups = settings.max_backups;
    stored.daily_email_enabled = settings.daily_email_enabled;
    stored.daily_report_time_1 = settings.daily_report_time_1;
    stored.daily_report_time_2 = settings.daily_report_time_2;
    stored.drive_report_time_1 = settings.drive_report_time_1;
    stored.drive_report_time_2 = settings.drive_report_time_2;
    stored.low_stock_email_enabled = settings.low_stock_email_enabled;
    stored.low_stock_email_thresholds = settings.low_stock_email_thresholds;
    stored.low_stock_ui_enabled = settings.low_stock_ui_enabled;
    stored.low_stock_ui_threshold = settings.low_stock_ui_threshold;
    stored.vendor_auto_order_enabled = settings.vendor_auto_order_enabled;
    stored.vendor_auto_order_threshold = settings.vendor_auto_order_threshold;
    return save_shop_settings(database, stored);
}

}  // namespace qorvane
