#pragma once

#include <cstdint>
#include <vector>

#include "core/states.h"
#include "platform/result.h"
#include "records/json_writer.h"
#include "records/product.h"

namespace qorvane {

// The ten stored fields of a product from a row's columns 0 to 9, in the table's
// order from id to created_at; the vendor stays empty. The columns, of the
// product table aliased "p", are QORVANE_PRODUCT_FIELD_COLUMNS.
#define QORVANE_PRODUCT_FIELD_COLUMNS \
    "p.id, p.name, p.unit, p.purchase_price, p.sale_price, p.stock_qty, p.low_stock_alert, p.category, p.expiry_date, p.created_at"
ErrorOr<Product> read_product_fields(const Statement& row);

// Products for sale now: stock above 0 and not expired, by name (byte order),
// as the JSON array of Product records the page receives.
CommandResult<json::JsonText> get_products(DbState& db);
// The catalogue: every product that is not expired, by name (byte order), as
// the JSON array of Product records.
CommandResult<json::JsonText> get_all_products(DbState& db);
// Expired products that still have stock, earliest expiry first.
CommandResult<std::vector<ExpiredProduct>> get_expired_products(DbState& db);
// Whether the product is expired; an unknown id is not.
CommandResult<bool> is_product_expired(DbState& db, std::int64_t product_id);

// Stores a new product (a negative stock as 0) and answers its id.
CommandResult<std::int64_t> add_product(DbState& db, const Product& product);
// Stores the record over the product with its id; a stock above 3 re-arms the
// low-stock warnings, and a stock above the vendor-order threshold re-arms the
// purchase orders.
CommandResult<void> update_product(DbState& db, const Product& product);
CommandResult<void> delete_product(DbState& db, std::int64_t id);
// Updates unit and sale price of the products it knows by name (ASCII letters in
// any case) and inserts the others; answers how many entries were stored. A
// failing entry stops the import; the entries before it stay stored.
CommandResult<std::int64_t> bulk_import_products(DbState& db,
                                                 const std::vector<Product>& products);

}  // namespace qorvane
