// Product import from a spreadsheet: the first sheet's rows, keyed by their
// column headers, become Product records for bulk_import_products. The back
// end decides per name whether a product is new or refreshed.
import { $, errorText, invoke, showToast } from "../helpers.js";
import { loadXlsx } from "../files.js";
import { workbookBytesForReading } from "../workbook-text.js";

// For each field the header spellings tried, in order of preference.
const IMPORT_HEADER_NAMES = {
  name: ["name", "product", "product name", "item"],
  unit: ["unit", "uom"],
  purchase_price: ["purchase price", "purchase_price", "cost"],
  sale_price: ["sale price", "price", "sale_price", "rate"],
  stock_qty: ["stock", "qty", "quantity", "stock_qty"],
  low_stock_alert: ["low stock", "alert"],
  category: ["category"],
  expiry_date: ["expiry", "expiry date", "expiry_date"],
};

// For every spelling the row key of the leftmost column whose header matches
// it (trimmed, lower case); later columns with the same header are ignored.
export function importHeaderKeys(headers) {
  const keys = {};
  for (const field of Object.keys(IMPORT_HEADER_NAMES)) {
    keys[field] = [];
    for (const spelling of IMPORT_HEADER_NAMES[field]) {
      const key = headers.find((h) => String(h).trim().toLowerCase() === spelling);
      if (key !== undefined) keys[field].push(key);
    }
  }
  return keys;
}

// The first spelling whose cell in this row is filled gives the value, so a
// row with an empty "Name" cell can still take its name from "Product".
function importCell(row, keys) {
  for (const key of keys) {
    const value = row[key];
    if (value !== "" && value !== undefined && value !== null) return value;
  }
  return "";
}

// The number at the start of the cell ("12.5 kg" gives 12.5, "1,200" gives 1);
// no number, and zero, give the field's default.
function importNumber(value, fallback) {
  if (typeof value === "boolean") return fallback;
  const n = parseFloat(value);
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

function importProductFromRow(row, keys) {
  const name = importCell(row, keys.name);
  const unit = importCell(row, keys.unit);
  const category = importCell(row, keys.category);
  const expiry = importCell(row, keys.expiry_date);
  return {
    id: null,
    name: String(name).trim(),
    unit: unit ? String(unit) : "pcs",
    purchase_price: importNumber(importCell(row, keys.purchase_price), 0),
    sale_price: importNumber(importCell(row, keys.sale_price), 0),
    stock_qty: importNumber(importCell(row, keys.stock_qty), 0),
    low_stock_alert: importNumber(importCell(row, keys.low_stock_alert), 5),
    category: category ? String(category) : null,
    expiry_date: expiry ? String(expiry) : null,
    created_at: null,
  };
}

// Rows of the workbook's first sheet, keyed by the header row. Dates stay
// serial day numbers: the workbook is read without date conversion. Texts
// reach the rows as the file holds them, characters beyond U+FFFF included.
async function importRowsFromWorkbook(bytes) {
  const XLSX = await loadXlsx();
  const workbook = XLSX.read(workbookBytesForReading(XLSX, bytes), { type: "array" });
  const firstName = workbook.SheetNames && workbook.SheetNames[0];
  const sheet = firstName !== undefined ? workbook.Sheets[firstName] : undefined;
  if (!sheet) return [];
  return XLSX.utils.sheet_to_json(sheet, { defval: "" });
}

export function importProductsFromRows(rows) {
  if (rows.length === 0) return [];
  // With an empty default every row record carries every header, in column order.
  const keys = importHeaderKeys(Object.keys(rows[0]));
  const products = [];
  for (const row of rows) {
    const product = importProductFromRow(row, keys);
    if (product.name) products.push(product);
  }
  return products;
}

async function importProductsFile(input, reload) {
  const file = input.files && input.files[0];
  if (!file) return;
  try {
    const rows = await importRowsFromWorkbook(new Uint8Array(await file.arrayBuffer()));
    if (rows.length === 0) {
      showToast("No data found in the Excel file", true);
      return;
    }
    const products = importProductsFromRows(rows);
    if (products.length === 0) {
      showToast("No valid product rows found. Check your column names (name, unit, price, stock).", true);
      return;
    }
    const count = await invoke("bulk_import_products", { products });
    showToast(count + " products imported/updated");
    reload();
  } catch (err) {
    showToast("Excel import failed: " + errorText(err), true);
  } finally {
    // Choosing the same file again must start a new import.
    input.value = "";
  }
}

// reload: what shows the catalogue again after an import.
export function wireProductsImport(reload) {
  const input = $("productsFileInput");
  if (input) input.addEventListener("change", () => importProductsFile(input, reload));
}
