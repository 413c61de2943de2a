/*
 * Checks which roles may run each command and in what order a call's steps run. A hand-written
 * table gives every command its access class, sample arguments and the first argument key it
 * reads. The tests compare that table with command_names, run every command as no one, a cashier,
 * a manager and the admin, and send bad arguments while logged out. Two more tests cover a
 * manager's partial save of the shop settings, and a body that throws, which poisons the database
 * lock while the session lock keeps working.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

#include "app/arguments.h"
#include "app/dispatch.h"
#include "support/test_env.h"

namespace qorvane {
namespace {

using testing::call;

// anyone runs without a login; every_role needs any login; manager_and_admin refuses a cashier;
// admin_only and account_admin accept only the admin, and account_admin answers with its own
// refusal text.
enum class Who { anyone, account_admin, every_role, manager_and_admin, admin_only };

// One command's expected access, together with arguments that get past the argument step so that
// its body runs.
struct Row {
    const char* name;
    Who who;
    std::string args;         // a well-formed argument object
    const char* first_key;    // the first page key, or "" when the command reads none
    const char* expecting;    // what that key's reader expects
};

// Sample argument objects for the commands that take a struct. Ids such as 999 match no row that
// SetUp creates, so updates and deletes run without touching the three users.
const std::string product = R"({"name":"Rice","unit":"kg","purchase_price":1,"sale_price":2,"stock_qty":50,"low_stock_alert":1})";
const std::string vendor = R"({"id":999,"name":"V","company":"C","min_purchase_amount":1})";
const std::string invoice =
    R"({"invoice_number":"INV-1","date":"2024-01-01","from_name":"","from_address":"","from_contact":"","to_name":"",)"
    R"("to_address":"","to_contact":"","items":[],"tax_rate":0,"discount_raw":"","notes":"","subtotal":0,"tax_amount":0,)"
    R"("discount_amount":0,"grand_total":0})";
const std::string settings =
    R"({"shop_name":"S","shop_address":"A","shop_phone":"P","shop_email":"","gmail_user":"","gmail_app_password":""})";
const std::string expense = R"({"id":999,"name":"Rent","category":"Other","amount":1,"frequency":"monthly"})";
const std::string employee = R"({"id":999,"name":"E","designation":"","salary":1,"salary_frequency":"monthly","active":true})";
// Product 999999 does not exist, so the body fails on the foreign key; a failure after the access
// check still counts as the body having run.
const std::string wastage =
    R"({"product_id":999999,"product_name":"p","qty":1,"purchase_price_each":1,"total_loss":1,"status":"other","credit_amount":0})";
const std::string email = R"({"subject":"s","body":"b","attachment_filename":"","attachment_data_base64":""})";
const std::string custom_email = R"({"to_email":"","subject":"s","html_body":"","plain_body":""})";

// Who may run what: written from the shop's role rules, independently of the
// command table, so a wrong row there shows up here.
const std::vector<Row> rows = {
    {"get_all_products", Who::every_role, "{}", "", ""},
    {"get_products", Who::every_role, "{}", "", ""},
    {"get_expired_products", Who::manager_and_admin, "{}", "", ""},
    {"is_product_expired", Who::admin_only, R"({"productId":1})", "productId", "i64"},
    {"add_product", Who::every_role, R"({"product":)" + product + "}", "product", "struct Product"},
    {"update_product", Who::every_role, R"({"product":[999,"R","kg",1,2,3,4,null,null,null]})", "product", "struct Product"},
    {"delete_product", Who::every_role, R"({"id":999})", "id", "i64"},
    {"bulk_import_products", Who::every_role, R"({"products":[]})", "products", "a sequence"},
    {"save_invoice", Who::every_role, R"({"invoice":)" + invoice + "}", "invoice", "struct InvoiceInput"},
    {"get_invoices", Who::every_role, R"({"search":null})", "search", "a string"},
    {"get_invoice_by_id", Who::admin_only, R"({"id":999})", "id", "i64"},
    {"delete_invoice", Who::admin_only, R"({"id":999})", "id", "i64"},
    {"get_vendors", Who::every_role, "{}", "", ""},
    {"add_vendor", Who::manager_and_admin, R"({"vendor":)" + vendor + "}", "vendor", "struct Vendor"},
    {"update_vendor", Who::manager_and_admin, R"({"vendor":)" + vendor + "}", "vendor", "struct Vendor"},
    {"delete_vendor", Who::manager_and_admin, R"({"id":999})", "id", "i64"},
    {"get_vendor_products", Who::manager_and_admin, R"({"vendorId":999})", "vendorId", "i64"},
    {"set_vendor_products", Who::manager_and_admin, R"({"vendorId":999,"productIds":[]})", "vendorId", "i64"},
    {"get_vendor_stats", Who::manager_and_admin, "{}", "", ""},
    {"get_shop_settings", Who::every_role, "{}", "", ""},
    {"save_shop_settings", Who::manager_and_admin, R"({"settings":)" + settings + "}", "settings", "struct ShopSettings"},
    {"get_pending_stock_alerts", Who::every_role, "{}", "", ""},
    {"mark_stock_alert_sent", Who::every_role, R"({"productId":999,"threshold":3})", "productId", "i64"},
    {"get_pending_vendor_order_alerts", Who::every_role, "{}", "", ""},
    {"mark_vendor_order_alert_sent", Who::every_role, R"({"productId":999,"threshold":3})", "productId", "i64"},
    {"has_any_users", Who::anyone, "{}", "", ""},
    {"create_admin_account", Who::anyone, R"({"name":"X","email":"x@shop.com","password":"secret1"})", "name", "a string"},
    {"login", Who::anyone, R"({"email":"nobody@shop.com","password":"wrong-password"})", "email", "a string"},
    {"logout", Who::anyone, "{}", "", ""},
    {"get_current_session", Who::anyone, "{}", "", ""},
    {"get_users", Who::account_admin, "{}", "", ""},
    {"create_user", Who::account_admin, R"({"name":"N","email":"new@shop.com","password":"secret1","role":"cashier"})", "name",
     "a string"},
    {"update_user", Who::account_admin, R"({"id":999,"name":"N","email":"n@shop.com","role":"cashier","active":true})", "id",
     "i64"},
    {"reset_user_password", Who::account_admin, R"({"id":999,"newPassword":"secret12"})", "id", "i64"},
    {"delete_user", Who::account_admin, R"({"id":999})", "id", "i64"},
    {"get_expenses", Who::admin_only, "{}", "", ""},
    {"add_expense", Who::admin_only, R"({"expense":)" + expense + "}", "expense", "struct Expense"},
    {"update_expense", Who::admin_only, R"({"expense":)" + expense + "}", "expense", "struct Expense"},
    {"delete_expense", Who::admin_only, R"({"id":999})", "id", "i64"},
    {"get_employees", Who::admin_only, "{}", "", ""},
    {"add_employee", Who::admin_only, R"({"employee":)" + employee + "}", "employee", "struct Employee"},
    {"update_employee", Who::admin_only, R"({"employee":)" + employee + "}", "employee", "struct Employee"},
    {"delete_employee", Who::admin_only, R"({"id":999})", "id", "i64"},
    {"get_cost_summary", Who::admin_only, "{}", "", ""},
    {"get_wastage_list", Who::manager_and_admin, "{}", "", ""},
    {"add_wastage", Who::manager_and_admin, R"({"entry":)" + wastage + "}", "entry", "struct WastageEntry"},
    {"resolve_wastage", Who::manager_and_admin, R"({"wastageId":999,"newStatus":"replaced","creditAmount":0,"replacementQty":0})",
     "wastageId", "i64"},
    {"delete_wastage", Who::manager_and_admin, R"({"id":999})", "id", "i64"},
    {"get_wastage_summary", Who::manager_and_admin, "{}", "", ""},
    {"get_sales_report", Who::every_role, R"({"startDate":"2024-01-01","endDate":"2024-01-31"})", "startDate", "a string"},
    {"get_dashboard_stats", Who::every_role, "{}", "", ""},
    {"send_report_email", Who::every_role, R"({"payload":)" + email + "}", "payload", "struct EmailPayload"},
    {"send_custom_email", Who::every_role, R"({"payload":)" + custom_email + "}", "payload", "struct CustomEmailPayload"},
    {"check_daily_email_needed", Who::admin_only, "{}", "", ""},
    {"mark_daily_email_sent", Who::admin_only, "{}", "", ""},
    {"check_time_slot_due", Who::every_role, R"({"markerKey":"t","targetTime":"99:99"})", "markerKey", "a string"},
    {"check_monthly_slot_due", Who::every_role, R"({"markerKey":"m","targetDay":0,"targetTime":"09:00"})", "markerKey",
     "a string"},
    {"get_backup_folder", Who::manager_and_admin, "{}", "", ""},
    {"manual_backup", Who::manager_and_admin, "{}", "", ""},
    {"run_auto_backup_if_needed", Who::every_role, "{}", "", ""},
    {"check_scheduled_backup_slot", Who::admin_only, "{}", "", ""},
    {"run_scheduled_backup", Who::admin_only, R"({"slot":"1pm"})", "slot", "a string"},
    {"list_backups", Who::manager_and_admin, "{}", "", ""},
    {"restore_backup", Who::manager_and_admin, R"({"backupFilePath":"/nonexistent/qorvane_backup_x.sqlite"})", "backupFilePath",
     "a string"},
    {"get_instant_backup_status", Who::manager_and_admin, "{}", "", ""},
    {"save_file_to_gdrive_reports", Who::every_role, R"({"fileName":"r.xlsx","dataBase64":""})", "fileName", "a string"},
};

// Adds a key that no command reads, so every call also shows that such keys are ignored.
std::string with_extra_key(const std::string& args) {
    // For "{}" the whole object is replaced. Otherwise the unused key goes right after the opening
    // brace, so {"id":999} becomes {"zz_unused":[1],"id":999}. No row holds any other empty
    // object, so no stray comma can appear.
    return args == "{}" ? R"({"zz_unused":[1,{"a":null}]})" : R"({"zz_unused":[1],)" + args.substr(1);
}

// Each test starts its own environment with an admin, a manager and a cashier, all using the
// password secret1.
class AccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = env.start();
        ASSERT_TRUE(app);
        // create_user is account_admin only, so its success below shows that creating the admin
        // account also signs the admin in.
        ASSERT_EQ(call(*app, "create_admin_account", R"({"name":"Boss","email":"boss@shop.com","password":"secret1"})").rfind("ok ", 0), 0u);
        ASSERT_EQ(call(*app, "create_user", R"({"name":"Mia","email":"mia@shop.com","password":"secret1","role":"manager"})"), "ok null");
        ASSERT_EQ(call(*app, "create_user", R"({"name":"Cal","email":"cal@shop.com","password":"secret1","role":"cashier"})"), "ok null");
    }

    // Logs out before anything else, so "none", or any role not in the map, leaves no one signed
    // in. For a known role the login answer must hold that role as the last member of its object.
    void log_in_as(const std::string& role) {
        ASSERT_EQ(call(*app, "logout"), "ok null");
        const std::map<std::string, std::string> emails = {
            {"admin", "boss@shop.com"}, {"manager", "mia@shop.com"}, {"cashier", "cal@shop.com"}};
        auto found = emails.find(role);
        if (found == emails.end())
            return;
        std::string session = call(*app, "login", R"({"email":")" + found->second + R"(","password":"secret1"})");
        ASSERT_NE(session.find(R"("role":")" + role + R"("})"), std::string::npos) << session;
    }

    testing::TestEnv env;
    std::unique_ptr<App> app;
};

TEST_F(AccessTest, TableCoversEveryCommandOnce) {
    std::set<std::string> expected;
    for (const auto& row : rows)
        expected.insert(row.name);
    std::set<std::string> actual;
    for (auto name : command_names())
        actual.insert(std::string(name));
    // The count fixes the table at 66 rows, and the set comparison needs the same names on both
    // sides, so a command without a row, or a row whose command is gone, fails here.
    EXPECT_EQ(rows.size(), 66u);
    EXPECT_EQ(actual, expected);
}

TEST_F(AccessTest, EachRoleRunsExactlyItsCommands) {
    const std::string logged_out = "err You must be logged in.";
    const std::string refused = "err Your role does not allow this action.";
    const std::string not_admin = "err Only the Admin can manage user accounts.";
    for (const std::string role : {"none", "cashier", "manager", "admin"}) {
        for (const auto& row : rows) {
            // A fresh login for every row is needed because rows such as logout and login change
            // the session, which would otherwise carry over to the next command.
            log_in_as(role);
            std::string answer = call(*app, row.name, with_extra_key(row.args));
            std::string expected;  // empty: the body ran
            // The checks go in this order: a missing login refuses everything but anyone; then
            // account commands refuse anyone but the admin; then the role rules apply. For example
            // a cashier calling delete_user gets the account refusal, not the role refusal.
            if (row.who != Who::anyone && role == "none")
                expected = logged_out;
            else if (row.who == Who::account_admin && role != "admin")
                expected = not_admin;
            else if (row.who == Who::manager_and_admin && role == "cashier")
                expected = refused;
            else if (row.who == Who::admin_only && role != "admin")
                expected = refused;
            // A body that ran may still fail, for instance on an id that matches nothing; only the
            // three refusals and an argument error are ruled out.
            if (expected.empty()) {
                EXPECT_NE(answer, logged_out) << role << " " << row.name;
                EXPECT_NE(answer, refused) << role << " " << row.name;
                EXPECT_NE(answer, not_admin) << role << " " << row.name;
                EXPECT_EQ(answer.find("invalid args"), std::string::npos) << role << " " << row.name << ": " << answer;
            } else {
                EXPECT_EQ(answer, expected) << role << " " << row.name;
            }
        }
    }
}

// The argument step comes first: with nobody logged in, a missing or mistyped
// first key is reported rather than the login refusal.
TEST_F(AccessTest, ArgumentStepRunsBeforeTheAccessCheck) {
    ASSERT_EQ(call(*app, "logout"), "ok null");
    for (const auto& row : rows) {
        std::string key = row.first_key;
        if (key.empty())
            continue;
        std::string prefix = "err invalid args `" + key + "` for command `" + row.name + "`: ";
        if (key != "search") {  // the one optional page value
            EXPECT_EQ(call(*app, row.name, "{}"), prefix + "command " + row.name + " missing required key " + key);
        }
        // Only the first key is sent, as a boolean, and the error names that key and its expected
        // type even when other required keys are missing, so the first key is read before the
        // rest.
        EXPECT_EQ(call(*app, row.name, R"({")" + key + R"(":true})"),
                  prefix + "invalid type: boolean `true`, expected " + row.expecting);
    }
}

// The manager's save keeps the admin's shop details, Gmail login, currency, backup folder and
// monthly report day and time. It takes everything else the manager sent: the daily and drive
// report times, max_backups, the alert switches and thresholds, and the vendor auto-order values.
// For example daily_report_time_1 goes from 21:00 to 20:00, while monthly_report_day stays 5 and
// not 9.
TEST_F(AccessTest, ManagerSavesOnlyTheAutomationSettings) {
    log_in_as("admin");
    const std::string stored_by_admin =
        R"({"shop_name":"Corner Shop","shop_address":"1 Road","shop_phone":"123","shop_email":"shop@x.com",)"
        R"("gmail_user":"shop@gmail.com","gmail_app_password":"app-secret","currency":"USD","gdrive_backup_folder":"/srv/drive",)"
        R"("daily_report_time_1":"21:00","daily_report_time_2":"","drive_report_time_1":"","drive_report_time_2":"",)"
        R"("monthly_report_day":5,"monthly_report_time":"08:00"})";
    ASSERT_EQ(call(*app, "save_shop_settings", R"({"settings":)" + stored_by_admin + "}"), "ok null");

    log_in_as("manager");
    const std::string sent_by_manager =
        R"({"shop_name":"Other","shop_address":"x","shop_phone":"x","shop_email":"evil@x.com","gmail_user":"evil@gmail.com",)"
        R"("gmail_app_password":"stolen","currency":"EUR","gdrive_backup_folder":"/tmp/elsewhere",)"
        R"("daily_report_time_1":"20:00","daily_report_time_2":"22:00","drive_report_time_1":"12:00","drive_report_time_2":"18:00",)"
        R"("monthly_report_day":9,"monthly_report_time":"07:00","max_backups":25,"daily_email_enabled":0,)"
        R"("low_stock_email_enabled":0,"low_stock_email_thresholds":"10,5","low_stock_ui_enabled":0,"low_stock_ui_threshold":7,)"
        R"("vendor_auto_order_enabled":1,"vendor_auto_order_threshold":4})";
    ASSERT_EQ(call(*app, "save_shop_settings", R"({"settings":)" + sent_by_manager + "}"), "ok null");

    log_in_as("admin");
    // The stored Gmail app password comes back masked as ********, not as the text saved.
    EXPECT_EQ(call(*app, "get_shop_settings"),
              R"(ok {"shop_name":"Corner Shop","shop_address":"1 Road","shop_phone":"123","shop_email":"shop@x.com",)"
              R"("gmail_user":"shop@gmail.com","gmail_app_password":"********","currency":"USD","gdrive_backup_folder":"/srv/drive",)"
              R"("daily_report_time_1":"20:00","daily_report_time_2":"22:00","drive_report_time_1":"12:00","drive_report_time_2":"18:00",)"
              R"("monthly_report_day":5,"monthly_report_time":"08:00","max_backups":25,"daily_email_enabled":0,)"
              R"("low_stock_email_enabled":0,"low_stock_email_thresholds":"10,5","low_stock_ui_enabled":0,"low_stock_ui_threshold":7,)"
              R"("vendor_auto_order_enabled":1,"vendor_auto_order_threshold":4})");
}

// A body that throws is still answered once, and the lock it held stays poisoned
// for every later command that needs it.
TEST_F(AccessTest, ExceptionInABodyPoisonsTheLockItHeld) {
    // A command used only by this test and open to anyone; the unary plus turns the lambda into a
    // plain function pointer. Its body takes the database lock and throws while holding it.
    auto throwing = dispatch::command("throwing", dispatch::Access::anyone, +[](DbState& db) -> CommandResult<bool> {
        auto conn = TRY(db.lock());
        throw std::runtime_error("disk on fire");
    }, dispatch::db);
    // run_guarded catches the exception and gives one error answer that names the command and the
    // exception's text.
    auto answer = dispatch::run_guarded(*app, throwing, "{}");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "Command throwing failed: disk on fire");
    // has_any_users needs the database lock, which now refuses every caller with the poisoned-lock
    // error.
    EXPECT_EQ(call(*app, "has_any_users"), "err poisoned lock: another task failed inside");
    EXPECT_EQ(call(*app, "get_current_session").rfind("ok {", 0), 0u);  // the session lock is untouched
}

}  // namespace
}  // namespace qorvane
