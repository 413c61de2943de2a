// Reading a report workbook back: every cell of a sheet, and the "Summary"
// sheet's fixed labels paired with the values a test expects. Writing an XML
// workbook as other programs save it, for the import.
import { createRequire } from 'node:module';

export const XLSX = createRequire(import.meta.url)('@e965/xlsx');

// Every cell of a sheet as [address, type, value], row by row.
export function cells(sheet) {
  const range = XLSX.utils.decode_range(sheet['!ref']);
  const out = [];
  for (let r = range.s.r; r <= range.e.r; r++) {
    for (let c = range.s.c; c <= range.e.c; c++) {
      const address = XLSX.utils.encode_cell({ r, c });
      if (sheet[address]) out.push([address, sheet[address].t, sheet[address].v]);
    }
  }
  return out;
}

// One row of cells from column A on: numbers as numeric cells, the rest as text.
export const rowCells = (r, values) =>
  values.map((v, c) => [XLSX.utils.encode_cell({ r, c }), typeof v === 'number' ? 'n' : 's', v]);

const SUMMARY_LABELS = [
  'Period', '', '--- SALES ---', 'Total Sales (product revenue, excludes courier charge)', 'Total Invoices',
  'Average Invoice Value', 'Tax Collected', 'Discount Given', '', '--- PROFIT / LOSS ---',
  'Cost of Goods Sold (purchase price \u00d7 qty)', 'Gross Profit  (Sales \u2212 Cost of Goods)', 'Gross Profit Margin %', '',
  '--- COURIER / DELIVERY (pass-through, not revenue) ---', 'Courier Charge Collected from Customers',
  'Paid to Courier (assumed = collected)', 'Net Effect on Profit', '', 'Operating Cost (rent + bills + salaries for period)',
  'Wastage / Write-off Loss', 'Net Profit / Loss  (Gross Profit \u2212 Operating Cost \u2212 Wastage)', 'Net Profit Margin %',
];

// The Summary sheet's cells for the report's values in the order of its rows:
// period, sales, invoices, average, tax, discount, cost of goods, gross profit,
// gross margin text, courier, operating cost, wastage, net profit, net margin text.
export function summaryCells([period, sales, invoices, average, tax, discount, cogs, gross, grossMargin, courier, operating,
  wastage, net, netMargin]) {
  const values = [period, '', '', sales, invoices, average, tax, discount, '', '', cogs, gross, grossMargin, '', '', courier,
    courier === 0 ? 0 : -courier, 0, '', operating, wastage, net, netMargin];
  return [
    ...rowCells(0, ['Metric', 'Value']),
    ...SUMMARY_LABELS.flatMap((label, i) => rowCells(i + 1, [label, values[i]])),
  ];
}

// An XML workbook (SpreadsheetML 2003) of one sheet of text cells, each text
// put into the XML as it is given, so a character reference stays one.
export const xmlWorkbook = (sheetName, rows) =>
  '<?xml version="1.0"?><Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" ' +
  `xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet"><Worksheet ss:Name="${sheetName}"><Table>` +
  rows.map((row) => `<Row>${row.map((text) => `<Cell><Data ss:Type="String">${text}</Data></Cell>`).join('')}</Row>`)
    .join('') +
  '</Table></Worksheet></Workbook>';

// A text's bytes behind a byte-order mark, in 'utf-8', 'utf-16le' or 'utf-16be',
// as a text editor saves them.
export function markedBytes(text, encoding) {
  const marked = `\uFEFF${text}`;
  if (encoding === 'utf-8') return Buffer.from(marked, 'utf8');
  const littleEndian = Buffer.from(marked, 'utf16le');
  return encoding === 'utf-16be' ? littleEndian.swap16() : littleEndian;
}
