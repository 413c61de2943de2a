// The page's pure helpers, run by Node straight from their ES modules.
import assert from 'node:assert/strict';
import { describe, mock, test } from 'node:test';
import {
  applyCurrencySetting, CURRENCIES, currentCurrencyCode, currentCurrencySymbol, escapeHtml, fmt, genInvoiceNumber,
  getCurrencySymbol, likeFold, likeMatcher, newestOnly, plainNumberText, readDecimal, readInteger, readNumber, showToast,
  STALE, todayStr, withBusyButton,
} from '../../../ui/js/helpers.js';
import { invoiceTotals } from '../../../ui/js/invoice-math.js';
import { withoutOverlap } from '../../../ui/js/jobs.js';

describe('money and currency', () => {
  test('fmt rounds the exact double, reads texts like Number and shows the symbol', () => {
    const cases = [
      [null, 'TK 0.00'], [undefined, 'TK 0.00'], ['', 'TK 0.00'], ['abc', 'TK 0.00'], ['12.5', 'TK 12.50'],
      [' 7 ', 'TK 7.00'], [0.125, 'TK 0.13'], [1.005, 'TK 1.00'], [-5, 'TK -5.00'], [-0.001, 'TK -0.00'],
      [1234.5, 'TK 1234.50'], [NaN, 'TK 0.00'], [2.675, 'TK 2.67'], [1e6, 'TK 1000000.00'], ['-3.999', 'TK -4.00'],
    ];
    for (const [value, shown] of cases) assert.equal(fmt(value), shown, String(value));
  });

  test('currency symbols come from the table, an unknown code stands for itself, none is TK', () => {
    const cases = [
      ['BDT', 'TK'], ['USD', '$'], ['EUR', '€'], ['GBP', '£'], ['INR', '₹'], ['PKR', '₨'], ['NPR', '₨'], ['THB', '฿'],
      ['PHP', '₱'], ['VND', '₫'], ['JPY', '¥'], ['CNY', '¥'], ['TRY', '₺'], ['NGN', '₦'], ['EGP', 'E£'], ['NZD', 'NZ$'],
      ['KES', 'KSh'], ['usd', 'usd'], ['XYZ', 'XYZ'], ['', 'TK'], [null, 'TK'], [undefined, 'TK'],
    ];
    for (const [code, symbol] of cases) assert.equal(getCurrencySymbol(code), symbol, String(code));
    assert.equal(CURRENCIES.length, 29);
  });

  test('the currency setting changes what fmt shows, and an empty one falls back to BDT', () => {
    try {
      applyCurrencySetting('USD');
      assert.deepEqual([currentCurrencyCode, currentCurrencySymbol, fmt(2)], ['USD', '$', '$ 2.00']);
      applyCurrencySetting('XYZ');
      assert.deepEqual([currentCurrencyCode, fmt(1)], ['XYZ', 'XYZ 1.00']);
    } finally {
      applyCurrencySetting('');
    }
    assert.deepEqual([currentCurrencyCode, currentCurrencySymbol, fmt(-0.5)], ['BDT', 'TK', 'TK -0.50']);
  });
});

describe('texts, numbers and dates', () => {
  test('escapeHtml escapes the five characters once and gives nothing for false values', () => {
    assert.deepEqual([0, null, undefined, '', false, 42, `a&amp;<b class="x">it's</b>`].map(escapeHtml),
      ['', '', '', '', '', '42', 'a&amp;amp;&lt;b class=&quot;x&quot;&gt;it&#39;s&lt;/b&gt;']);
  });

  test('number readers take the leading number of a field', () => {
    const cases = [
      ['12abc', 12, 12, 12], ['-5', -5, -5, -5], ['', 0, 0, null], ['abc', 0, 0, null], ['2.5 kg', 2.5, 2.5, 2],
      ['Infinity', Infinity, 0, null], [' 7', 7, 7, 7], ['0', 0, 0, 0], ['12.7', 12.7, 12.7, 12], ['+03', 3, 3, 3],
    ];
    for (const [text, number, decimal, integer] of cases) {
      assert.equal(readNumber(text), number, `readNumber ${text}`);
      assert.equal(readDecimal(text), decimal, `readDecimal ${text}`);
      assert.equal(readInteger(text), integer, `readInteger ${text}`);
    }
    assert.deepEqual([12, 2.5, '3.0', 'x', null].map(plainNumberText), ['12', '2.5', '3', '0', '0']);
  });

  test('todayStr is the UTC date and invoice numbers read the local clock', () => {
    const zone = process.env.TZ;
    const cases = [
      // 01:00:05 on 15 January in Dhaka (UTC+6) is still the 14th in UTC.
      { zone: 'Asia/Dhaka', time: '2024-01-14T19:00:05Z', today: '2024-01-14', number: 'INV-20240115-010005' },
      // 22:30 on 14 January in New York (UTC-5) is already the 15th in UTC.
      { zone: 'America/New_York', time: '2024-01-15T03:30:00Z', today: '2024-01-15', number: 'INV-20240114-223000' },
    ];
    try {
      for (const c of cases) {
        process.env.TZ = c.zone;
        const now = new Date(c.time);
        assert.deepEqual([todayStr(now), genInvoiceNumber(now)], [c.today, c.number], c.zone);
      }
    } finally {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    }
  });
});

