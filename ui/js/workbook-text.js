// A spreadsheet file's bytes made safe for the spreadsheet library's text
// decoding. The library turns a numeric character reference into text with
// String.fromCharCode, which keeps only the low 16 bits of a code point: a
// reference beyond U+FFFF ("&#134071;", as openpyxl writes every character
// that is not ASCII) would come out as another character ("\u0BB7"). Each such
// reference is written out as the character's own UTF-8 bytes before the
// library reads the file; a character beyond U+FFFF means nothing to the XML
// syntax, so every text reads as the file holds it. Pure at load: tested by
// `node --test tests/page/unit/`.

const REFERENCE = /&#(?:([0-9]+)|[xX]([0-9a-fA-F]+));/g;
const ZIP_SIGNATURE = [0x50, 0x4b, 0x03, 0x04];
const XML_PART = /\.(?:xml|rels)$/i;
const BYTE_ORDER_MARKS = [
  { bytes: [0xef, 0xbb, 0xbf], encoding: "utf-8" },
  { bytes: [0xff, 0xfe], encoding: "utf-16le" },
  { bytes: [0xfe, 0xff], encoding: "utf-16be" },
];
// What the library passes over before the first "<" of an XML workbook.
const LEADING_SPACE = [0x20, 0x0a, 0x0d];

// Bytes as a text of one character per byte, in chunks the argument list
// of fromCharCode can take.
function byteText(content) {
  const bytes = content instanceof Uint8Array ? content : Uint8Array.from(content);
  let text = "";
  for (let start = 0; start < bytes.length; start += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(start, start + 0x8000));
  }
  return text;
}

function textBytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// The UTF-8 bytes of a code point beyond U+FFFF (four bytes), one character each.
function utf8ByteText(codePoint) {
  return String.fromCharCode(
    0xf0 | (codePoint >> 18), 0x80 | ((codePoint >> 12) & 0x3f), 0x80 | ((codePoint >> 6) & 0x3f),
    0x80 | (codePoint & 0x3f));
}

// The XML bytes with every reference beyond U+FFFF spelled out; null when
// there was none. The references are ASCII, so this reads any encoding that
// keeps ASCII as it is: UTF-8, which every zip workbook writer uses and to
// which an XML workbook is brought first.
export function spelledOutXml(bytes) {
  const text = byteText(bytes);
  let changed = false;
  const spelled = text.replace(REFERENCE, (reference, decimal, hex) => {
    const codePoint = decimal !== undefined ? parseInt(decimal, 10) : parseInt(hex, 16);
    if (!(codePoint > 0xffff && codePoint <= 0x10ffff)) return reference;
    changed = true;
    return utf8ByteText(codePoint);
  });
  return changed ? textBytes(spelled) : null;
}

const startsWith = (bytes, start) => start.every((byte, index) => bytes[index] === byte);

const isZip = (bytes) => startsWith(bytes, ZIP_SIGNATURE);

// An XML workbook (SpreadsheetML 2003, or a web page saved as .xls) as UTF-8
// without a byte-order mark; null for any other file. Text editors save such a
// file with a mark, but the library finds the workbook behind a UTF-8 mark only
// when "<" follows at once, and it decodes a UTF-16 workbook's text as UTF-8
// once more, losing every character beyond ASCII. Without the mark, in UTF-8,
// the library reads it like a workbook that never had one.
function xmlWorkbookUtf8(bytes) {
  const mark = BYTE_ORDER_MARKS.find((candidate) => startsWith(bytes, candidate.bytes));
  let body = mark ? bytes.subarray(mark.bytes.length) : bytes;
  if (mark && mark.encoding !== "utf-8") {
    body = new TextEncoder().encode(new TextDecoder(mark.encoding, { ignoreBOM: true }).decode(body));
  }
  let first = 0;
  while (LEADING_SPACE.includes(body[first])) first++;
  return body[first] === 0x3c ? body : null;
}

// The file's bytes for XLSX.read: a zip workbook (.xlsx, .ods) with its XML
// parts spelled out, an XML workbook spelled out (in UTF-8, without a
// byte-order mark), anything else (.xls) as it is. A file that needs no change
// is answered as it came.
export function workbookBytesForReading(XLSX, bytes) {
  if (!isZip(bytes)) {
    const xml = xmlWorkbookUtf8(bytes);
    return xml ? spelledOutXml(xml) || xml : bytes;
  }
  const zip = XLSX.CFB.read(bytes, { type: "array" });
  let changed = false;
  for (const entry of zip.FileIndex) {
    if (!entry.content || !XML_PART.test(entry.name)) continue;
    const spelled = spelledOutXml(entry.content);
    if (spelled) {
      entry.content = spelled;
      changed = true;
    }
  }
  return changed ? new Uint8Array(XLSX.CFB.write(zip, { fileType: "zip", type: "array" })) : bytes;
}
