/*
 * Checks how wastage entries are recorded, resolved, deleted, listed and summed, working against
 * the database of the CostsTest fixture. Each test inserts a product with a known stock and
 * records entries through add_wastage. It then reads the wastage table and the product's stock
 * back with plain SQL. Triggers, direct UPDATEs and a replaced SQL function force failures, which
 * shows that recording or resolving an entry commits together with its stock change or not at all,
 * and that the summary can lose one total while keeping the rest.
 */
#include <sqlite3.h>

#include <string>
#include <vector>

#include "costs/wastage.h"
#include "costs_fixture.h"

using namespace qorvane;
using qorvane::testing::call;
using qorvane::testing::CostsTest;
using qorvane::testing::error_of;

namespace {

// Every field not set here keeps the WastageEntry default, so notes and supplier name are stored
// unset and list back as nullopt.
WastageEntry entry(std::int64_t product_id, double qty, double price, std::string status) {
    WastageEntry wasted;
    wasted.product_id = product_id;
    wasted.product_name = "Milk";
    wasted.qty = qty;
    wasted.purchase_price_each = price;
    wasted.total_loss = 999;  // the page's own product; never stored
    wasted.status = std::move(status);
    return wasted;
}

}  // namespace

class Wastage : public CostsTest {
protected:
    // A failed add becomes a runtime_error carrying the error text, so the test stops at the call
    // instead of going on with a bad id.
    std::int64_t record(const WastageEntry& wasted) {
        auto id = add_wastage(db(), wasted);
        if (id.is_error())
            throw std::runtime_error(id.error().text);
        return id.value();
    }

    // Makes every change of a product's stock fail, as a full disk or a held
    // lock would at that point.
    void refuse_stock_changes() {
        // The trigger fires only on an update of stock_qty, so a call that moves no stock, such as
        // recording a credit note, still succeeds.
        sql("CREATE TRIGGER hold_stock BEFORE UPDATE OF stock_qty ON products "
            "BEGIN SELECT RAISE(ABORT, 'stock is held'); END");
    }
};

struct RecordCase {
    const char* status;
    double stock;
    double qty;
    double expected_stock;
};

// Only the exact lower-case write_off and pending_return take stock: 12 - 5 = 7, 12 - 20 stops at
// 0, and 12 - (-3) = 15. Any other status, including the differently cased ones, leaves 12. The
// stored loss is always qty times price (5 × 2.5 = 12.5, -3 × 2.5 = -7.5), never the 999 set on
// the entry.
TEST_F(Wastage, RecordingStoresTheLossAndTakesStockOnlyForWriteOffAndPendingReturn) {
    const RecordCase cases[] = {
        {"write_off", 12, 5, 7},
        {"pending_return", 12, 5, 7},
        {"write_off", 12, 20, 0},  // never below zero
        {"pending_return", 12, 20, 0},
        {"write_off", 12, -3, 15},  // a negative quantity gives stock back
        {"credit_note", 12, 5, 12},
        {"replaced", 12, 5, 12},
        {"Write_off", 12, 5, 12},
        {"PENDING_RETURN", 12, 5, 12},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(one.status) + " of " + std::to_string(one.qty));
        auto product_id = insert(product("Milk", one.stock));
        auto id = record(entry(product_id, one.qty, 2.5, one.status));
        EXPECT_EQ(stock_of(product_id), one.expected_stock);
        auto where = " FROM wastage WHERE id = " + std::to_string(id);
        EXPECT_EQ(real("SELECT total_loss" + where), one.qty * 2.5);
        EXPECT_EQ(real("SELECT qty" + where), one.qty);
        EXPECT_EQ(text("SELECT status" + where), one.status);
    }
}

TEST_F(Wastage, AnUnknownProductStoresNothingAndLeavesStockAsItWas) {
    auto product_id = insert(product("Milk", 12));
    // product_id + 1 names no product, so the insert breaks the foreign key, and the stock below
    // stays untouched.
    EXPECT_EQ(error_of(add_wastage(db(), entry(product_id + 1, 5, 2.5, "write_off"))), "FOREIGN KEY constraint failed");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM wastage"), 0);
    EXPECT_EQ(stock_of(product_id), 12);
}

TEST_F(Wastage, AFailingStockChangeLeavesNoEntryBehind) {
    auto product_id = insert(product("Milk", 12));
    refuse_stock_changes();
    // The stock update aborts and the wastage row added by the same call is gone as well, so both
    // steps are undone together.
    EXPECT_EQ(error_of(add_wastage(db(), entry(product_id, 5, 2.5, "write_off"))), "stock is held");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM wastage"), 0);
    EXPECT_EQ(stock_of(product_id), 12);
    // The connection is left outside any transaction: the next entry commits.
    EXPECT_EQ(error_of(add_wastage(db(), entry(product_id, 5, 2.5, "credit_note"))), "<no error>");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM wastage"), 1);
}

