/*
 * ReportsTest adds to CatalogueTest helpers that write invoices, invoice lines, expenses,
 * employees and wastage straight into their tables with SQL. This lets tests set created_at
 * exactly instead of going through the shop's save functions. invoice returns the new row's id for
 * line to attach lines to, and utc_moment supplies created_at texts relative to SQLite's own
 * 'now'.
 */
#pragma once

#include <string>

#include "catalogue/catalogue_fixture.h"
#include "reports/reports.h"

namespace qorvane::testing {

// A started program with short ways to store sales, costs and wastage at a
// chosen moment, straight into the tables.
class ReportsTest : public CatalogueTest {
protected:
    // Brace lists in the tests fill these fields in order: grand total, courier, tax, discount.
    struct Amounts {
        double grand_total = 0;
        double courier_cost = 0;
        double tax_amount = 0;
        double discount_amount = 0;
    };

    // An invoice saved at created_at (UTC), whose own date field names date_field.
    std::int64_t invoice(const std::string& created_at, Amounts amounts, const std::string& date_field = "2000-01-01") {
        sql("INSERT INTO invoices (invoice_number, date, grand_total, courier_cost, tax_amount, discount_amount, "
            "created_at) VALUES ('INV', '" + date_field + "', " + number(amounts.grand_total) + ", " +
            number(amounts.courier_cost) + ", " + number(amounts.tax_amount) + ", " + number(amounts.discount_amount) +
            ", '" + created_at + "')");
        // The highest id is taken to be the row just inserted.
        return integer("SELECT MAX(id) FROM invoices");
    }

    void line(std::int64_t invoice_id, const std::string& description, double qty, double unit_price,
              double purchase_price_at_sale) {
        sql("INSERT INTO invoice_items (invoice_id, description, qty, unit_price, purchase_price_at_sale) VALUES (" +
            std::to_string(invoice_id) + ", '" + description + "', " + number(qty) + ", " + number(unit_price) + ", " +
            number(purchase_price_at_sale) + ")");
    }

    void expense(double amount, const std::string& frequency, const std::string& created_at) {
        sql("INSERT INTO expenses (name, amount, frequency, created_at) VALUES ('Cost', " + number(amount) + ", '" +
            frequency + "', '" + created_at + "')");
    }

    void employee(double salary, const std::string& frequency, int active) {
        sql("INSERT INTO employees (name, salary, salary_frequency, active) VALUES ('Staff', " + number(salary) + ", '" +
            frequency + "', " + std::to_string(active) + ")");
    }

    void wastage(double total_loss, const std::string& status, const std::string& created_at) {
        // A wastage row needs a product id, so an empty shop first gets a "Wasted" product with
        // stock 100. Every wastage row then points at the lowest product id.
        if (integer("SELECT COUNT(*) FROM products") == 0)
            insert(product("Wasted", 100));
        sql("INSERT INTO wastage (product_id, product_name, total_loss, status, created_at) VALUES "
            "((SELECT MIN(id) FROM products), 'Wasted', " + number(total_loss) + ", '" + status + "', '" +
            created_at + "')");
    }

    // The database's UTC date and time shifted by whole days, as created_at holds it.
    std::string utc_moment(int days_from_now) {
        // The text comes from SQLite's own clock in its "YYYY-MM-DD HH:MM:SS" form, so shifts by
        // whole days follow the same 'now' that SQL date functions use.
        return text("SELECT datetime('now', '" + std::to_string(days_from_now) + " days')");
    }

private:
    static std::string number(double value) {
        // std::to_string writes fixed notation with six decimals, so 0.1 becomes "0.100000" and 2
        // becomes "2.000000".
        std::string text = std::to_string(value);
        return text;
    }
};

}  // namespace qorvane::testing
