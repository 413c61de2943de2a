// The one table of commands: each row names the command, who may run it, its
// body, and the body's arguments in order with their keys and kinds.
#include "auth/account_rules.h"
#include "auth/auth.h"
#include "backup/backup.h"
#include "catalogue/invoices.h"
#include "catalogue/products.h"
#include "catalogue/settings.h"
#include "catalogue/stock_alerts.h"
#include "catalogue/vendors.h"
#include "app/arguments.h"
#include "costs/costs.h"
#include "costs/wastage.h"
#include "reports/email.h"
#include "reports/report_markers.h"
#include "reports/reports.h"

namespace qorvane::dispatch {
namespace {

using Text = std::string;
using Integer = std::int64_t;
using Number = double;

// Each row goes through command() or changing_command(), which wrap the body and its sources in
// make_runner; only changing_command rows carry Backup::instant. The sources after the body are
// taken in the order written and handed to the body's parameters in that same order, so they must
// match its parameter list: save_shop_settings_as gets the caller, then the database state, then
// the settings read from "settings". Arguments are read before the access check, so a call that
// lacks a key is refused for that key even when its caller's role would not be allowed to run the
// command.
std::vector<Command> build_table() {
    using enum Access;
    // A page<T>(key) source reads its key from the call's argument object as T, and only an
    // optional kind may be absent. get_invoices with no arguments passes an empty optional for
    // "search". get_invoice_by_id without "id" is answered "invalid args `id` for command
    // `get_invoice_by_id`: command get_invoice_by_id missing required key id", and its body does
    // not run. A key that is present but cannot be read as T is answered in the same form, with
    // the reader's own error text after the colon.
    return {
        // Catalogue and sales: products.
        command("get_all_products", every_role, &get_all_products, db),
        command("get_products", every_role, &get_products, db),
        command("get_expired_products", manager_and_admin, &get_expired_products, db),
        command("is_product_expired", admin_only, &is_product_expired, db, page<Integer>("productId")),
        changing_command("add_product", every_role, &add_product, db, page<Product>("product")),
        changing_command("update_product", every_role, &update_product, db, page<Product>("product")),
        changing_command("delete_product", every_role, &delete_product, db, page<Integer>("id")),
        changing_command("bulk_import_products", every_role, &bulk_import_products, db,
                page<std::vector<Product>>("products")),
        // Invoices.
        changing_command("save_invoice", every_role, &save_invoice, db, page<InvoiceInput>("invoice")),
        command("get_invoices", every_role, &get_invoices, db, page<std::optional<Text>>("search")),
        command("get_invoice_by_id", admin_only, &get_invoice_by_id, db, page<Integer>("id")),
        changing_command("delete_invoice", admin_only, &delete_invoice, db, page<Integer>("id")),
        // Vendors.
        command("get_vendors", every_role, &get_vendors, db),
        changing_command("add_vendor", manager_and_admin, &add_vendor, db, page<Vendor>("vendor")),
        changing_command("update_vendor", manager_and_admin, &update_vendor, db, page<Vendor>("vendor")),
        changing_command("delete_vendor", manager_and_admin, &delete_vendor, db, page<Integer>("id")),
        command("get_vendor_products", manager_and_admin, &get_vendor_products, db, page<Integer>("vendorId")),
        changing_command("set_vendor_products", manager_and_admin, &set_vendor_products, db,
                page<Integer>("vendorId"), page<std::vector<Integer>>("productIds")),
        command("get_vendor_stats", manager_and_admin, &get_vendor_stats, db),
        // Shop settings.
        command("get_shop_settings", every_role, &get_shop_settings, db),
        changing_command("save_shop_settings", manager_and_admin, &save_shop_settings_as, caller, db,
                page<ShopSettings>("settings")),
        // Alert feeds.
        command("get_pending_stock_alerts", every_role, &get_pending_stock_alerts, db),
        command("mark_stock_alert_sent", every_role, &mark_stock_alert_sent, db, page<Integer>("productId"),
                page<Integer>("threshold")),
        command("get_pending_vendor_order_alerts", every_role, &get_pending_vendor_order_alerts, db),
        command("mark_vendor_order_alert_sent", every_role, &mark_vendor_order_alert_sent, db,
                page<Integer>("productId"), page<Integer>("threshold")),
        // Users and sessions.
        command("has_any_users", anyone, &has_any_users, db),
        command("create_admin_account", anyone, &create_admin_account, db, session, page<Text>("name"),
                page<Text>("email"), page<Text>("password")),
        command("login", anyone, &login, db, session, page<Text>("email"), page<Text>("password")),
        command("logout", anyone, &logout, session),
        command("get_current_session", anyone, &get_current_session, session),
        command("get_users", account_admin, &get_users, db, session),
        command("create_user", account_admin, &create_user, db, session, page<Text>("name"), page<Text>("email"),
                page<Text>("password"), page<Text>("role")),
        command("update_user", account_admin, &update_user, db, session, page<Integer>("id"), page<Text>("name"),
                page<Text>("email"), page<Text>("role"), page<bool>("active")),
        command("reset_user_password", account_admin, &reset_user_password, db, session, page<Integer>("id"),
                page<Text>("newPassword")),
        command("delete_user", account_admin, &delete_user, db, session, page<Integer>("id")),
        // Costs and wastage.
        command("get_expenses", admin_only, &get_expenses, db),
        changing_command("add_expense", admin_only, &add_expense, db, page<Expense>("expense")),
        changing_command("update_expense", admin_only, &update_expense, db, page<Expense>("expense")),
        changing_command("delete_expense", admin_only, &delete_expense, db, page<Integer>("id")),
        command("get_employees", admin_only, &get_employees, db),
        changing_command("add_employee", admin_only, &add_employee, db, page<Employee>("employee")),
        changing_command("update_employee", admin_only, &update_employee, db, page<Employee>("employee")),
        changing_command("delete_employee", admin_only, &delete_employee, db, page<Integer>("id")),
        command("get_cost_summary", admin_only, &get_cost_summary, db),
        command("get_wastage_list", manager_and_admin, &get_wastage_list, db),
        changing_command("add_wastage", manager_and_admin, &add_wastage, db, page<WastageEntry>("entry")),
        changing_command("resolve_wastage", manager_and_admin, &resolve_wastage, db, page<Integer>("wastageId"),
                page<Text>("newStatus"), page<Number>("creditAmount"), page<Number>("replacementQty")),
        changing_command("delete_wastage", manager_and_admin, &delete_wastage, db, page<Integer>("id")),
        command("get_wastage_summary", manager_and_admin, &get_wastage_summary, db),
        // Reports and e-mail.
        command("get_sales_report", every_role, &get_sales_report, db, page<Text>("startDate"), page<Text>("endDate")),
        command("get_dashboard_stats", every_role, &get_dashboard_stats, db),
        command("send_report_email", every_role, &send_report_email, db, mail_transport,
                page<EmailPayload>("payload")),
        command("send_custom_email", every_role, &send_custom_email, db, mail_transport,
                page<CustomEmailPayload>("payload")),
        command("check_daily_email_needed", admin_only, &check_daily_email_needed, app_handle),
        command("mark_daily_email_sent", admin_only, &mark_daily_email_sent, app_handle),
        command("check_time_slot_due", every_role, &check_time_slot_due, app_handle, page<Text>("markerKey"),
                page<Text>("targetTime")),
        command("check_monthly_slot_due", every_role, &check_monthly_slot_due, app_handle, page<Text>("markerKey"),
                page<Integer>("targetDay"), page<Text>("targetTime")),
        // Backup and restore.
        command("get_backup_folder", manager_and_admin, &get_backup_folder),
        command("manual_backup", manager_and_admin, &manual_backup, app_handle, db),
        command("run_auto_backup_if_needed", every_role, &run_auto_backup_if_needed, app_handle, db),
        command("check_scheduled_backup_slot", admin_only, &check_scheduled_backup_slot, app_handle),
        command("run_scheduled_backup", admin_only, &run_scheduled_backup, app_handle, db, page<Text>("slot")),
        command("list_backups", manager_and_admin, &list_backups),
        command("restore_backup", manager_and_admin, &restore_backup, app_handle, db, page<Text>("backupFilePath")),
        command("get_instant_backup_status", manager_and_admin, &get_instant_backup_status, app_handle),
        command("save_file_to_gdrive_reports", every_role, &save_file_to_gdrive_reports, app_handle,
                page<Text>("fileName"), page<Text>("dataBase64")),
    };
}

}  // namespace

// Every caller shares one table, built on the first call. Each row's name is a string_view onto a
// literal, which lives for the whole program, so the names stay valid for as long as the table
// does. Each runner is a std::function that holds its body's function pointer and its source
// objects, copied into it.
const std::vector<Command>& command_table() {
    // A function-local static is initialised once, on the first call, even when several threads
    // make that call at the same time. If build_table throws, the table is not set, and the next
    // call tries to build it again.
    static const std::vector<Command> table = build_table();
    return table;
}

}  // namespace qorvane::dispatch
