#pragma once

namespace qorvane::testing {

// The first layout of the program's database: the main tables without any
// column that later versions added, as an early file or backup holds them.
inline constexpr const char* first_layout_tables = R"SQL(
CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, unit TEXT NOT NULL DEFAULT 'pcs',
    purchase_price REAL NOT NULL DEFAULT 0, sale_price REAL NOT NULL DEFAULT 0, stock_qty REAL NOT NULL DEFAULT 0,
    low_stock_alert REAL NOT NULL DEFAULT 5, category TEXT, expiry_date TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE invoices (id INTEGER PRIMARY KEY AUTOINCREMENT, invoice_number TEXT NOT NULL, date TEXT NOT NULL,
    from_name TEXT, from_address TEXT, from_contact TEXT, to_name TEXT, to_address TEXT, to_contact TEXT,
    tax_rate REAL DEFAULT 0, discount_raw TEXT, notes TEXT, subtotal REAL DEFAULT 0, tax_amount REAL DEFAULT 0,
    discount_amount REAL DEFAULT 0, grand_total REAL DEFAULT 0, created_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE invoice_items (id INTEGER PRIMARY KEY AUTOINCREMENT, invoice_id INTEGER NOT NULL, product_id INTEGER,
    description TEXT NOT NULL, unit TEXT, qty REAL NOT NULL DEFAULT 0, unit_price REAL NOT NULL DEFAULT 0,
    FOREIGN KEY (invoice_id) REFERENCES invoices(id));
CREATE TABLE shop_settings (id INTEGER PRIMARY KEY CHECK (id = 1), shop_name TEXT NOT NULL DEFAULT '',
    shop_address TEXT NOT NULL DEFAULT '', shop_phone TEXT NOT NULL DEFAULT '', shop_email TEXT NOT NULL DEFAULT '');
)SQL";

}  // namespace qorvane::testing
