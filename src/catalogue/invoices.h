#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/states.h"
#include "platform/result.h"
#include "records/invoice.h"
#include "records/json_writer.h"

namespace qorvane {

// Sells an invoice: refuses it when a product-linked line asks for a quantity
// not above 0, is expired or asks for more than the stock, else stores the invoice, its lines (each with the
// product's purchase price of now) and the stock decrements in one transaction.
// Answers the new invoice's id.
CommandResult<std::int64_t> save_invoice(DbState& db, const InvoiceInput& invoice);

// Invoices whose number or customer name contains the search text (LIKE, so "%"
// and "_" are wildcards), newest first, as the JSON array of InvoiceSummary
// records; none lists every invoice.
CommandResult<json::JsonText> get_invoices(DbState& db, const std::optional<std::string>& search);

CommandResult<InvoiceDetail> get_invoice_by_id(DbState& db, std::int64_t id);

// Deletes the invoice with its lines, both or neither; the stock stays as it is.
CommandResult<void> delete_invoice(DbState& db, std::int64_t id);

}  // namespace qorvane
