// The report's periods at the edges of local and UTC days, and the workbook of
// a report without sales, read back cell by cell.
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { applyCurrencySetting } from '../../../ui/js/helpers.js';
import { buildReportWorkbook, getPeriodRange } from '../../../ui/js/report-workbook.js';
import { cells, rowCells, summaryCells, XLSX } from '../workbook-cells.mjs';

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

    // The report has no courier key and no wastage key: both count as 0.
    assert.deepEqual(cells(book.Sheets.Summary), summaryCells(
      ['2025-06-01 to 2025-06-30', 0, 0, 0, 0, 0, 0, 0, '0.0%', 0, 150.125, 0, -150.125, '-12.3%']));
    assert.deepEqual(cells(book.Sheets['Daily Breakdown']), [...rowCells(0, ['Date', 'Sales']), ...rowCells(1, ['No data', 0])]);
    assert.deepEqual(cells(book.Sheets['Top Products']), [...rowCells(0, ['Product']), ...rowCells(1, ['No data'])]);

    report.top_products = [{ name: 'Tea', total_qty: 2.5, total_revenue: 100.1 }];
    const withProduct = buildReportWorkbook(XLSX, report);
    assert.deepEqual(cells(withProduct.Sheets['Top Products']),
      [...rowCells(0, ['Product', 'Qty Sold', 'Revenue (USD)']), ...rowCells(1, ['Tea', 2.5, 100.1])]);
  });
});
