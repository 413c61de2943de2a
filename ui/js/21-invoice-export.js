// Printing the invoice card and exporting the invoice being written as JSON
// or as a one-sheet workbook. Neither needs the invoice to be saved, and
// neither changes the editor.

const NO_VALID_ITEMS_TO_EXPORT =
  "No valid items to export. Please enter a product name and quantity.";

function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

// Content the script inserted can come out blank in the web view's print
// preview unless the layout is rebuilt first.
async function printPage() {
  const body = document.body;
  body.style.display = "none";
  void body.offsetHeight;
  body.style.display = "";
  await nextFrame();
  await nextFrame();
  window.print();
}

// The page's one way to save a file that the user names. Gives true when the
// file was written; false when the user cancelled or anything failed.
async function saveFileNative(defaultName, filters, writeFn) {
  try {
    const bridge = window.__QORVANE__;
    const path = await bridge.dialog.save({ defaultPath: defaultName, filters });
    if (!path) return false;
    await writeFn(path);
    showToast("File saved: " + path);
    return true;
  } catch (err) {
    showToast("Failed to save file: " + errorText(err), true);
    return false;
  }
}

async function exportInvoiceJson() {
  const items = validInvoiceItems();
  if (items.length === 0) {
    showToast(NO_VALID_ITEMS_TO_EXPORT, true);
    return;
  }
  const totals = recalcTotals();
  const doc = {
    invoice_number: $("invNumber").textContent,
    date: $("invDate").value,
    to_name: $("toName").value,
    items,
    ...totals,
  };
  const text = JSON.stringify(doc, null, 2);
  await saveFileNative(
    $("invNumber").textContent + ".json",
    [{ name: "JSON", extensions: ["json"] }],
    (path) => window.__QORVANE__.fs.writeTextFile(path, text)
  );
}

async function exportInvoiceExcel() {
  const items = validInvoiceItems();
  if (items.length === 0) {
    showToast(NO_VALID_ITEMS_TO_EXPORT, true);
    return;
  }
  let bytes;
  try {
    const rows = items.map((item) => ({
      Description: item.description,
      Unit: item.unit,
      Qty: item.qty,
      "Unit Price": item.unit_price,
      Amount: item.qty * item.unit_price,
    }));
    const sheet = XLSX.utils.json_to_sheet(rows);
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, sheet, "Invoice");
    bytes = new Uint8Array(XLSX.write(book, { bookType: "xlsx", type: "array" }));
  } catch (err) {
    showToast("Failed to save file: " + errorText(err), true);
    return;
  }
  await saveFileNative(
    $("invNumber").textContent + ".xlsx",
    [{ name: "Excel", extensions: ["xlsx"] }],
    (path) => window.__QORVANE__.fs.writeFile(path, bytes)
  );
}

function wireInvoiceExport() {
  if (!$("printBtn")) return;
  $("printBtn").addEventListener("click", printPage);
  $("exportJsonBtn").addEventListener("click", exportInvoiceJson);
  $("exportExcelBtn").addEventListener("click", exportInvoiceExcel);
}

wireInvoiceExport();
