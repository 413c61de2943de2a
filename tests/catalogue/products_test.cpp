/*
 * Tests the three product listings, the expiry question, and adding, updating, deleting and
 * bulk-importing products against a fixture database. The listing tests decide which products
 * appear for sale, in the catalogue or as expired, by expiry text and stock. The change tests
 * check stored values, clamping of negative stock, re-arming of the alert markers, foreign-key
 * refusals and how bulk import matches names.
 */
#include <algorithm>

#include "catalogue/products.h"
#include "catalogue_fixture.h"

using namespace qorvane;
using qorvane::testing::CatalogueTest;
using qorvane::testing::names_of;
using qorvane::testing::records_in;

namespace {

// Works for both Product and the expired-row records, since each has a name member.
template <typename Record>
bool lists(const std::vector<Record>& records, const std::string& name) {
    return std::any_of(records.begin(), records.end(), [&](const Record& record) { return record.name == name; });
}

}  // namespace

using ProductListings = CatalogueTest;

// One product per expiry text; where each one shows up decides whether the rule
// (UTC dates of the database, unreadable texts neither expired nor sellable) holds.
TEST_F(ProductListings, ExpiryRuleDecidesEveryListingAndTheExpiryQuestion) {
    struct Case {
        std::optional<std::string> expiry;
        double stock;
        bool for_sale, in_catalogue, expired_listed, is_expired;
    };
    // NULL and empty expiry both mean no expiry, and today and tomorrow still sell. Yesterday is
    // expired, and even with a time added it still counts as yesterday. With stock 0 the expired
    // product is missing from the expired listing, yet is_product_expired still answers true.
    // Texts that are not a date appear in none of the listings.
    const Case cases[] = {
        {std::nullopt, 3, true, true, false, false},
        {"", 3, true, true, false, false},
        {utc_date(0), 3, true, true, false, false},
        {utc_date(1), 3, true, true, false, false},
        {utc_date(-1), 2, false, false, true, true},
        {utc_date(-1), 0, false, false, false, true},
        {utc_date(-1) + " 23:59:59", 2, false, false, true, true},
        {"31/12/2030", 3, false, false, false, false},
        {"soon", 3, false, false, false, false},
    };
    std::vector<std::int64_t> ids;
    // Names are case0 to case8 by index, so the check loop can rebuild each name.
    for (std::size_t index = 0; index < std::size(cases); ++index)
        ids.push_back(insert(product("case" + std::to_string(index), cases[index].stock, cases[index].expiry)));

    auto for_sale = records_in<Product>(get_products(db()));
    auto catalogue = records_in<Product>(get_all_products(db()));
    auto expired = get_expired_products(db()).release_value();
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& expected = cases[index];
        auto name = "case" + std::to_string(index);
        SCOPED_TRACE(name + " expiry " + expected.expiry.value_or("NULL"));
        EXPECT_EQ(lists(for_sale, name), expected.for_sale);
        EXPECT_EQ(lists(catalogue, name), expected.in_catalogue);
        EXPECT_EQ(lists(expired, name), expected.expired_listed);
        EXPECT_EQ(is_product_expired(db(), ids[index]).release_value(), expected.is_expired);
    }
}

TEST_F(ProductListings, ExpiredRowCarriesItsValueAndNoVendor) {
    auto item = product("old milk", 2, utc_date(-1));
    item.purchase_price = 1.25;
    item.category = "dairy";
    insert(item);
    auto expired = get_expired_products(db()).release_value();
    ASSERT_EQ(expired.size(), 1u);
    // Total value is 2 units at 1.25 each, which gives 2.5.
    EXPECT_EQ(expired[0].total_value, 2.5);
    EXPECT_EQ(expired[0].vendor_name, std::nullopt);
    EXPECT_EQ(expired[0].category, "dairy");
    EXPECT_EQ(expired[0].expiry_date, utc_date(-1));
}

// 0.25 is above zero, so it sells; 0 appears only in the full catalogue.
TEST_F(ProductListings, StockAboveZeroIsForSaleAndZeroOnlyInTheCatalogue) {
    insert(product("quarter", 0.25));
    insert(product("none", 0));
    EXPECT_EQ(names_of(records_in<Product>(get_products(db()))), std::vector<std::string>{"quarter"});
    EXPECT_EQ(names_of(records_in<Product>(get_all_products(db()))), (std::vector<std::string>{"none", "quarter"}));
}

