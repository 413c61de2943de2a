// Sales for the report and dashboard tests: invoices saved through the real
// back end, and a saved row moved to another moment by writing its
// created_at in the test server's database file.
import { execFileSync } from 'node:child_process';
import path from 'node:path';

// Saves an invoice of product lines [{id, name, qty, price}] and answers its id.
// The totals are the sum of the lines plus tax, less discount, plus courier.
export async function saveSale(app, { number, customer = '', lines, tax = 0, discount = 0, courier = 0 }) {
  const subtotal = lines.reduce((sum, line) => sum + line.qty * line.price, 0);
  return app.invoke('save_invoice', {
    invoice: {
      invoice_number: number,
      date: '2025-01-01',
      from_name: 'Karim Store',
      from_address: '',
      from_contact: '',
      to_name: customer,
      to_address: '',
      to_contact: '',
      items: lines.map((line) => ({
        product_id: line.id, description: line.name, unit: 'pcs', qty: line.qty, unit_price: line.price,
        purchase_price_at_sale: 0,
      })),
      tax_rate: 0,
      discount_raw: String(discount),
      notes: '',
      subtotal,
      tax_amount: tax,
      discount_amount: discount,
      courier_cost: courier,
      grand_total: subtotal + tax - discount + courier,
    },
  });
}

// Sets created_at ("%Y-%m-%d %H:%M:%S", UTC) of one row of `table`.
export function moveRow(app, table, id, createdAt) {
  if (!/^[a-z_]+$/.test(table)) throw new Error(`not a table name: ${table}`);
  if (!/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(createdAt)) throw new Error(`not a UTC time: ${createdAt}`);
  const database = path.join(app.dataDir, 'qorvane_billing.sqlite');
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', database,
    `UPDATE ${table} SET created_at = '${createdAt}' WHERE id = ${Number(id)};`]);
}
