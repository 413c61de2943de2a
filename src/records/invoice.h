#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorvane {

// One invoice line, as sent by the page and as returned with a stored invoice.
struct InvoiceItemInput {
    std::optional<std::int64_t> product_id;
    std::string description;
    std::string unit;
    double qty = 0;
    double unit_price = 0;
    double purchase_price_at_sale = 0;
    bool operator==(const InvoiceItemInput&) const = default;
};

// A new invoice as the page sends it; the amounts are the page's own.
struct InvoiceInput {
    std::string invoice_number;
    std::string date;
    std::string from_name;
    std::string from_address;
    std::string from_contact;
    std::string to_name;
    std::string to_address;
    std::string to_contact;
    std::vector<InvoiceItemInput> items;
    double tax_rate = 0;
    std::string discount_raw;
    std::string notes;
    double subtotal = 0;
    double tax_amount = 0;
    double discount_amount = 0;
    double courier_cost = 0;
    double grand_total = 0;
    bool operator==(const InvoiceInput&) const = default;
};

// A row of the invoice list.
struct InvoiceSummary {
    std::int64_t id = 0;
    std::string invoice_number;
    std::string date;
    std::string to_name;
    double grand_total = 0;
    std::string created_at;
    bool operator==(const InvoiceSummary&) const = default;
};

// One stored invoice with its lines: the invoice as the page sent it, with the
// id and the time the database gave it.
struct InvoiceDetail : InvoiceInput {
    std::int64_t id = 0;
    std::string created_at;
    bool operator==(const InvoiceDetail&) const = default;
};

}  // namespace qorvane