TEST_F(ProductListings, NamesSortByTheirBytes) {
    for (const char* name : {"apple", "Éclair", "banana", "Banana", "Zucchini"})
        insert(product(name));
    // Byte order puts ASCII capitals before lowercase letters, and É, whose first UTF-8 byte is
    // above all ASCII, comes last.
    std::vector<std::string> expected{"Banana", "Zucchini", "apple", "banana", "Éclair"};
    EXPECT_EQ(names_of(records_in<Product>(get_products(db()))), expected);
    EXPECT_EQ(names_of(records_in<Product>(get_all_products(db()))), expected);
}

TEST_F(ProductListings, VendorCompanyComesFromTheLinkedVendorRow) {
    // Vendor 1 has a company, vendor 2 an empty one, and id 77 matches no vendor row.
    sql("INSERT INTO vendors (id, name, company) VALUES (1, 'Ann', 'Acme'), (2, 'Bob', '')");
    auto linked = product("a linked");
    linked.vendor_id = 1;
    auto empty_company = product("b empty company");
    empty_company.vendor_id = 2;
    auto dangling = product("c dangling");
    dangling.vendor_id = 77;
    insert(linked);
    insert(empty_company);
    insert(dangling);
    insert(product("d no vendor"));

    // The a, b, c and d prefixes fix the order of the four rows.
    auto listed = records_in<Product>(get_all_products(db()));
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].vendor_company, "Acme");
    EXPECT_EQ(listed[1].vendor_company, "");
    // A dangling vendor_id is returned as stored but has no company, the same as a product with no
    // vendor.
    EXPECT_EQ(listed[2].vendor_id, 77);
    EXPECT_EQ(listed[2].vendor_company, std::nullopt);
    EXPECT_EQ(listed[3].vendor_id, std::nullopt);
    EXPECT_EQ(listed[3].vendor_company, std::nullopt);
    EXPECT_TRUE(listed[0].created_at.has_value());
}

TEST_F(ProductListings, UnreadableRowFailsTheWholeListing) {
    insert(product("fine"));
    // SQLite stores the text 'lots' in the numeric column. One such row makes the whole listing
    // fail, and the error names column index 5.
    sql("INSERT INTO products (name, unit, stock_qty) VALUES ('broken', 'pcs', 'lots')");
    auto listed = get_all_products(db());
    ASSERT_TRUE(listed.is_error());
    EXPECT_EQ(listed.error().text, "Invalid column type Text at index: 5, name: stock_qty");
}

// A failing expiry query must never make an expired product look sellable.
TEST_F(ProductListings, ExpiryQuestionFailsClosedOnDatabaseError) {
    auto id = insert(product("old", 2, utc_date(-1)));
    break_date_function();
    auto answer = is_product_expired(db(), id);
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error().text, "date is broken");
    // get_products depends on the same expiry rule, so it fails as well rather than list the
    // product.
    EXPECT_TRUE(get_products(db()).is_error());
}

TEST_F(ProductListings, UnknownProductIsNotExpiredAndEmptyTableListsNothing) {
    // An unknown id gives false, not an error.
    EXPECT_FALSE(is_product_expired(db(), 404).release_value());
    EXPECT_TRUE(records_in<Product>(get_products(db())).empty());
    EXPECT_TRUE(records_in<Product>(get_all_products(db())).empty());
    EXPECT_TRUE(get_expired_products(db()).release_value().empty());
}

using ProductChanges = CatalogueTest;