// Once the restock for the replacement is refused, the status, the loss of 4 × 3.0 = 12 and the
// empty resolved_at all stay as they were, and stock stays at 10 - 4.
TEST_F(Wastage, AFailingRestockLeavesTheEntryUnresolved) {
    auto product_id = insert(product("Milk", 10));
    auto id = record(entry(product_id, 4, 3.0, "pending_return"));
    refuse_stock_changes();
    EXPECT_EQ(error_of(resolve_wastage(db(), id, "replaced", 0, 4)), "stock is held");
    EXPECT_EQ(text("SELECT status FROM wastage"), "pending_return");
    EXPECT_EQ(real("SELECT total_loss FROM wastage"), 12);
    EXPECT_TRUE(is_null("SELECT resolved_at FROM wastage"));
    EXPECT_EQ(stock_of(product_id), 6);
}

struct ResolveCase {
    const char* status;
    double credit;
    double replacement;
    double expected_loss;
    double expected_stock;
};

// A pending return of 4 at 3.0 each, recorded against a stock of 10 (so 6 is left).
TEST_F(Wastage, ResolutionRecomputesTheLossAndRestocksOnlyReplacements) {
    // credit_note sets the loss to qty times price less the credit (12 - 5 = 7, 12 - 20 = -8).
    // replaced sets it to 0 and adds only a positive replacement to stock (6 + 4 = 10, 6 + 6 = 12,
    // while 0 and -2 leave 6). Any other status, including Replaced, keeps 12 and moves no stock.
    // The credit is stored as sent even for write_off.
    const ResolveCase cases[] = {
        {"credit_note", 5, 0, 7, 6},
        {"credit_note", 20, 0, -8, 6},  // a credit above the value leaves a negative loss
        {"replaced", 0, 4, 0, 10},
        {"replaced", 0, 6, 0, 12},  // the quantity sent, not the entry's
        {"replaced", 0, 0, 0, 6},
        {"replaced", 0, -2, 0, 6},
        {"write_off", 0, 0, 12, 6},
        {"write_off", 3, 5, 12, 6},
        {"Replaced", 0, 4, 12, 6},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(one.status) + " credit " + std::to_string(one.credit) + " replacement " +
                     std::to_string(one.replacement));
        auto product_id = insert(product("Milk", 10));
        auto id = record(entry(product_id, 4, 3.0, "pending_return"));
        ASSERT_EQ(error_of(resolve_wastage(db(), id, one.status, one.credit, one.replacement)), "<no error>");
        auto where = " FROM wastage WHERE id = " + std::to_string(id);
        EXPECT_EQ(text("SELECT status" + where), one.status);
        EXPECT_EQ(real("SELECT credit_amount" + where), one.credit);
        EXPECT_EQ(real("SELECT total_loss" + where), one.expected_loss);
        EXPECT_FALSE(is_null("SELECT resolved_at" + where));
        EXPECT_EQ(stock_of(product_id), one.expected_stock);
    }
}

TEST_F(Wastage, ResolvingAgainRestocksAgainAndMovesTheResolutionTime) {
    auto product_id = insert(product("Milk", 10));
    auto id = record(entry(product_id, 4, 3.0, "pending_return"));
    ASSERT_FALSE(resolve_wastage(db(), id, "replaced", 0, 4).is_error());
    sql("UPDATE wastage SET resolved_at = '2000-01-01 00:00:00'");
    ASSERT_FALSE(resolve_wastage(db(), id, "replaced", 0, 4).is_error());
    EXPECT_EQ(stock_of(product_id), 14);
    EXPECT_NE(text("SELECT resolved_at FROM wastage"), "2000-01-01 00:00:00");
    // A written-off entry may be resolved as well; the loss comes from the stored price.
    ASSERT_FALSE(resolve_wastage(db(), id, "credit_note", 2, 0).is_error());
    // The loss is recomputed from qty and the stored price: 4 × 3.0 - 2 = 10; the 0 left by the
    // replacements is not kept.
    EXPECT_EQ(real("SELECT total_loss FROM wastage"), 10);
}

TEST_F(Wastage, ResolvingAnUnknownEntryChangesNothing) {
    auto product_id = insert(product("Milk", 10));
    EXPECT_EQ(error_of(resolve_wastage(db(), 7, "replaced", 0, 4)), "Query returned no rows");
    EXPECT_EQ(stock_of(product_id), 10);
}

TEST_F(Wastage, AnUnreadablePriceCountsAsZero) {
    auto product_id = insert(product("Milk", 10));
    auto id = record(entry(product_id, 4, 3.0, "pending_return"));
    // The text 'three' is read as a price of 0, so the loss is 4 × 0 - 5.
    sql("UPDATE wastage SET purchase_price_each = 'three'");
    ASSERT_FALSE(resolve_wastage(db(), id, "credit_note", 5, 0).is_error());
    EXPECT_EQ(real("SELECT total_loss FROM wastage"), -5);
}

