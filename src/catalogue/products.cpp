#include "catalogue/products.h"

#include <string>
#include <unordered_map>

#include "catalogue/expiry.h"
#include "core/rows.h"
#include "core/stock.h"
#include "records/settings.h"

namespace qorvane {

namespace {

#define QORVANE_PRODUCT_COLUMNS                                                 \
    "SELECT " QORVANE_PRODUCT_FIELD_COLUMNS ", p.vendor_id, v.company " \
    "FROM products p LEFT JOIN vendors v ON v.id = p.vendor_id "

constexpr const char* products_for_sale_sql =
    QORVANE_PRODUCT_COLUMNS "WHERE p.stock_qty > 0 AND " QORVANE_PRODUCT_NOT_EXPIRED " ORDER BY p.name ASC";
constexpr const char* all_products_sql = QORVANE_PRODUCT_COLUMNS "WHERE " QORVANE_PRODUCT_NOT_EXPIRED " ORDER BY p.name ASC";
constexpr const char* expired_products_sql =
    "SELECT p.id, p.name, p.unit, p.stock_qty, p.purchase_price, p.stock_qty * p.purchase_price AS total_value, "
    "p.expiry_date, NULL AS vendor_name, p.category FROM products p "
    "WHERE " QORVANE_PRODUCT_EXPIRED " AND p.stock_qty > 0 ORDER BY p.expiry_date ASC";

ErrorOr<Product> read_product(const Statement& row) {
    auto product = TRY(read_product_fields(row));
    product.vendor_id = TRY(row.optional_integer(10));
    product.vendor_company = TRY(row.optional_text(11));
    return product;
}

ErrorOr<ExpiredProduct> read_expired_product(const Statement& row) {
    ExpiredProduct product;
    product.id = TRY(row.integer(0));
    product.name = TRY(row.text(1));
    product.unit = TRY(row.text(2));
    product.stock_qty = TRY(row.real(3));
    product.purchase_price = TRY(row.real(4));
    product.total_value = TRY(row.real(5));
    product.expiry_date = TRY(row.text(6));
    product.vendor_name = TRY(row.optional_text(7));
    product.category = TRY(row.optional_text(8));
    return product;
}

CommandResult<json::JsonText> list_products(DbState& db, const char* sql) {
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(*conn, sql));
    return write_all_rows(statement, read_product);
}

// The stock a product form or an import row stores: never below 0, and kept
// to the stock rule like every other writer of stock_qty.
double clamped_stock(double stock_qty) {
    double stock = round_stock(stock_qty);
    return stock < 0 ? 0 : stock;
}

// Binds the nine stored fields of a product as parameters 1 to 9.
void bind_product_fields(Statement& statement, const Product& product) {
    statement.bind(1, product.name)
        .bind(2, product.unit)
        .bind(3, product.purchase_price)
        .bind(4, product.sale_price)
        .bind(5, clamped_stock(product.stock_qty))
        .bind(6, product.low_stock_alert)
        .bind(7, product.category)
        .bind(8, product.expiry_date)
        .bind(9, product.vendor_id);
}

// A restocked product may be warned about and re-ordered again. Failures here
// are dropped: the product itself is already stored.
void rearm_alert_markers(Connection& connection, std::int64_t product_id, double stock_qty) {
    // A fixed limit, not a setting: a stock of exactly 3 does not re-arm, 3.5 does.
    constexpr double stock_alert_rearm_above = 3.0;
    if (stock_qty > stock_alert_rearm_above) {
        if (auto statement = Statement::prepare(connection,
                                                "UPDATE products SET last_stock_alert_threshold = ?2 WHERE id = ?1"))
            (void)statement->bind(1, product_id).bind(2, no_alert_sent_marker).run();
    }
    // Purchase orders are due at or below the configured vendor-order threshold
    // (its default when the setting cannot be read); above it the next order may go out.
    constexpr const char* vendor_sql =
        "UPDATE products SET last_vendor_order_threshold = ?2 WHERE id = ?1 AND stock_qty > "
        "COALESCE((SELECT vendor_auto_order_threshold FROM shop_settings WHERE id = 1 "
        "AND typeof(vendor_auto_order_threshold) = 'integer'), ?3)";
    if (auto statement = Statement::prepare(connection, vendor_sql))
        (void)statement->bind(1, product_id)
            .bind(2, no_alert_sent_marker)
            .bind(3, settings_defaults::vendor_auto_order_threshold)
            .run();
}

// The import's name match: the NOCASE collation folds the 26 ASCII letters only.
std::string nocase_key(std::string_view name) {
    std::string key(name);
    for (char& letter : key)
        if (letter >= 'A' && letter <= 'Z')
            letter = static_cast<char>(letter - 'A' + 'a');
    return key;
}

// Product ids by name as the import matches them, the first (lowest) id for
// names that match several products, as a scan of the table meets them. One
// scan up front keeps the import from scanning the table once per entry.
ErrorOr<std::unordered_map<std::string, std::int64_t>> product_ids_by_name(Connection& connection) {
    auto statement = TRY(Statement::prepare(connection, "SELECT id, name FROM products ORDER BY id"));
    std::unordered_map<std::string, std::int64_t> ids;
    while (TRY(statement.step())) {
        auto name = statement.text(1);
        auto id = statement.integer(0);
        if (!name.is_error() && !id.is_error())  // a name that is no text matches no text
            ids.emplace(nocase_key(name.value()), id.value());
    }
    return ids;
}

}  // namespace