TEST_F(ProductChanges, AddStoresTheRecordWithNegativeStockAsZero) {
    auto item = product("Rice", -4);
    item.category = "grain";
    item.expiry_date = "2031-01-01";
    // The id 999 sent in the record is ignored, and a new id is assigned.
    item.vendor_id = 12;  // names no vendor: stored all the same
    item.id = 999;
    auto id = add_product(db(), item).release_value();
    EXPECT_NE(id, 999);
    // Stock sent as -4 is stored as 0.
    EXPECT_EQ(real("SELECT stock_qty FROM products WHERE id = " + std::to_string(id)), 0);
    EXPECT_EQ(text("SELECT category || expiry_date || vendor_id FROM products WHERE id = " + std::to_string(id)),
              "grain2031-01-0112");
    // A new product's low-stock marker starts at 9999, the same value an update writes when it
    // re-arms the marker.
    EXPECT_EQ(integer("SELECT last_stock_alert_threshold FROM products WHERE id = " + std::to_string(id)), 9999);

    // A second product with the same name is added, not merged.
    auto second = add_product(db(), product("Rice", 2.5)).release_value();
    EXPECT_EQ(real("SELECT stock_qty FROM products WHERE id = " + std::to_string(second)), 2.5);
}

TEST_F(ProductChanges, UpdateWithoutIdIsRefusedAndUnknownIdIsNoError) {
    auto id = insert(product("Tea", 5));
    auto refused = update_product(db(), product("Changed", 1));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().text, "Product id missing");
    EXPECT_EQ(text("SELECT name FROM products WHERE id = " + std::to_string(id)), "Tea");

    auto stranger = product("Nobody");
    stranger.id = 4040;
    // An unknown id updates nothing and is not an error; delete behaves the same way.
    EXPECT_FALSE(update_product(db(), stranger).is_error());
    EXPECT_FALSE(delete_product(db(), 4040).is_error());
}

// The low-stock marker re-arms above the fixed 3; the vendor-order marker above
// the configured vendor-order threshold (here 5).
TEST_F(ProductChanges, UpdateReArmsTheAlertMarkersOnRestock) {
    sql("UPDATE shop_settings SET vendor_auto_order_threshold = 5");
    struct Case {
        double new_stock;
        std::int64_t stock_marker, vendor_marker;
    };
    // 10 re-arms both markers. 3 re-arms neither, since it is not above 3. 3.5 and 5 re-arm only
    // the stock marker, since neither is above 5. 5.5 re-arms both. -8 is stored as 0 and re-arms
    // neither.
    const Case cases[] = {{10, 9999, 9999}, {3, 1, 1}, {3.5, 9999, 1}, {5, 9999, 1}, {5.5, 9999, 9999}, {-8, 1, 1}};
    for (const auto& expected : cases) {
        SCOPED_TRACE("new stock " + std::to_string(expected.new_stock));
        auto id = insert(product("Soap", 1));
        // Each case uses a fresh product with both markers set to 1, so only this update can
        // change them.
        sql("UPDATE products SET last_stock_alert_threshold = 1, last_vendor_order_threshold = 1 WHERE id = " +
            std::to_string(id));
        auto changed = product("Soap", expected.new_stock);
        changed.id = id;
        ASSERT_FALSE(update_product(db(), changed).is_error());
        auto where = " FROM products WHERE id = " + std::to_string(id);
        EXPECT_EQ(integer("SELECT last_stock_alert_threshold" + where), expected.stock_marker);
        EXPECT_EQ(integer("SELECT last_vendor_order_threshold" + where), expected.vendor_marker);
        EXPECT_EQ(real("SELECT stock_qty" + where), std::max(0.0, expected.new_stock));
    }
}

TEST_F(ProductChanges, DeleteRefusedWhileWastageRefersToTheProduct) {
    auto id = insert(product("Eggs"));
    sql("INSERT INTO wastage (product_id, product_name) VALUES (" + std::to_string(id) + ", 'Eggs')");
    auto refused = delete_product(db(), id);
    ASSERT_TRUE(refused.is_error());
    // The wastage row's reference blocks the delete through the foreign key, and the product
    // stays.
    EXPECT_EQ(refused.error().text, "FOREIGN KEY constraint failed");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM products"), 1);

    auto sold = insert(product("Sold"));
    sql("INSERT INTO invoices (id, invoice_number, date) VALUES (1, 'A', '2026-01-01');"
        "INSERT INTO invoice_items (invoice_id, product_id, description) VALUES (1, " + std::to_string(sold) + ", 'Sold')");
    // Invoice lines do not block the delete, and they keep the old product_id.
    EXPECT_FALSE(delete_product(db(), sold).is_error());
    EXPECT_EQ(integer("SELECT product_id FROM invoice_items"), sold);
}