// The 5 taken when the entry was recorded stays taken after the delete (12 - 5 = 7), and deleting
// an id that matches no row is still no error.
TEST_F(Wastage, DeletingGivesNoStockBackAndAnUnknownIdIsNoError) {
    auto product_id = insert(product("Milk", 12));
    auto id = record(entry(product_id, 5, 2.5, "write_off"));
    EXPECT_EQ(error_of(delete_wastage(db(), id)), "<no error>");
    EXPECT_EQ(error_of(delete_wastage(db(), id + 10)), "<no error>");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM wastage"), 0);
    EXPECT_EQ(stock_of(product_id), 7);
}

TEST_F(Wastage, ListComesHighestIdFirstWithUnsetTextsAsNull) {
    sign_in();
    EXPECT_EQ(call(*app, "get_wastage_list"), "ok []");
    auto product_id = insert(product("Milk", 12));
    auto first = entry(product_id, 1, 2, "write_off");
    first.notes = "torn";
    first.supplier_name = "Dairy Co";
    record(first);
    record(entry(product_id, 2, 2, "pending_return"));
    auto listed = get_wastage_list(db());
    ASSERT_FALSE(listed.is_error()) << error_of(listed);
    ASSERT_EQ(listed.value().size(), 2u);
    const auto& newest = listed.value()[0];
    EXPECT_EQ(newest.id, 2);
    EXPECT_EQ(newest.notes, std::nullopt);
    EXPECT_EQ(newest.supplier_name, std::nullopt);
    EXPECT_EQ(newest.resolved_at, std::nullopt);
    EXPECT_EQ(listed.value()[1].notes, "torn");
    EXPECT_EQ(listed.value()[1].supplier_name, "Dairy Co");

    // A qty that cannot be read as a number makes the whole listing fail, whereas a price that
    // cannot be read during resolution counts as 0.
    sql("UPDATE wastage SET qty = 'two' WHERE id = 1");
    EXPECT_EQ(error_of(get_wastage_list(db())), "Invalid column type Text at index: 3, name: qty");
}

TEST_F(Wastage, SummaryOfAnEmptyTableIsAllZero) {
    sign_in();
    EXPECT_EQ(call(*app, "get_wastage_summary"),
              R"(ok {"total_write_off_loss":0.0,"total_pending_value":0.0,"total_credit_balance":0.0,)"
              R"("write_off_this_month":0.0})");
}

// Each total gets its own rows: pending 4 × 3.0 = 12, this month's write-off 2 × 5.0 = 10, last
// month's write-off 1 × 7.0 = 7, last month's pending 1 × 20.0 later written off (20), a
// replacement with loss 0, and a Write_off of 1 that no total counts.
TEST_F(Wastage, SummaryCountsEachStatusInItsOwnTotal) {
    auto product_id = insert(product("Milk", 100));
    auto pending = record(entry(product_id, 4, 3.0, "pending_return"));
    record(entry(product_id, 2, 5.0, "write_off"));  // this month: 10
    auto old = record(entry(product_id, 1, 7.0, "write_off"));
    auto old_resolved = record(entry(product_id, 1, 20.0, "pending_return"));
    sql("UPDATE wastage SET created_at = datetime('now', 'start of month', '-1 second') WHERE id IN (" +
        std::to_string(old) + "," + std::to_string(old_resolved) + ")");
    ASSERT_FALSE(resolve_wastage(db(), old_resolved, "write_off", 0, 0).is_error());
    auto replaced = record(entry(product_id, 3, 1.0, "pending_return"));
    ASSERT_FALSE(resolve_wastage(db(), replaced, "replaced", 0, 3).is_error());
    record(entry(product_id, 1, 1.0, "Write_off"));

    auto before = get_wastage_summary(db()).value();
    // Write-off loss 10 + 7 + 20 = 37, pending 12, no credit, and only 10 this month: the entry
    // resolved now but created last month is left out, so the month follows created_at.
    EXPECT_EQ(before, (WastageSummary{37, 12, 0, 10}));

    ASSERT_FALSE(resolve_wastage(db(), pending, "credit_note", 50, 0).is_error());
    auto after = get_wastage_summary(db()).value();
    EXPECT_EQ(after, (WastageSummary{37, 0, 50, 10}));  // its loss of -38 counts nowhere
}

// With strftime raising an error, this month's write-off total comes back 0 while the all-time
// loss still reads 10, and the summary as a whole is no error.
TEST_F(Wastage, AFailingTotalFallsBackToZeroAlone) {
    auto product_id = insert(product("Milk", 100));
    record(entry(product_id, 2, 5.0, "write_off"));
    {
        // The connection is held only inside the braces, so it is free again before
        // get_wastage_summary asks for it; the failing function stays registered on it.
        auto conn = db().lock().release_value();
        sqlite3_create_function_v2(
            conn->raw(), "strftime", -1, SQLITE_UTF8, nullptr,
            [](sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_error(context, "clock broken", -1); },
            nullptr, nullptr, nullptr);
    }
    auto summary = get_wastage_summary(db());
    ASSERT_FALSE(summary.is_error()) << error_of(summary);
    EXPECT_EQ(summary.value(), (WastageSummary{10, 0, 0, 0}));
}