ErrorOr<Product> read_product_fields(const Statement& row) {
    Product product;
    product.id = TRY(row.optional_integer(0));
    product.name = TRY(row.text(1));
    product.unit = TRY(row.text(2));
    product.purchase_price = TRY(row.real(3));
    product.sale_price = TRY(row.real(4));
    product.stock_qty = TRY(row.real(5));
    product.low_stock_alert = TRY(row.real(6));
    product.category = TRY(row.optional_text(7));
    product.expiry_date = TRY(row.optional_text(8));
    product.created_at = TRY(row.optional_text(9));
    return product;
}

CommandResult<json::JsonText> get_products(DbState& db) { return list_products(db, products_for_sale_sql); }

CommandResult<json::JsonText> get_all_products(DbState& db) { return list_products(db, all_products_sql); }

CommandResult<std::vector<ExpiredProduct>> get_expired_products(DbState& db) {
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(*conn, expired_products_sql));
    return read_all_rows<ExpiredProduct>(statement, read_expired_product);
}

CommandResult<bool> is_product_expired(DbState& db, std::int64_t product_id) {
    auto conn = TRY(db.lock());
    // A failing query answers its error instead of calling the product fresh.
    return TRY(count_expired_by_id(*conn, product_id)) > 0;
}

CommandResult<std::int64_t> add_product(DbState& db, const Product& product) {
    constexpr const char* sql =
        "INSERT INTO products (name, unit, purchase_price, sale_price, stock_qty, low_stock_alert, category, "
        "expiry_date, vendor_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(*conn, sql));
    bind_product_fields(statement, product);
    TRY(statement.run());
    return conn->last_insert_rowid();
}

CommandResult<void> update_product(DbState& db, const Product& product) {
    constexpr const char* sql =
        "UPDATE products SET name = ?1, unit = ?2, purchase_price = ?3, sale_price = ?4, stock_qty = ?5, "
        "low_stock_alert = ?6, category = ?7, expiry_date = ?8, vendor_id = ?9 WHERE id = ?10";
    auto conn = TRY(db.lock());
    if (!product.id)
        return Error{"Product id missing"};
    auto statement = TRY(Statement::prepare(*conn, sql));
    bind_product_fields(statement, product);
    statement.bind(10, *product.id);
    TRY(statement.run());
    rearm_alert_markers(*conn, *product.id, clamped_stock(product.stock_qty));
    return {};
}

CommandResult<void> delete_product(DbState& db, std::int64_t id) {
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(*conn, "DELETE FROM products WHERE id=?1"));
    return statement.bind(1, id).run();
}

// Stores the entries in one transaction; a failing entry ends the import, and
// the entries before it are committed so they stay stored.
CommandResult<std::int64_t> bulk_import_products(DbState& db, const std::vector<Product>& products) {
    auto conn = TRY(db.lock());
    auto tx = TRY(Transaction::begin(*conn, Transaction::Deferred));
    auto known_ids = TRY(product_ids_by_name(*conn));
    auto update = TRY(Statement::prepare(*conn, "UPDATE products SET unit=?1, sale_price=?2 WHERE id=?3"));
    auto insert = TRY(Statement::prepare(
        *conn,
        "INSERT INTO products (name, unit, purchase_price, sale_price, stock_qty, low_stock_alert) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    std::int64_t stored = 0;
    for (const auto& product : products) {
        auto key = nocase_key(product.name);
        auto known = known_ids.find(key);
        ErrorOr<void> outcome{};
        if (known != known_ids.end()) {
            update.reset();
            outcome = update.bind(1, product.unit).bind(2, product.sale_price).bind(3, known->second).run();
        } else {
            insert.reset();
            outcome = insert.bind(1, product.name)
                          .bind(2, product.unit)
                          .bind(3, product.purchase_price)
                          .bind(4, product.sale_price)
                          .bind(5, clamped_stock(product.stock_qty))
                          .bind(6, product.low_stock_alert)
                          .run();
            if (!outcome.is_error())
                known_ids.emplace(std::move(key), conn->last_insert_rowid());
        }
        if (outcome.is_error()) {
            (void)tx.commit();
            return outcome.release_error();
        }
        ++stored;
    }
    TRY(tx.commit());
    return stored;
}

}  // namespace qorvane
