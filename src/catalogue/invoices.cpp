/*
 * Saves, lists, reads and deletes invoices, each under the database lock. save_invoice runs the
 * quantity, expiry and stock checks, then in one transaction inserts the header and each line.
 * Each line takes its stock through a guarded decrement that fails the whole save if stock ran
 * short. Reads map rows into InvoiceSummary, InvoiceDetail and InvoiceItemInput, reading some
 * columns of older rows as 0. delete_invoice removes the lines, then the header, in one
 * transaction.
 */
#include "catalogue/invoices.h"

#include "catalogue/expiry.h"
#include "core/rows.h"
#include "core/stock.h"
#include "catalogue/text_rules.h"

namespace qorvane {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A sale only ever takes stock: a product-linked line of zero or fewer would
// store a sale of nothing or give stock back through the decrement. Free-text
// lines touch no stock and are stored as sent.
ErrorOr<void> check_quantities(const std::vector<InvoiceItemInput>& items) {
    for (const auto& item : items)
        if (item.product_id && !(item.qty > 0))
            return Error{"Quantity for " + quoted(item.description) + " must be greater than 0."};
    return {};
}

// Every product-linked line, in line order, before any stock is looked at. A
// failing query answers its error: a product is never sold on a guess.
ErrorOr<void> check_expiry(Connection& connection, const std::vector<InvoiceItemInput>& items) {
    // Prepared once and rerun for each line.
    auto expired = TRY(ExpiredCount::prepare(connection));
    for (const auto& item : items) {
        if (!item.product_id)
            continue;
        // Only the first expired product, in line order, is named in the error.
        if (TRY(expired.of(*item.product_id)) > 0)
            return Error{quoted(item.description) +
                         " is expired and cannot be sold. Please remove it from the invoice and record it in "
                         "Wastage Management."};
    }
    return {};
}

// Each line alone against the stored stock, by the stock rule (core/stock.h),
// so the last 0.1 of a stock sold in steps of 0.1 is never refused; what two
// lines of one product take together is caught by the guarded decrement.
ErrorOr<void> check_stock(Connection& connection, const std::vector<InvoiceItemInput>& items) {
    auto stock_of = TRY(Statement::prepare(connection, "SELECT stock_qty FROM products WHERE id = ?1"));
    for (const auto& item : items) {
        if (!item.product_id)
            continue;
        stock_of.reset();
        stock_of.bind(1, *item.product_id);
        auto found = stock_of.first_row();
        // A missing product row and an unreadable stock_qty both end up as the same "Product not
        // found" error.
        auto stock = found.is_error() ? ErrorOr<double>(found.release_error()) : stock_of.real(0);
        if (stock.is_error())
            return Error{"Product not found for item: " + item.description};
        // For example, a stock of 5 with a line of 6 leaves a rounded remainder of -1 and is
        // refused before any write.
        if (round_stock(stock.value() - item.qty) < 0)
            return Error{"Not enough stock for " + quoted(item.description) + ". Available: " +
                         plain_number(stock.value()) + ", Requested: " + plain_number(item.qty) + "."};
    }
    return {};
}

ErrorOr<std::int64_t> insert_invoice(Connection& connection, const InvoiceInput& invoice) {
    constexpr const char* sql =
        "INSERT INTO invoices (invoice_number, date, from_name, from_address, from_contact, to_name, to_address, "
        "to_contact, tax_rate, discount_raw, notes, subtotal, tax_amount, discount_amount, courier_cost, grand_total) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
    auto statement = TRY(Statement::prepare(connection, sql));
    statement.bind(1, invoice.invoice_number)
        .bind(2, invoice.date)
        .bind(3, invoice.from_name)
        .bind(4, invoice.from_address)
        .bind(5, invoice.from_contact)
        .bind(6, invoice.to_name)
        .bind(7, invoice.to_address)
        .bind(8, invoice.to_contact)
        .bind(9, invoice.tax_rate)
        .bind(10, invoice.discount_raw)
        .bind(11, invoice.notes)
        .bind(12, invoice.subtotal)
        .bind(13, invoice.tax_amount)
        .bind(14, invoice.discount_amount)
        .bind(15, invoice.courier_cost)
        .bind(16, invoice.grand_total);
    TRY(statement.run());
    // The rowid of the header just inserted on this connection becomes the invoice_id of every
    // line.
    return connection.last_insert_rowid();
}

// Writes the lines in order; each product-linked line keeps the product's
// purchase price of this moment and takes its quantity from the stock, but only
// while enough is left; the new stock follows the stock rule.
ErrorOr<void> insert_lines(Connection& connection, std::int64_t invoice_id, const std::vector<InvoiceItemInput>& items) {
    auto purchase_price_of = TRY(Statement::prepare(connection, "SELECT purchase_price FROM products WHERE id = ?1"));
    auto insert_line = TRY(Statement::prepare(
        connection,
        "INSERT INTO invoice_items (invoice_id, product_id, description, unit, qty, unit_price, "
        "purchase_price_at_sale) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    // The WHERE clause makes the update touch no row when the rounded remainder would go negative:
    // with a stock of 5 and two lines of 3, the first leaves 2 and the second changes nothing.
    auto take_stock = TRY(Statement::prepare(
        connection, "UPDATE products SET stock_qty = round_stock(stock_qty - ?1) "
                    "WHERE id = ?2 AND round_stock(stock_qty - ?1) >= 0"));
    for (const auto& item : items) {
        // The sent price is the fallback, used for free-text lines and whenever the product's
        // stored price cannot be read.
        double purchase_price = item.purchase_price_at_sale;
        if (item.product_id) {
            purchase_price_of.reset();
            purchase_price_of.bind(1, *item.product_id);
            // A failed lookup keeps the sent price instead of failing the save.
            if (!purchase_price_of.first_row().is_error())
                if (auto stored = purchase_price_of.real(0))
                    purchase_price = stored.value();
        }
        insert_line.reset();
        insert_line.bind(1, invoice_id)
            .bind(2, item.product_id)
            .bind(3, item.description)
            .bind(4, item.unit)
            .bind(5, item.qty)
            .bind(6, item.unit_price)
            .bind(7, purchase_price);
        TRY(insert_line.run());
        if (!item.product_id)
            continue;
        take_stock.reset();
        TRY(take_stock.bind(1, item.qty).bind(2, *item.product_id).run());
        // changes() counts the rows the last statement changed, so zero means the guard refused.
        // Returning here leaves the transaction uncommitted, and the header and earlier decrements
        // are rolled back with it.
        if (connection.changes() == 0)
            return Error{"Stock for " + quoted(item.description) +
                         " changed and is no longer sufficient. Please review and try again."};
    }
    return {};
}

ErrorOr<InvoiceSummary> read_invoice_summary(const Statement& row) {
    InvoiceSummary summary;
    // Column indices follow the SELECT in get_invoices.
    summary.id = TRY(row.integer(0));
    summary.invoice_number = TRY(row.text(1));
    summary.date = TRY(row.text(2));
    summary.to_name = TRY(row.text_or_empty(3));
    summary.grand_total = TRY(row.real(4));
    // Read as required text, so a NULL here fails the whole listing.
    summary.created_at = TRY(row.text(5));
    return summary;
}

// Columns that older rows may hold as NULL or text read as 0.
double real_or_zero(const Statement& row, int column) {
    auto value = row.real(column);
    return value.is_error() ? 0 : value.value();
}

ErrorOr<InvoiceDetail> read_invoice_row(Connection& connection, std::int64_t id) {
    constexpr const char* sql =
        "SELECT id, invoice_number, date, from_name, from_address, from_contact, to_name, to_address, to_contact, "
        "tax_rate, discount_raw, notes, subtotal, tax_amount, discount_amount, grand_total, created_at, courier_cost "
        "FROM invoices WHERE id = ?1";
    auto row = TRY(Statement::prepare(connection, sql));
    row.bind(1, id);
    TRY(row.first_row());
    InvoiceDetail invoice;
    invoice.id = TRY(row.integer(0));
    invoice.invoice_number = TRY(row.text(1));
    invoice.date = TRY(row.text(2));
    invoice.from_name = TRY(row.text_or_empty(3));
    invoice.from_address = TRY(row.text_or_empty(4));
    invoice.from_contact = TRY(row.text_or_empty(5));
    invoice.to_name = TRY(row.text_or_empty(6));
    invoice.to_address = TRY(row.text_or_empty(7));
    invoice.to_contact = TRY(row.text_or_empty(8));
    invoice.tax_rate = TRY(row.real(9));
    invoice.discount_raw = TRY(row.text_or_empty(10));
    invoice.notes = TRY(row.text_or_empty(11));
    invoice.subtotal = TRY(row.real(12));
    invoice.tax_amount = TRY(row.real(13));
    invoice.discount_amount = TRY(row.real(14));
    invoice.grand_total = TRY(row.real(15));
    invoice.created_at = TRY(row.text(16));
    // Unlike the other amounts, a NULL or text value reads as 0 here instead of failing the read.
    invoice.courier_cost = real_or_zero(row, 17);
    return invoice;
}

ErrorOr<InvoiceItemInput> read_invoice_line(const Statement& row) {
    InvoiceItemInput line;
    line.product_id = TRY(row.optional_integer(0));
    line.description = TRY(row.text(1));
    line.unit = TRY(row.text_or_empty(2));
    line.qty = TRY(row.real(3));
    line.unit_price = TRY(row.real(4));
    line.purchase_price_at_sale = real_or_zero(row, 5);
    return line;
}

}  // namespace

// All checks, then one transaction; any failure after BEGIN rolls everything
// back (the transaction's destructor), stock included.
CommandResult<std::int64_t> save_invoice(DbState& db, const InvoiceInput& invoice) {
    TRY(check_quantities(invoice.items));
    // The quantity check needs no database, so it runs before the lock is taken; the lock then
    // stays held until return, across all checks and writes.
    auto conn = TRY(db.lock());
    TRY(check_expiry(*conn, invoice.items));
    TRY(check_stock(*conn, invoice.items));
    auto tx = TRY(Transaction::begin(*conn, Transaction::Deferred));
    auto invoice_id = TRY(insert_invoice(*conn, invoice));
    TRY(insert_lines(*conn, invoice_id, invoice.items));
    TRY(tx.commit());
    return invoice_id;
}

CommandResult<json::JsonText> get_invoices(DbState& db, const std::optional<std::string>& search) {
    constexpr const char* sql =
        "SELECT id, invoice_number, date, to_name, grand_total, created_at FROM invoices "
        "WHERE invoice_number LIKE ?1 OR to_name LIKE ?1 ORDER BY id DESC";
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(*conn, sql));
    std::string pattern = "%";  // nothing in the search is escaped: % and _ stay wildcards
    // An absent search gives "%%", which matches any non-NULL number or name, so the listing holds
    // those invoices, newest id first.
    pattern += search.value_or("");
    pattern += '%';
    statement.bind(1, pattern);
    return write_all_rows(statement, read_invoice_summary);
}

CommandResult<InvoiceDetail> get_invoice_by_id(DbState& db, std::int64_t id) {
    auto conn = TRY(db.lock());
    // An unknown id fails in first_row here, and the lines are never read.
    auto invoice = TRY(read_invoice_row(*conn, id));
    auto lines = TRY(Statement::prepare(
        *conn,
        "SELECT product_id, description, unit, qty, unit_price, purchase_price_at_sale FROM invoice_items "
        "WHERE invoice_id = ?1 ORDER BY id"));
    // Lines come back ordered by their own id, which is the order insert_lines wrote them.
    lines.bind(1, id);
    invoice.items = TRY(read_all_rows<InvoiceItemInput>(lines, read_invoice_line));
    return invoice;
}

CommandResult<void> delete_invoice(DbState& db, std::int64_t id) {
    auto conn = TRY(db.lock());
    auto tx = TRY(Transaction::begin(*conn, Transaction::Deferred));
    // Lines go before the header inside one transaction; an unknown id deletes nothing and still
    // commits.
    auto lines = TRY(Statement::prepare(*conn, "DELETE FROM invoice_items WHERE invoice_id=?1"));
    TRY(lines.bind(1, id).run());
    auto header = TRY(Statement::prepare(*conn, "DELETE FROM invoices WHERE id=?1"));
    TRY(header.bind(1, id).run());
    return tx.commit();
}

}  // namespace qorvane
