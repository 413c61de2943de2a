#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/states.h"
#include "core/states.h"
#include "platform/result.h"
#include "records/invoice.h"

namespace qorvane {

// Sells an invoice: refuses it when a product-linked line is expired or asks for
// more than the stock, else stores the invoice, its lines (each with the
// product's purchase price of now) and the stock decrements in one transaction.
// Answers the new invoice's id.
CommandResult<std::int64_t> save_invoice(DbState& db, const InvoiceInput& invoice);

// Invoices whose number or customer name contains the search text (LIKE, so "%"
// and "_" are wildcards), newest first; none lists every invoice.
CommandResult<std::vector<InvoiceSummary>> get_invoices(DbState& db, const std::optional<std::string>& search);

CommandResult<InvoiceDetail> get_invoice_by_id(DbState& db, std::int64_t id);

// Deletes the invoice with its lines, both or neither; the stock stays as it is.
CommandResult<void> delete_invoice(DbState& db, std::int64_t id);

}  // namespace qorvane
