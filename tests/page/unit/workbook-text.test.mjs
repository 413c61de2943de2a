// Reading workbooks whose texts hold characters beyond U+FFFF, as the
// product import reads them.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, test } from 'node:test';
import { spelledOutXml, workbookBytesForReading } from '../../../ui/js/workbook-text.js';
import { markedBytes, xmlWorkbook } from '../workbook-cells.mjs';

const XLSX = createRequire(import.meta.url)('@e965/xlsx');

const bytes = (text) => new Uint8Array(Buffer.from(text, 'utf8'));
const text = (data) => Buffer.from(data).toString('utf8');

function firstSheetRows(data) {
  const workbook = XLSX.read(workbookBytesForReading(XLSX, data), { type: 'array' });
  return XLSX.utils.sheet_to_json(workbook.Sheets[workbook.SheetNames[0]]);
}

describe('workbook texts beyond U+FFFF', () => {
  test('references beyond U+FFFF are spelled out; every other reference and byte stays', () => {
    const cases = [
      ['<t>&#134071;&#37326; &#x1F375;&#X1f375;</t>', '<t>\u{20BB7}&#37326; \u{1F375}\u{1F375}</t>'],
      ['<t>&#65535;&#1114111;&#1114112;&amp;#134071;</t>', '<t>&#65535;\u{10FFFF}&#1114112;&amp;#134071;</t>'],
      ['<t>野家 &#99999999999;</t>', null],
    ];
    for (const [xml, spelled] of cases) {
      const out = spelledOutXml(bytes(xml));
      assert.equal(out === null ? null : text(out), spelled, xml);
    }
  });

  test('openpyxl and LibreOffice workbooks read the same texts', () => {
    const rows = [
      { Name: '\u{20BB7}野家 Bento', Unit: 'box', Price: 10.36, Stock: 4, Category: 'Food \u{1F371}' },
      { Name: 'Tea \u{1F375} cup', Unit: 'pcs', Price: 2.5, Stock: 12, Category: 'Drinks' },
    ];
    for (const writer of ['openpyxl', 'libreoffice']) {
      const file = new Uint8Array(readFileSync(new URL(`../fixtures/workbooks/astral-names-${writer}.xlsx`, import.meta.url)));
      assert.deepEqual(firstSheetRows(file), rows, writer);
    }
  });

  test('a sheet name and an XML workbook are read whole too; a file without such references is passed as it is', () => {
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['Name'], ['Plain']]), 'Sheet');
    const plain = new Uint8Array(XLSX.write(book, { type: 'buffer', bookType: 'xlsx' }));
    assert.equal(workbookBytesForReading(XLSX, plain), plain);

    const xml = bytes(xmlWorkbook('&#127861;', [['Name'], ['Tea &#127861; cup']]));
    const workbook = XLSX.read(workbookBytesForReading(XLSX, xml), { type: 'array' });
    assert.deepEqual(workbook.SheetNames, ['\u{1F375}']);
    assert.deepEqual(XLSX.utils.sheet_to_json(workbook.Sheets['\u{1F375}']), [{ Name: 'Tea \u{1F375} cup' }]);
  });

  test('an XML workbook behind a byte-order mark or line breaks reads whole, in UTF-8 or UTF-16', () => {
    // A reference beyond U+FFFF, a character beyond ASCII and one beyond U+FFFF as they are.
    const xml = xmlWorkbook('Sheet', [['Name'], ['Tea &#127861; 野 cup \u{20BB7}']]);
    const cases = [
      ['UTF-8 mark', markedBytes(xml, 'utf-8')],
      ['UTF-8 mark, then a line break', markedBytes(`\r\n${xml}`, 'utf-8')],
      ['a line break, no mark', bytes(`\n${xml}`)],
      ['UTF-16LE mark', markedBytes(xml, 'utf-16le')],
      ['UTF-16BE mark', markedBytes(xml, 'utf-16be')],
    ];
    for (const [what, file] of cases) {
      assert.deepEqual(firstSheetRows(new Uint8Array(file)), [{ Name: 'Tea \u{1F375} 野 cup \u{20BB7}' }], what);
    }
  });
});
