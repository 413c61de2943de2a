#include "costs/wastage.h"

#include <optional>

#include "core/rows.h"
#include "core/stock.h"

namespace qorvane {

namespace {

ErrorOr<WastageEntry> read_wastage_entry(const Statement& row) {
    WastageEntry entry;
    entry.id = TRY(row.optional_integer(0));
    entry.product_id = TRY(row.integer(1));
    entry.product_name = TRY(row.text(2));
    entry.qty = TRY(row.real(3));
    entry.purchase_price_each = TRY(row.real(4));
    entry.total_loss = TRY(row.real(5));
    entry.status = TRY(row.text(6));
    entry.notes = TRY(row.optional_text(7));
    entry.supplier_name = TRY(row.optional_text(8));
    entry.credit_amount = TRY(row.real(9));
    entry.resolved_at = TRY(row.optional_text(10));
    entry.created_at = TRY(row.optional_text(11));
    return entry;
}

// Goods written off or set aside for return leave the shelf when recorded;
// statuses are compared exactly, so "Write_off" takes no stock.
bool takes_stock_when_recorded(const std::string& status) {
    return status == "write_off" || status == "pending_return";
}

ErrorOr<std::int64_t> insert_entry(Connection& connection, const WastageEntry& entry) {
    auto statement = TRY(Statement::prepare(
        connection,
        "INSERT INTO wastage (product_id, product_name, qty, purchase_price_each, total_loss, status, notes, "
        "supplier_name, credit_amount) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)"));
    TRY(statement.bind(1, entry.product_id)
            .bind(2, entry.product_name)
            .bind(3, entry.qty)
            .bind(4, entry.purchase_price_each)
            .bind(5, entry.qty * entry.purchase_price_each)
            .bind(6, entry.status)
            .bind(7, entry.notes)
            .bind(8, entry.supplier_name)
            .bind(9, entry.credit_amount)
            .run());
    return connection.last_insert_rowid();
}

// Both stock changes keep the stock rule (core/stock.h), so writing off a stock
// in decimal steps reaches exactly 0 and a restock of 0.1 adds exactly 0.1.
ErrorOr<void> lower_stock(Connection& connection, std::int64_t product_id, double qty) {
    auto statement = TRY(Statement::prepare(
        connection, "UPDATE products SET stock_qty = MAX(0, round_stock(stock_qty - ?1)) WHERE id = ?2"));
    return statement.bind(1, qty).bind(2, product_id).run();
}

ErrorOr<void> raise_stock(Connection& connection, std::int64_t product_id, double qty) {
    auto statement =
        TRY(Statement::prepare(connection, "UPDATE products SET stock_qty = round_stock(stock_qty + ?1) WHERE id = ?2"));
    return statement.bind(1, qty).bind(2, product_id).run();
}

struct WastedGoods {
    std::int64_t product_id = 0;
    double qty = 0;
};

ErrorOr<WastedGoods> read_wasted_goods(Connection& connection, std::int64_t wastage_id) {
    auto statement = TRY(Statement::prepare(connection, "SELECT product_id, qty FROM wastage WHERE id = ?1"));
    TRY(statement.bind(1, wastage_id).first_row());
    WastedGoods goods;
    goods.product_id = TRY(statement.integer(0));
    goods.qty = TRY(statement.real(1));
    return goods;
}

// The first column of the statement's one row as a number; any failure (preparing,
// running, no row, a value of another kind) counts as 0.
double real_or_zero(Connection& connection, const char* sql, std::optional<std::int64_t> id = std::nullopt) {
    auto statement = Statement::prepare(connection, sql);
    if (statement.is_error())
        return 0;
    if (id)
        statement->bind(1, *id);
    if (statement->first_row().is_error())
        return 0;
    auto value = statement->real(0);
    return value.is_error() ? 0 : value.value();
}

double loss_after_resolution(const std::string& new_status, double value, double credit_amount) {
    if (new_status == "credit_note")
        return value - credit_amount;  // a credit above the value leaves a negative loss
    if (new_status == "replaced")
        return 0;
    return value;
}

}  // namespace

CommandResult<std::vector<WastageEntry>> get_wastage_list(DbState& db) {
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(
        *conn, "SELECT id, product_id, product_name, qty, purchase_price_each, total_loss, status, notes, "
               "supplier_name, credit_amount, resolved_at, created_at FROM wastage ORDER BY id DESC"));
    return read_all_rows<WastageEntry>(statement, read_wastage_entry);
}

// The entry and its stock change commit together: a failing stock statement
// leaves neither, instead of an entry whose goods never left the stock.
CommandResult<std::int64_t> add_wastage(DbState& db, const WastageEntry& entry) {
    auto conn = TRY(db.lock());
    auto tx = TRY(Transaction::begin(*conn, Transaction::Deferred));
    auto id = TRY(insert_entry(*conn, entry));
    if (takes_stock_when_recorded(entry.status))
        TRY(lower_stock(*conn, entry.product_id, entry.qty));
    TRY(tx.commit());
    return id;
}

// No guard on the entry's current status: an entry may be resolved again, and
// every resolution to "replaced" with a quantity restocks again.
CommandResult<void> resolve_wastage(DbState& db, std::int64_t wastage_id, const std::string& new_status,
                                    double credit_amount, double replacement_qty) {
    auto conn = TRY(db.lock());
    auto goods = TRY(read_wasted_goods(*conn, wastage_id));
    double price = real_or_zero(*conn, "SELECT purchase_price_each FROM wastage WHERE id = ?1", wastage_id);
    double loss = loss_after_resolution(new_status, goods.qty * price, credit_amount);

    auto tx = TRY(Transaction::begin(*conn, Transaction::Deferred));
    auto update = TRY(Statement::prepare(
        *conn,
        "UPDATE wastage SET status=?1, credit_amount=?2, total_loss=?3, resolved_at=datetime('now') WHERE id=?4"));
    TRY(update.bind(1, new_status).bind(2, credit_amount).bind(3, loss).bind(4, wastage_id).run());
    if (new_status == "replaced" && replacement_qty > 0)
        TRY(raise_stock(*conn, goods.product_id, replacement_qty));
    return tx.commit();
}

CommandResult<void> delete_wastage(DbState& db, std::int64_t id) {
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(*conn, "DELETE FROM wastage WHERE id = ?1"));
    return statement.bind(1, id).run();
}

// Each total falls back to 0 on its own; a failing one never hides the others.
CommandResult<WastageSummary> get_wastage_summary(DbState& db) {
    auto conn = TRY(db.lock());
    WastageSummary summary;
    summary.total_write_off_loss =
        real_or_zero(*conn, "SELECT COALESCE(SUM(total_loss), 0) FROM wastage WHERE status = 'write_off'");
    summary.total_pending_value = real_or_zero(
        *conn, "SELECT COALESCE(SUM(qty * purchase_price_each), 0) FROM wastage WHERE status = 'pending_return'");
    summary.total_credit_balance =
        real_or_zero(*conn, "SELECT COALESCE(SUM(credit_amount), 0) FROM wastage WHERE status = 'credit_note'");
    summary.write_off_this_month =
        real_or_zero(*conn, "SELECT COALESCE(SUM(total_loss), 0) FROM wastage WHERE status = 'write_off' "
                            "AND strftime('%Y-%m', created_at) = strftime('%Y-%m', 'now')");
    return summary;
}

}  // namespace qorvane
