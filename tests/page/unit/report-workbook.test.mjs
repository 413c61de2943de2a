// The report's periods at the edges of local and UTC days, and the workbook of
// a report without sales, read back cell by cell.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, describe, test } from 'node:test';
import { applyCurrencySetting } from '../../../ui/js/helpers.js';
import { buildReportWorkbook, getPeriodRange } from '../../../ui/js/report-workbook.js';

const XLSX = createRequire(import.meta.url)('@e965/xlsx');

describe('report periods', () => {
  const savedZone = process.env.TZ;
  after(() => {
    if (savedZone === undefined) delete process.env.TZ;
    else process.env.TZ = savedZone;
  });

  test('each period is counted on the local clock and written as UTC dates', () => {
    // [zone, now as a UTC instant, period, start, end]
    const cases = [
      // UTC+6 at 12:00 local on the 15th.
      ['Asia/Dhaka', '2025-06-15T06:00:00Z', 'today', '2025-06-15', '2025-06-15'],
      ['Asia/Dhaka', '2025-06-15T06:00:00Z', 'week', '2025-06-09', '2025-06-15'],
      ['Asia/Dhaka', '2025-06-15T06:00:00Z', 'month', '2025-05-31', '2025-06-15'],
      // UTC+6 at 00:30 local on the 1st: UTC is still on the last day of May.
      ['Asia/Dhaka', '2025-05-31T18:30:00Z', 'today', '2025-05-31', '2025-05-31'],
      ['Asia/Dhaka', '2025-05-31T18:30:00Z', 'month', '2025-05-31', '2025-05-31'],
      // UTC-5 at 21:00 local on the 15th: UTC is already on the 16th.
      ['America/Bogota', '2025-06-16T02:00:00Z', 'today', '2025-06-16', '2025-06-16'],
      ['America/Bogota', '2025-06-16T02:00:00Z', 'week', '2025-06-10', '2025-06-16'],
      ['America/Bogota', '2025-06-16T02:00:00Z', 'month', '2025-06-01', '2025-06-16'],
      // Six local days back across a change to summer time keeps the local hour.
      ['Europe/Berlin', '2025-03-31T22:30:00Z', 'week', '2025-03-25', '2025-03-31'],
      ['UTC', '2025-01-01T00:00:00Z', 'month', '2025-01-01', '2025-01-01'],
      ['UTC', '2025-01-01T00:00:00Z', 'year', '2025-01-01', '2025-01-01'],
    ];
    for (const [zone, instant, period, start, end] of cases) {
      process.env.TZ = zone;
      assert.deepEqual(getPeriodRange(period, new Date(instant)), { start, end }, `${zone} ${instant} ${period}`);
    }
  });
});

// Every cell of a sheet as [address, type, value], row by row.
function cells(sheet) {
  const range = XLSX.utils.decode_range(sheet['!ref']);
  const out = [];
  for (let r = range.s.r; r <= range.e.r; r++) {
    for (let c = range.s.c; c <= range.e.c; c++) {
      const address = XLSX.utils.encode_cell({ r, c });
      const cell = sheet[address];
      if (cell) out.push([address, cell.t, cell.v]);
    }
  }
  return out;
}

describe('report workbook', () => {
  after(() => applyCurrencySetting('BDT'));

  test('a period without sales: the summary rows, "No data" sheets and the currency code in the header', () => {
    applyCurrencySetting('USD');
    const report = {
      start_date: '2025-06-01', end_date: '2025-06-30', total_sales: 0, total_invoices: 0, total_cost_of_goods: 0,
      gross_profit: 0, gross_profit_margin: 0, total_tax_collected: 0, total_discount_given: 0,
      average_invoice_value: 0, daily_breakdown: [], top_products: [], estimated_operating_cost: 150.125,
      estimated_net_profit: -150.125, profit_margin_percent: -12.345,
    };
    const bytes = XLSX.write(buildReportWorkbook(XLSX, report), { bookType: 'xlsx', type: 'array' });
    const book = XLSX.read(bytes, { type: 'array' });
    assert.deepEqual(book.SheetNames, ['Summary', 'Daily Breakdown', 'Top Products']);

    const metric = (row, label, type, value) => [[`A${row}`, 's', label], [`B${row}`, type, value]];
    const blank = (row) => metric(row, '', 's', '');
    assert.deepEqual(cells(book.Sheets.Summary), [
      ...metric(1, 'Metric', 's', 'Value'),
      ...metric(2, 'Period', 's', '2025-06-01 to 2025-06-30'),
      ...blank(3),
      ...metric(4, '--- SALES ---', 's', ''),
      ...metric(5, 'Total Sales (product revenue, excludes courier charge)', 'n', 0),
      ...metric(6, 'Total Invoices', 'n', 0),
      ...metric(7, 'Average Invoice Value', 'n', 0),
      ...metric(8, 'Tax Collected', 'n', 0),
      ...metric(9, 'Discount Given', 'n', 0),
      ...blank(10),
      ...metric(11, '--- PROFIT / LOSS ---', 's', ''),
      ...metric(12, 'Cost of Goods Sold (purchase price \u00d7 qty)', 'n', 0),
      ...metric(13, 'Gross Profit  (Sales \u2212 Cost of Goods)', 'n', 0),
      ...metric(14, 'Gross Profit Margin %', 's', '0.0%'),
      ...blank(15),
      ...metric(16, '--- COURIER / DELIVERY (pass-through, not revenue) ---', 's', ''),
      // The report has no courier key and no wastage key: both count as 0.
      ...metric(17, 'Courier Charge Collected from Customers', 'n', 0),
      ...metric(18, 'Paid to Courier (assumed = collected)', 'n', 0),
      ...metric(19, 'Net Effect on Profit', 'n', 0),
      ...blank(20),
      ...metric(21, 'Operating Cost (rent + bills + salaries for period)', 'n', 150.125),
      ...metric(22, 'Wastage / Write-off Loss', 'n', 0),
      ...metric(23, 'Net Profit / Loss  (Gross Profit \u2212 Operating Cost \u2212 Wastage)', 'n', -150.125),
      ...metric(24, 'Net Profit Margin %', 's', '-12.3%'),
    ]);
    assert.deepEqual(cells(book.Sheets['Daily Breakdown']),
      [['A1', 's', 'Date'], ['B1', 's', 'Sales'], ['A2', 's', 'No data'], ['B2', 'n', 0]]);
    assert.deepEqual(cells(book.Sheets['Top Products']), [['A1', 's', 'Product'], ['A2', 's', 'No data']]);

    report.top_products = [{ name: 'Tea', total_qty: 2.5, total_revenue: 100.1 }];
    const withProduct = buildReportWorkbook(XLSX, report);
    assert.deepEqual(cells(withProduct.Sheets['Top Products']), [
      ['A1', 's', 'Product'], ['B1', 's', 'Qty Sold'], ['C1', 's', 'Revenue (USD)'],
      ['A2', 's', 'Tea'], ['B2', 'n', 2.5], ['C2', 'n', 100.1],
    ]);
  });
});
