/*
 * Stores vendors in the vendors table and links them to products through products.vendor_id. Each
 * public function locks the shared connection with db.lock() for its whole run, prepares one or
 * more statements, binds values as parameters and either runs them or maps each result row through
 * read_vendor or read_vendor_product with read_all_rows. The column order of every SELECT must
 * match the indexes those readers use. add_vendor and update_vendor share bind_vendor_fields, so
 * parameters 1 to 6 mean the same fields in both statements.
 */
#include "catalogue/vendors.h"

#include <string>

#include "core/rows.h"
#include "catalogue/text_rules.h"

namespace qorvane {

namespace {

// Columns follow the SELECT of get_vendors; index 8 is the COUNT over the LEFT JOIN, so a vendor
// without products reads 0.
ErrorOr<Vendor> read_vendor(const Statement& row) {
    Vendor vendor;
    vendor.id = TRY(row.optional_integer(0));
    vendor.name = TRY(row.text(1));
    vendor.company = TRY(row.text(2));
    vendor.phone = TRY(row.optional_text(3));
    vendor.email = TRY(row.optional_text(4));
    vendor.address = TRY(row.optional_text(5));
    vendor.min_purchase_amount = TRY(row.real(6));
    vendor.created_at = TRY(row.optional_text(7));
    vendor.product_count = TRY(row.integer(8));
    return vendor;
}

// Indexes follow the column list in get_vendor_products; changing one means changing the other.
ErrorOr<VendorProduct> read_vendor_product(const Statement& row) {
    VendorProduct product;
    product.id = TRY(row.integer(0));
    product.name = TRY(row.text(1));
    product.unit = TRY(row.text(2));
    product.stock_qty = TRY(row.real(3));
    product.sale_price = TRY(row.real(4));
    return product;
}

// Binds the six stored fields of a vendor as parameters 1 to 6.
void bind_vendor_fields(Statement& statement, const Vendor& vendor) {
    statement.bind(1, vendor.name)
        .bind(2, vendor.company)
        .bind(3, vendor.phone)
        .bind(4, vendor.email)
        .bind(5, vendor.address)
        .bind(6, vendor.min_purchase_amount);
}

// "?,?,?" for three ids; the ids themselves are bound, never written into SQL.
std::string placeholders(std::size_t count) {
    // For a count of 3 the loop writes "?" and then ",?" twice, giving "?,?,?".
    std::string list;
    for (std::size_t index = 0; index < count; ++index)
        list += index == 0 ? "?" : ",?";
    return list;
}

// Binds the vendor id, then every product id in order.
ErrorOr<void> run_with_vendor_and_ids(Connection& connection, const std::string& sql, std::int64_t vendor_id,
                                      const std::vector<std::int64_t>& product_ids) {
    auto statement = TRY(Statement::prepare(connection, sql));
    // Plain "?" parameters are numbered left to right, so each SQL text passed here must have the
    // vendor id placeholder before the id list.
    statement.bind(1, vendor_id);
    int index = 2;
    for (auto product_id : product_ids)
        statement.bind(index++, product_id);
    return statement.run();
}

}  // namespace

CommandResult<std::vector<Vendor>> get_vendors(DbState& db) {
    constexpr const char* sql =
        "SELECT v.id, v.name, v.company, v.phone, v.email, v.address, v.min_purchase_amount, v.created_at, "
        "COUNT(p.id) AS product_count FROM vendors v LEFT JOIN products p ON p.vendor_id = v.id "
        "GROUP BY v.id ORDER BY v.name ASC";
    // The lock lives until the function returns; the statement is a later local, so it is
    // destroyed first, still under the lock.
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(*conn, sql));
    return read_all_rows<Vendor>(statement, read_vendor);
}

