/*
 * Tests vendor records and their links to products: listing, adding, updating, deleting, replacing
 * a vendor's product set, and summary statistics. A link lives only in products.vendor_id.
 * Deleting a vendor leaves that id on its products, and listings and statistics count products by
 * the id alone. The Vendors fixture inserts linked products and reads a product's vendor_id back
 * as an optional, checking is_null first so that NULL comes back as nullopt.
 */
#include "catalogue/vendors.h"
#include "catalogue_fixture.h"

using namespace qorvane;
using qorvane::testing::CatalogueTest;

namespace {

Vendor vendor(std::string name, std::string company = "") {
    Vendor record;
    record.name = std::move(name);
    record.company = std::move(company);
    // Every test vendor gets the same minimum purchase amount; only the name and company vary.
    record.min_purchase_amount = 10;
    return record;
}

}  // namespace

class Vendors : public CatalogueTest {
protected:
    std::int64_t linked_product(const std::string& name, std::optional<std::int64_t> vendor_id, double stock = 10,
                                std::optional<std::string> expiry = std::nullopt) {
        auto item = product(name, stock, std::move(expiry));
        item.vendor_id = vendor_id;
        return insert(item);
    }
    std::optional<std::int64_t> vendor_of(std::int64_t product_id) {
        auto where = " FROM products WHERE id = " + std::to_string(product_id);
        if (is_null("SELECT vendor_id" + where))
            return std::nullopt;
        return integer("SELECT vendor_id" + where);
    }
};

TEST_F(Vendors, ListedByNameBytesWithEveryLinkedProductCounted) {
    auto alpha = add_vendor(db(), vendor("alpha")).release_value();
    auto zeta = add_vendor(db(), vendor("Zeta", "Zeta Ltd")).release_value();
    linked_product("expired", alpha, 5, utc_date(-2));
    linked_product("empty", alpha, 0);

    // Sorting by name bytes puts "Zeta" before "alpha", because uppercase letters have lower byte
    // values. product_count includes expired and zero-stock products.
    auto listed = get_vendors(db()).release_value();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, zeta);
    EXPECT_EQ(listed[0].product_count, 0);
    EXPECT_EQ(listed[0].company, "Zeta Ltd");
    EXPECT_EQ(listed[1].id, alpha);
    EXPECT_EQ(listed[1].product_count, 2);
    EXPECT_EQ(listed[1].phone, std::nullopt);
    // created_at comes back set, although vendor() never fills it.
    EXPECT_TRUE(listed[1].created_at.has_value());

    // The vendor's products are listed by name, so "empty" comes before "expired".
    auto products = get_vendor_products(db(), alpha).release_value();
    ASSERT_EQ(products.size(), 2u);
    EXPECT_EQ(products[0].name, "empty");
    EXPECT_EQ(products[1].name, "expired");
}

TEST_F(Vendors, AddIgnoresGivenIdAndIdsAreNeverReused) {
    auto given = vendor("Ann");
    given.id = 500;
    given.phone = "0123";
    // The given id 500 is not used; the new row gets its own id.
    auto first = add_vendor(db(), given).release_value();
    EXPECT_NE(first, 500);
    EXPECT_EQ(text("SELECT phone FROM vendors"), "0123");
    auto product_id = linked_product("tea", first);
    ASSERT_FALSE(delete_vendor(db(), first).is_error());
    EXPECT_EQ(vendor_of(product_id), first);  // the product keeps the dangling id
    EXPECT_EQ(get_vendor_products(db(), first).release_value().size(), 1u);
    // Ids keep growing after a delete, so the deleted id is not handed out again to a vendor that
    // would inherit the dangling products.
    EXPECT_GT(add_vendor(db(), vendor("Next")).release_value(), first);
}

TEST_F(Vendors, UpdateNeedsAnIdButNotAnExistingRow) {
    auto id = add_vendor(db(), vendor("Ann")).release_value();
    // vendor() leaves id unset, so the update is refused. An id with no row (4040) is accepted
    // without error.
    auto refused = update_vendor(db(), vendor("Changed"));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().text, "Vendor id missing");
    auto changed = vendor("Ann B", "Acme");
    changed.id = id;
    ASSERT_FALSE(update_vendor(db(), changed).is_error());
    EXPECT_EQ(text("SELECT name || '/' || company FROM vendors"), "Ann B/Acme");
    changed.id = 4040;
    EXPECT_FALSE(update_vendor(db(), changed).is_error());
}

TEST_F(Vendors, SetProductsMakesTheListTheWholeSet) {
    auto a = add_vendor(db(), vendor("A")).release_value();
    auto b = add_vendor(db(), vendor("B")).release_value();
    auto kept = linked_product("kept", b);
    auto dropped = linked_product("dropped", b);
    auto moved = linked_product("moved", a);

    // The list holds a duplicate and an unknown id. The duplicate links once, and the unknown id
    // neither fails nor adds a row. b's product missing from the list is unlinked, and a's product
    // moves to b.
    ASSERT_FALSE(set_vendor_products(db(), b, {kept, moved, moved, 4040}).is_error());
    EXPECT_EQ(vendor_of(kept), b);
    EXPECT_EQ(vendor_of(moved), b);
    EXPECT_EQ(vendor_of(dropped), std::nullopt);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM products"), 3);

    // An empty list unlinks all of b's products.
    ASSERT_FALSE(set_vendor_products(db(), b, {}).is_error());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM products WHERE vendor_id IS NOT NULL"), 0);
}

