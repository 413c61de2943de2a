// Invoice history: the list of saved invoices with its search, the viewer
// dialog (which can print the viewed invoice alone) and deleting.
import {
  $, confirmAndDelete, escapeHtml, fmt, likeFold, likeMatcher, LOAD_FAILED, loadOrToast, newestOnly, onRowButtons,
  STALE,
} from "../helpers.js";
import { virtualListOnFirstUse } from "../virtual-list.js";
import { closeDialog, closesDialog, openDialog } from "../dialogs.js";
import { printPage } from "../files.js";

const newestHistory = newestOnly();
// Every invoice of the last load, newest first, and per invoice its number
// and customer prepared once per load for the search, on its first use
// (null where there is no customer).
let historyInvoices = [];
let historyKeys = null;

const WALK_IN_CUSTOMER = "Walk-in Customer";
const HISTORY_EMPTY_ROW = '<tr><td colspan="5" class="empty-msg">No invoices found</td></tr>';

const historyTable = virtualListOnFirstUse(
  { scrollerId: "historyScroll", tableId: "historyTable", bodyId: "historyTableBody" }, historyRowHtml,
  HISTORY_EMPTY_ROW);

// One load per showing (and after a delete); the search filters what it holds.
export async function load() {
  const invoices = await loadOrToast("get_invoices", "invoice history", { search: null }, newestHistory);
  if (invoices === STALE || invoices === LOAD_FAILED) return;
  historyInvoices = Array.isArray(invoices) ? invoices : [];
  historyKeys = null;
  filterHistory({ keepScroll: true });
}

// The search matches as the back end's search did: the invoice number or the
// customer name holds the text, with ASCII letters in any case, "%" standing
// for any run of characters and "_" for any one character.
function filterHistory(options) {
  const matches = likeMatcher($("historySearchInput").value.trim());
  if (!matches) {
    historyTable().setItems(historyInvoices, options);
    return;
  }
  if (historyKeys === null) {
    historyKeys = historyInvoices.map((inv) =>
      [likeFold(inv.invoice_number), inv.to_name == null ? null : likeFold(inv.to_name)]);
  }
  const shown = [];
  for (let i = 0; i < historyInvoices.length; i++) {
    const [number, customer] = historyKeys[i];
    if (matches(number) || (customer !== null && matches(customer))) shown.push(historyInvoices[i]);
  }
  historyTable().setItems(shown, options);
}

function historyRowHtml(inv) {
  const id = escapeHtml(String(inv.id));
  return (
    '<td class="inv-no">' + escapeHtml(inv.invoice_number) + "</td>" +
    "<td>" + escapeHtml(inv.date) + "</td>" +
    "<td>" + escapeHtml(inv.to_name || WALK_IN_CUSTOMER) + "</td>" +
    '<td class="right money">' + escapeHtml(fmt(inv.grand_total)) + "</td>" +
    '<td class="no-print right row-actions">' +
    '<button type="button" class="btn ghost small-btn" data-action="view" data-id="' + id + '">👁️ View</button> ' +
    '<button type="button" class="btn danger small-btn" data-action="delete" data-id="' + id + '" title="Delete invoice">🗑️</button>' +
    "</td>"
  );
}

function invoiceViewHtml(inv) {
  const lines = (inv.items || [])
    .map(
      (item) =>
        "<tr>" +
        "<td>" + escapeHtml(item.description) + "</td>" +
        "<td>" + escapeHtml(item.unit) + "</td>" +
        '<td class="right">' + escapeHtml(String(item.qty)) + "</td>" +
        '<td class="right">' + escapeHtml(fmt(item.unit_price)) + "</td>" +
        '<td class="right">' + escapeHtml(fmt(item.qty * item.unit_price)) + "</td>" +
        "</tr>"
    )
    .join("");
  const totalRow = (label, amount, bold) =>
    '<div class="row' + (bold ? " total-row" : "") + '"' + (bold ? ' style="font-weight:700"' : "") + ">" +
    "<span>" + label + "</span>" +
    '<span class="right">' + escapeHtml(fmt(amount)) + "</span></div>";
  const party = (label, name, address, contact) =>
    '<div class="box"><div class="group-label">' + label + "</div>" +
    '<div class="party-name">' + escapeHtml(name) + "</div>" +
    "<div>" + escapeHtml(address) + "</div>" +
    "<div>" + escapeHtml(contact) + "</div></div>";

  return (
    "<h2>" + escapeHtml(inv.invoice_number) + "</h2>" +
    '<div class="muted">Date: ' + escapeHtml(inv.date) + " \u00a0|\u00a0 Saved: " +
    escapeHtml(inv.created_at) + "</div>" +
    '<div class="grid">' +
    party("From", inv.from_name, inv.from_address, inv.from_contact) +
    party("To", inv.to_name || WALK_IN_CUSTOMER, inv.to_address, inv.to_contact) +
    "</div>" +
    '<table class="view-items"><thead><tr>' +
    '<th>Description</th><th>Unit</th><th class="right">Qty</th>' +
    '<th class="right">Price</th><th class="right">Subtotal</th>' +
    "</tr></thead><tbody>" + lines + "</tbody></table>" +
    '<div class="totals">' +
    totalRow("Subtotal", inv.subtotal) +
    totalRow("Tax", inv.tax_amount) +
    totalRow("Discount", inv.discount_amount) +
    totalRow("Courier Cost", inv.courier_cost) +
    totalRow("Total", inv.grand_total, true) +
    "</div>" +
    (inv.notes ? '<div class="muted view-notes">Notes: ' + escapeHtml(inv.notes) + "</div>" : "")
  );
}

async function viewInvoice(id) {
  const inv = await loadOrToast("get_invoice_by_id", "invoice", { id: Number(id) });
  if (inv === LOAD_FAILED) return;
  $("invoiceViewContent").innerHTML = invoiceViewHtml(inv);
  openDialog($("invoiceViewOverlay"), $("invoiceViewClose"));
}

function deleteInvoiceConfirm(id) {
  return confirmAndDelete("Delete this invoice? (Stock will not be restored)", "delete_invoice", id, "Invoice deleted",
                          load);
}

export function wire() {
  const search = $("historySearchInput");
  if (!search) return;
  search.addEventListener("input", () => filterHistory());

  onRowButtons("historyTableBody", (action, id) => {
    if (action === "view") viewInvoice(id);
    else if (action === "delete") deleteInvoiceConfirm(id);
  });

  closesDialog("invoiceViewClose", "invoiceViewOverlay");
  // While the viewer is open the print rules show the viewed invoice alone.
  $("invoiceViewPrint").addEventListener("click", printPage);
}