CommandResult<std::int64_t> add_vendor(DbState& db, const Vendor& vendor) {
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(
        *conn, "INSERT INTO vendors (name, company, phone, email, address, min_purchase_amount) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    bind_vendor_fields(statement, vendor);
    TRY(statement.run());
    // The new row id is read while the lock is still held, so no other insert through this
    // connection can come in between.
    return conn->last_insert_rowid();
}

CommandResult<void> update_vendor(DbState& db, const Vendor& vendor) {
    auto conn = TRY(db.lock());
    // A vendor without an id is refused before any statement is prepared.
    if (!vendor.id)
        return Error{"Vendor id missing"};
    auto statement = TRY(Statement::prepare(
        *conn, "UPDATE vendors SET name = ?1, company = ?2, phone = ?3, email = ?4, address = ?5, "
               "min_purchase_amount = ?6 WHERE id = ?7"));
    bind_vendor_fields(statement, vendor);
    return statement.bind(7, *vendor.id).run();
}

CommandResult<void> delete_vendor(DbState& db, std::int64_t id) {
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(*conn, "DELETE FROM vendors WHERE id=?1"));
    return statement.bind(1, id).run();
}

CommandResult<std::vector<VendorProduct>> get_vendor_products(DbState& db, std::int64_t vendor_id) {
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(
        *conn, "SELECT id, name, unit, stock_qty, sale_price FROM products WHERE vendor_id = ?1 ORDER BY name ASC"));
    statement.bind(1, vendor_id);
    return read_all_rows<VendorProduct>(statement, read_vendor_product);
}

// Unlinking and linking share one transaction, so a failure leaves the old
// links in place instead of a vendor stripped of its products.
CommandResult<void> set_vendor_products(DbState& db, std::int64_t vendor_id, const std::vector<std::int64_t>& product_ids) {
    auto conn = TRY(db.lock());
    // An empty list unlinks every product of the vendor in a single statement, which needs no
    // transaction and no placeholder list.
    if (product_ids.empty()) {
        auto unlink_all = TRY(Statement::prepare(*conn, "UPDATE products SET vendor_id = NULL WHERE vendor_id = ?1"));
        return unlink_all.bind(1, vendor_id).run();
    }
    auto list = placeholders(product_ids.size());
    auto tx = TRY(Transaction::begin(*conn, Transaction::Deferred));
    // First drops only the vendor's products missing from the list, then claims every listed
    // product, taking it from any other vendor. Example: vendor 4 holds 1 and 2, list {2,3}:
    // product 1 loses its vendor, 2 and 3 end with vendor 4.
    TRY(run_with_vendor_and_ids(*conn, "UPDATE products SET vendor_id = NULL WHERE vendor_id = ? AND id NOT IN (" + list + ")",
                                vendor_id, product_ids));
    TRY(run_with_vendor_and_ids(*conn, "UPDATE products SET vendor_id = ? WHERE id IN (" + list + ")", vendor_id,
                                product_ids));
    return tx.commit();
}

CommandResult<VendorStats> get_vendor_stats(DbState& db) {
    auto conn = TRY(db.lock());
    VendorStats stats;
    auto total = TRY(Statement::prepare(*conn, "SELECT COUNT(*) FROM vendors"));
    // COUNT(*) without GROUP BY always yields exactly one row.
    TRY(total.first_row());
    stats.total_vendors = TRY(total.integer(0));

    // Grouping walks the vendors by ascending id, so of several vendors with the
    // top count the lowest id stays the largest supplier.
    auto per_vendor = TRY(Statement::prepare(
        *conn, "SELECT v.id, v.name, v.company, COUNT(p.id) FROM vendors v "
               "LEFT JOIN products p ON p.vendor_id = v.id GROUP BY v.id ORDER BY v.id"));
    while (TRY(per_vendor.step())) {
        auto name = TRY(per_vendor.text(1));
        auto company = TRY(per_vendor.text(2));
        auto count = TRY(per_vendor.integer(3));
        // The comparison is strict, so a later vendor with an equal count does not replace the
        // current largest supplier.
        if (count > stats.largest_supplier_count) {
            // The company is shown when it has text; a company that is empty or only white space
            // falls back to the vendor's name.
            stats.largest_supplier_name = is_blank(company) ? name : company;
            stats.largest_supplier_count = count;
        }
        // Vendors with no linked products are counted in neither total.
        if (count == 1)
            ++stats.single_product_vendors;
        else if (count > 1)
            ++stats.multi_product_vendors;
    }
    return stats;
}

}  // namespace qorvane
