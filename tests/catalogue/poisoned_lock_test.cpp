/*
 * Checks one rule: once the fixture's database lock is poisoned, every catalogue command answers
 * the same poisoned-lock text. Each command is called with arguments its own checks would reject,
 * such as a product or vendor without an id or an empty invoice. A matching answer therefore shows
 * the lock is checked before anything else.
 */
#include <functional>

#include "catalogue/invoices.h"
#include "catalogue/products.h"
#include "catalogue/settings.h"
#include "catalogue/stock_alerts.h"
#include "catalogue/vendors.h"
#include "catalogue_fixture.h"

using namespace qorvane;
using qorvane::testing::CatalogueTest;
using qorvane::testing::error_of;

using PoisonedLock = CatalogueTest;

// After a failure poisoned the database lock, every command answers the
// poisoned-lock text, even those whose own checks would refuse first.
TEST_F(PoisonedLock, EveryCommandAnswersThePoisonedLockText) {
    // The lock is poisoned before any command runs, so no command gets a healthy lock first.
    poison_database_lock();
    DbState& state = db();
    // update_product refuses a product without an id with "Product id missing" when the lock is
    // healthy, so getting the lock text here shows the lock is checked first.
    Product without_id = product("x");
    Vendor vendor_without_id;
    // Each entry pairs a command's name with a call that error_of turns into its error text; the
    // name is printed when that command answers otherwise.
    const std::pair<const char*, std::function<std::string()>> commands[] = {
        {"get_products", [&] { return error_of(get_products(state)); }},
        {"get_all_products", [&] { return error_of(get_all_products(state)); }},
        {"get_expired_products", [&] { return error_of(get_expired_products(state)); }},
        {"is_product_expired", [&] { return error_of(is_product_expired(state, 1)); }},
        {"add_product", [&] { return error_of(add_product(state, without_id)); }},
        {"update_product", [&] { return error_of(update_product(state, without_id)); }},
        {"delete_product", [&] { return error_of(delete_product(state, 1)); }},
        {"bulk_import_products", [&] { return error_of(bulk_import_products(state, {without_id})); }},
        {"save_invoice", [&] { return error_of(save_invoice(state, InvoiceInput{})); }},
        {"get_invoices", [&] { return error_of(get_invoices(state, std::nullopt)); }},
        {"get_invoice_by_id", [&] { return error_of(get_invoice_by_id(state, 1)); }},
        {"delete_invoice", [&] { return error_of(delete_invoice(state, 1)); }},
        {"get_vendors", [&] { return error_of(get_vendors(state)); }},
        {"add_vendor", [&] { return error_of(add_vendor(state, vendor_without_id)); }},
        {"update_vendor", [&] { return error_of(update_vendor(state, vendor_without_id)); }},
        {"delete_vendor", [&] { return error_of(delete_vendor(state, 1)); }},
        {"get_vendor_products", [&] { return error_of(get_vendor_products(state, 1)); }},
        {"set_vendor_products", [&] { return error_of(set_vendor_products(state, 1, {})); }},
        {"get_vendor_stats", [&] { return error_of(get_vendor_stats(state)); }},
        {"get_shop_settings", [&] { return error_of(get_shop_settings(state)); }},
        {"save_shop_settings", [&] { return error_of(save_shop_settings(state, ShopSettings{})); }},
        {"get_pending_stock_alerts", [&] { return error_of(get_pending_stock_alerts(state)); }},
        {"mark_stock_alert_sent", [&] { return error_of(mark_stock_alert_sent(state, 1, 3)); }},
        {"get_pending_vendor_order_alerts", [&] { return error_of(get_pending_vendor_order_alerts(state)); }},
        {"mark_vendor_order_alert_sent", [&] { return error_of(mark_vendor_order_alert_sent(state, 1, 3)); }},
    };
    for (const auto& [name, run] : commands)
        EXPECT_EQ(run(), "poisoned lock: another task failed inside") << name;
}