// When linking fails after unlinking ran, the vendor must keep its old products.
TEST_F(Vendors, SetProductsIsAllOrNothing) {
    auto b = add_vendor(db(), vendor("B")).release_value();
    auto old_product = linked_product("old", b);
    auto refused_product = linked_product("refused", std::nullopt);
    // The trigger aborts only the linking update; the unlink of old that ran before it is undone
    // as well, so old keeps vendor b.
    sql("CREATE TRIGGER refuse_link BEFORE UPDATE OF vendor_id ON products WHEN NEW.name = 'refused' "
        "AND NEW.vendor_id IS NOT NULL BEGIN SELECT RAISE(ABORT, 'link refused'); END");
    auto answer = set_vendor_products(db(), b, {refused_product});
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error().text, "link refused");
    EXPECT_EQ(vendor_of(old_product), b);
    EXPECT_EQ(vendor_of(refused_product), std::nullopt);
}

TEST_F(Vendors, StatisticsCountSuppliersAndKeepTheFirstOfATie) {
    auto stats = get_vendor_stats(db()).release_value();
    // With no vendors, every field equals the VendorStats defaults.
    EXPECT_EQ(stats, VendorStats{});

    // Counts 0, 1, 1, 3, 3 (ids ascending); the first vendor with 3 wins the tie.
    std::vector<std::int64_t> ids;
    const std::pair<const char*, const char*> vendors[] = {
        {"Nobody", "None Co"}, {"Uno", ""}, {"Dos", "\xC2\xA0 \t"}, {"Tres", " Spaced Co "}, {"Later", "Later Co"}};
    for (const auto& [name, company] : vendors)
        ids.push_back(add_vendor(db(), vendor(name, company)).release_value());
    linked_product("u", ids[1]);
    linked_product("d", ids[2]);
    for (int index = 0; index < 3; ++index) {
        linked_product("t" + std::to_string(index), ids[3]);
        linked_product("l" + std::to_string(index), ids[4]);
    }
    // Vendor 4040 has no row, so this product changes no count and total_vendors stays 5.
    linked_product("dangling", 4040);

    stats = get_vendor_stats(db()).release_value();
    EXPECT_EQ(stats.total_vendors, 5);
    EXPECT_EQ(stats.largest_supplier_name, " Spaced Co ");
    EXPECT_EQ(stats.largest_supplier_count, 3);
    EXPECT_EQ(stats.single_product_vendors, 2);
    EXPECT_EQ(stats.multi_product_vendors, 2);
}

TEST_F(Vendors, BlankCompanyLabelsTheLargestSupplierByName) {
    auto id = add_vendor(db(), vendor("Dana", "\xE3\x80\x80 ")).release_value();  // ideographic space
    linked_product("x", id);
    // The company holds only blank characters, so the label falls back to the vendor's name.
    EXPECT_EQ(get_vendor_stats(db()).release_value().largest_supplier_name, "Dana");

    // Vendors without products: no largest supplier at all.
    sql("UPDATE products SET vendor_id = NULL");
    auto stats = get_vendor_stats(db()).release_value();
    EXPECT_EQ(stats.total_vendors, 1);
    EXPECT_EQ(stats.largest_supplier_name, std::nullopt);
    // With no linked products, the count is 0 and the name is nullopt.
    EXPECT_EQ(stats.largest_supplier_count, 0);
}

// Each statement carries the vendor id and one parameter per product id, so a
// list that reaches the database's parameter limit fails before anything changes,
// with an error text short enough to read.
TEST_F(Vendors, SetProductsWithTooManyIdsChangesNothing) {
    auto b = add_vendor(db(), vendor("B")).release_value();
    auto old_product = linked_product("old", b);
    // 32766 ids plus the vendor id make 32767 parameters, which is refused. The last line shows
    // that 32765 ids (32766 parameters) are accepted.
    for (std::size_t ids : {32766, 40000}) {
        auto answer = set_vendor_products(db(), b, std::vector<std::int64_t>(ids, old_product + 1));
        ASSERT_TRUE(answer.is_error());
        // The reason and the statement's start, not the whole statement of one "?" per id.
        const auto& text = answer.error().text;
        // The text starts with the database's reason and the statement's opening, and is cut with
        // an ellipsis and an offset to stay under 300 characters.
        EXPECT_EQ(text.rfind("too many SQL variables in UPDATE products SET vendor_id = NULL WHERE vendor_id = ? AND "
                             "id NOT IN (?,?,?,",
                             0),
                  0u)
            << text.substr(0, 300);
        EXPECT_NE(text.find("\u2026 at offset "), std::string::npos) << text.substr(0, 300);
        EXPECT_LT(text.size(), 300u);
        EXPECT_EQ(vendor_of(old_product), b);
    }
    // 32765 copies of one id are accepted, and the product stays linked once.
    EXPECT_FALSE(set_vendor_products(db(), b, std::vector<std::int64_t>(32765, old_product)).is_error());
}