describe('invoice arithmetic', () => {
  test('tax and a percentage discount are taken of the subtotal, courier added last', () => {
    const line = (qty, unit_price, description = 'line') => ({ description, qty, unit_price });
    // The last three rows are not stored, so they count in no total.
    const items = [line(3, 19.99), line(7, 0.1), line(2.5, 33.33), line(1, 0), line(1, 500, ' '), line(0, 500),
      line(-2, 500)];
    // Another order of operations gives other doubles (see each figure).
    assert.deepEqual(invoiceTotals(items, '7.3', '3.3 %', '0.3'), {
      subtotal: 143.995, taxAmount: 10.511635, discountAmount: 4.751835, courierCost: 0.3,
      grandTotal: 150.05480000000003, taxRate: 7.3,
    });
  });

  test('the discount is a percentage only when its text ends with %', () => {
    const items = [{ description: 'Gift box', qty: 2, unit_price: 100 }];
    const cases = [['5%', 10], ['5 %', 10], ['%', 0], ['50', 50], ['abc', 0], ['5%x', 5], ['-10', -10], ['', 0],
      ['12abc', 12], [' 10% ', 20]];
    for (const [text, expected] of cases) {
      const totals = invoiceTotals(items, '0', text, '0');
      assert.equal(totals.discountAmount, expected, JSON.stringify(text));
      assert.equal(totals.grandTotal, 200 - expected, JSON.stringify(text));
    }
  });
});

describe('guards', () => {
  test('a slow earlier answer is dropped once a later request was made, a failure of the newest still rejects', async () => {
    const guard = newestOnly();
    let answerFirst;
    const first = guard(new Promise((resolve) => { answerFirst = resolve; }));
    const second = guard(Promise.resolve('second'));
    answerFirst('first');
    assert.equal(await first, STALE);
    assert.equal(await second, 'second');
    const failedOld = guard(Promise.reject('old failure'));
    const failedNew = guard(Promise.reject('new failure'));
    assert.equal(await failedOld, STALE);
    await assert.rejects(failedNew, (err) => err === 'new failure');
  });

  test('a busy button starts no second run and comes back after a failure with its own text', async () => {
    const button = { disabled: false, textContent: 'Save' };
    let finish;
    let runs = 0;
    const running = withBusyButton(button, () => { runs++; return new Promise((resolve) => { finish = resolve; }); }, 'Saving...');
    assert.deepEqual([button.disabled, button.textContent], [true, 'Saving...']);
    assert.equal(await withBusyButton(button, () => { runs++; }), undefined);
    finish('done');
    assert.equal(await running, 'done');
    assert.deepEqual([runs, button.disabled, button.textContent], [1, false, 'Save']);
    await assert.rejects(withBusyButton(button, async () => { throw new Error('down'); }, 'Saving...'));
    assert.deepEqual([button.disabled, button.textContent], [false, 'Save']);
  });

  test('a periodic job starts no second run while its previous run waits, and a failed run frees it', async () => {
    const errors = mock.method(console, 'error', () => {});
    try {
      let pending = 0;
      const hanging = withoutOverlap(() => { pending++; return new Promise(() => {}); });
      let failures = 0;
      const failing = withoutOverlap(async () => { failures++; throw new Error('mail server down'); });
      let throws = 0;
      const throwing = withoutOverlap(() => { throws++; throw new Error('sync failure'); });
      for (let tick = 0; tick < 4; tick++) {
        hanging();
        failing();
        throwing();
        await new Promise((resolve) => setImmediate(resolve));
      }
      assert.deepEqual([pending, failures, throws], [1, 4, 4]);
      assert.equal(errors.mock.callCount(), 8);
    } finally {
      errors.mock.restore();
    }
  });
});

describe('toast', () => {
  test('a later toast replaces an error toast at once and keeps its own full time', () => {
    const classes = new Set();
    const toast = {
      textContent: '',
      classList: {
        add: (name) => classes.add(name),
        remove: (name) => classes.delete(name),
        toggle: (name, on) => (on ? classes.add(name) : classes.delete(name)),
      },
    };
    globalThis.document = { getElementById: (id) => (id === 'toast' ? toast : null) };
    mock.timers.enable({ apis: ['setTimeout'] });
    try {
      showToast('<b>first</b>', true);
      assert.deepEqual([toast.textContent, classes.has('show'), classes.has('error')], ['<b>first</b>', true, true]);
      mock.timers.tick(2000);
      showToast('second');
      assert.deepEqual([toast.textContent, classes.has('show'), classes.has('error')], ['second', true, false]);
      // The error toast's own timer (4500 ms) would have fired by now.
      mock.timers.tick(2550);
      assert.equal(classes.has('show'), true);
      mock.timers.tick(100);
      assert.equal(classes.has('show'), false);
    } finally {
      mock.timers.reset();
      delete globalThis.document;
    }
  });
});

describe('the invoice search', () => {
  test('matches as SQL LIKE with wildcards: ASCII letters in any case, % any run, _ one character', () => {
    const cases = [
      ['inv-2', 'INV-20240305-090000', true], ['rahim', 'Rahim Uddin', true], ['RAHIM', 'rahim', true],
      ['ÄB', 'äb', false], ['äb', 'äb', true], ['2024%0900', 'INV-20240305-090000', true],
      ['inv_2', 'INV-2', true], ['inv_2', 'INV2', false], ['_', '', false], ['%', '', true], ['a.c', 'abc', false],
      ['(x', 'a(x)', true], ['\\', 'a\\b', true], ['é_', 'éü', true], ['💡_', '💡x', true], ['[a]', '[a]', true],
    ];
    for (const [search, key, expected] of cases) {
      assert.equal(likeMatcher(search)(likeFold(key)), expected, `${search} ~ ${key}`);
    }
    assert.equal(likeMatcher(''), null);
  });
});