using BulkImport = CatalogueTest;

TEST_F(BulkImport, KnownNamesTakeOnlyUnitAndSalePriceInAnyAsciiCase) {
    auto rice = product("Rice", 7);
    rice.category = "grain";
    auto rice_id = insert(rice);
    auto cafe_id = insert(product("Café"));

    auto upper = product("RICE", 100);
    upper.unit = "kg";
    upper.sale_price = 9.5;
    upper.purchase_price = 1;
    auto accent = product("CAFÉ");  // non-ASCII letters must match exactly: a new product
    // The count 2 is the number of rows handled. "RICE" updates Rice, while "CAFÉ" differs from
    // "Café" only in a non-ASCII letter and so becomes a new product.
    EXPECT_EQ(bulk_import_products(db(), {upper, accent}).release_value(), 2);

    auto where = " FROM products WHERE id = " + std::to_string(rice_id);
    // Only unit and sale price change: name, category, stock and purchase price keep their stored
    // values.
    EXPECT_EQ(text("SELECT name || '/' || unit || '/' || category" + where), "Rice/kg/grain");
    EXPECT_EQ(real("SELECT sale_price" + where), 9.5);
    EXPECT_EQ(real("SELECT stock_qty" + where), 7);
    EXPECT_EQ(real("SELECT purchase_price" + where), 4);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM products WHERE name = 'CAFÉ' AND id != " + std::to_string(cafe_id)), 1);
}

TEST_F(BulkImport, RepeatedNewNameIsInsertedOnceThenUpdatedWithoutItsExtraFields) {
    auto first = product("Oil", -3);
    first.category = "kitchen";
    first.expiry_date = "2030-01-01";
    first.vendor_id = 4;
    auto second = product("oil", 50);
    second.unit = "litre";
    second.sale_price = 11;
    // The count 2 counts rows handled, not products stored: the second row matches the first by
    // name and updates it.
    EXPECT_EQ(bulk_import_products(db(), {first, second}).release_value(), 2);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM products"), 1);
    EXPECT_EQ(text("SELECT name || '/' || unit FROM products"), "Oil/litre");
    EXPECT_EQ(real("SELECT sale_price FROM products"), 11);
    // The first row's stock of -3 was stored as 0, and the update leaves it unchanged. Category,
    // expiry and vendor end up NULL although the first row carried them.
    EXPECT_EQ(real("SELECT stock_qty FROM products"), 0);
    EXPECT_TRUE(is_null("SELECT category FROM products"));
    EXPECT_TRUE(is_null("SELECT expiry_date FROM products"));
    EXPECT_TRUE(is_null("SELECT vendor_id FROM products"));
}

TEST_F(BulkImport, SeveralMatchesUpdateTheFirstStoredProduct) {
    auto first = insert(product("salt"));
    auto second = insert(product("SALT"));
    auto update = product("Salt");
    update.unit = "bag";
    ASSERT_FALSE(bulk_import_products(db(), {update}).is_error());
    // The update goes to the lower id, "salt"; "SALT" keeps its unit.
    EXPECT_EQ(text("SELECT unit FROM products WHERE id = " + std::to_string(first)), "bag");
    EXPECT_EQ(text("SELECT unit FROM products WHERE id = " + std::to_string(second)), "pcs");
}

TEST_F(BulkImport, KeepsRowsBeforeAFailingRowAndStopsThere) {
    sql("CREATE TRIGGER refuse_bad BEFORE INSERT ON products WHEN NEW.name = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'bad row refused'); END");
    // "one" and "two" stay stored, the trigger refuses "bad", and "four" is never tried.
    auto answer = bulk_import_products(db(), {product("one"), product("two"), product("bad"), product("four")});
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error().text, "bad row refused");
    EXPECT_EQ(names_of(records_in<Product>(get_all_products(db()))), (std::vector<std::string>{"one", "two"}));
    // Nothing is left open: the next change commits normally.
    EXPECT_EQ(add_product(db(), product("later")).is_error(), false);
}

TEST_F(BulkImport, EmptyListStoresNothingAndCountsZero) {
    // An empty list stores nothing and returns a count of 0.
    EXPECT_EQ(bulk_import_products(db(), {}).release_value(), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM products"), 0);
}
