// The texts of the jobs' mails, and how a vendor-order feed becomes orders.
import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';
import { applyCurrencySetting } from '../../../ui/js/helpers.js';
import {
  buildOwnerOrderNotificationHtml, buildOwnerOrderNotificationPlain, buildVendorOrderEmailHtml,
  buildVendorOrderEmailPlain, monthlyReportBody, stockAlertBody, stockAlertSubject, stockAlertToast,
} from '../../../ui/js/job-mails.js';
import { buildOrderGroups } from '../../../ui/js/jobs.js';

afterEach(() => applyCurrencySetting('BDT'));

describe('low-stock warning', () => {
  test('groups the feed by level, highest first, each group in feed order', () => {
    const alerts = [
      { id: 1, name: 'Rice', unit: 'kg', stock_qty: 8, threshold: 10 },
      { id: 2, name: 'Soap', unit: 'pcs', stock_qty: 0, threshold: 0 },
      { id: 3, name: 'Tea', unit: 'box', stock_qty: 2.5, threshold: 3 },
      { id: 4, name: 'Salt', unit: 'kg', stock_qty: 7, threshold: 10 },
    ];
    const settings = { shop_name: 'Corner Store' };
    assert.equal(stockAlertSubject(alerts, settings), '⚠️ Stock Warning: 4 items need attention — Corner Store');
    assert.equal(stockAlertBody(alerts, settings), [
      'Stock Level Warning — Corner Store', '',
      '🟡 STOCK AT OR BELOW 10:', '  - Rice: 8 kg remaining', '  - Salt: 7 kg remaining', '',
      '🟡 STOCK AT OR BELOW 3:', '  - Tea: 2.5 box remaining', '',
      '🔴 OUT OF STOCK:', '  - Soap: 0 pcs remaining', '',
      'Please restock these items soon.', '',
      'This is an automated alert from your sales & inventory system.',
    ].join('\n'));
  });

  test('one item has no plural, and an empty shop name reads "Your Shop"', () => {
    const alerts = [{ id: 1, name: 'Soap', unit: 'pcs', stock_qty: 0, threshold: 0 }];
    assert.equal(stockAlertSubject(alerts, { shop_name: '' }), '⚠️ Stock Warning: 1 item need attention — Your Shop');
    assert.match(stockAlertBody(alerts, { shop_name: '' }), /^Stock Level Warning — Your Shop\n\n🔴 OUT OF STOCK:\n/);
    assert.equal(stockAlertToast(1), '📧 Stock warning emailed (1 item)');
    assert.equal(stockAlertToast(2), '📧 Stock warning emailed (2 items)');
  });
});

describe('vendor orders', () => {
  const products = [
    { id: 1, name: 'Rice', unit: 'kg', purchase_price: 40, vendor_id: 7 },
    { id: 2, name: 'Soap', unit: 'pcs', purchase_price: null, vendor_id: 3 },
    { id: 3, name: 'Tea', unit: 'box', purchase_price: 12, vendor_id: 7 },
    { id: 4, name: 'Loose', unit: 'kg', purchase_price: 1, vendor_id: null },
    { id: 5, name: 'Oil', unit: 'l', purchase_price: 1, vendor_id: 9 },
    { id: 6, name: 'Salt', unit: 'kg', purchase_price: 1, vendor_id: 10 },
  ];
  const vendors = [
    { id: 3, name: 'Sam', company: '', email: 'sam@example.com', min_purchase_amount: 4 },
    { id: 7, name: 'Ann', company: 'Grain Co', email: ' ann@example.com ', min_purchase_amount: 2.5 },
    { id: 9, name: 'Blank', company: '', email: '   ', min_purchase_amount: 5 },
    { id: 10, name: 'Zero', company: '', email: 'z@example.com', min_purchase_amount: 0 },
  ];

  test('one group per vendor by ascending id; the rest need no order', () => {
    const alerts = [1, 2, 3, 4, 5, 6, 99].map((id) => ({ id, threshold: 3 }));
    const { groups, decided } = buildOrderGroups(alerts, products, vendors);
    assert.deepEqual(groups.map((g) => [g.vendor.id, g.alerts.map((a) => a.id)]), [[3, [2]], [7, [1, 3]]]);
    assert.deepEqual(groups[1].lines, [
      { name: 'Rice', unit: 'kg', qty: 2.5, unitPrice: 40, lineTotal: 100 },
      { name: 'Tea', unit: 'box', qty: 2.5, unitPrice: 12, lineTotal: 30 },
    ]);
    assert.equal(groups[0].lines[0].unitPrice, 0);
    assert.deepEqual(decided.map((a) => a.id), [4, 5, 6, 99]);
  });

  const shop = { shop_name: 'A&B <Mart>', shop_address: '1 "Main" St', shop_phone: '' };
  const vendor = { id: 7, name: 'O\'Neil <Bros>', company: 'Fish & "Chips"', email: 'x@example.com' };
  const lines = [{ name: 'Tea <green>', unit: 'b&x', qty: 2.5, unitPrice: 40, lineTotal: 100 }];

  test('the purchase order escapes every stored text in HTML and keeps it plain in text', () => {
    applyCurrencySetting('USD');
    const html = buildVendorOrderEmailHtml(shop, vendor, lines, 100);
    for (const raw of ['<Mart>', '"Main"', '<Bros>', 'O\'Neil', '"Chips"', '<green>', 'b&x']) {
      assert.ok(!html.includes(raw), `unescaped ${raw}`);
    }
    assert.ok(html.includes('<h2 style="margin:0;font-size:18px;">A&amp;B &lt;Mart&gt;</h2>'));
    assert.ok(html.includes('<p>Dear O&#39;Neil &lt;Bros&gt; (Fish &amp; &quot;Chips&quot;),</p>'));
    assert.ok(html.includes('>2.5 b&amp;x</td>') && html.includes('>$ 40.00</td>') && html.includes('>$ 100.00</td>'));
    assert.equal(html.split('opacity:.8;').length - 1, 1, 'the address has its line; an empty phone has none');
    assert.equal(buildVendorOrderEmailPlain(shop, vendor, lines, 100), [
      'Purchase Order — A&B <Mart>', '', 'Dear O\'Neil <Bros> (Fish & "Chips"),', '',
      'We would like to place the following order:', '',
      '- Tea <green>: 2.5 b&x x $40.00 = $100.00', '', 'Grand Total: $100.00', '',
      'Please confirm availability and expected delivery date.', '', 'Thank you,', 'A&B <Mart>',
    ].join('\n'));
  });

  test('the owner hears of a failed order, with or without a reason', () => {
    const named = { id: 3, name: 'Sam', company: '', email: 'sam@example.com' };
    const failed = buildOwnerOrderNotificationHtml(shop, named, lines, 100, false, 'Bad <auth>');
    assert.ok(failed.includes('background:#dc2626;'));
    assert.ok(failed.includes('failed to send: Bad &lt;auth&gt; Please check Shop Settings → Email configuration'));
    assert.ok(failed.includes('<strong>Vendor:</strong> Sam (Sam)'));
    assert.ok(buildOwnerOrderNotificationHtml(shop, named, lines, 100, false, '')
      .includes('failed to send. Please check'));
    assert.equal(buildOwnerOrderNotificationPlain(shop, named, lines, 100, false, ''), [
      'Auto Order Failed', '', 'Vendor: Sam (Sam)', 'Vendor Email: sam@example.com', '',
      '- Tea <green>: 2.5 b&x = TK100.00', '', 'Total Cost: TK100.00', '', 'Send failure: unknown error',
    ].join('\n'));
    assert.ok(buildOwnerOrderNotificationHtml(shop, vendor, lines, 100, true, 'ok').includes('background:#16a34a;'));
  });
});

test('the monthly body carries margins with one decimal and a missing courier figure as 0', () => {
  const report = { total_sales: 1000, gross_profit: 250, gross_profit_margin: 25, estimated_net_profit: -12.345,
    profit_margin_percent: -1.2345, total_invoices: 4 };
  assert.equal(monthlyReportBody({ shop_name: '' }, 'June', '2025-06-15', report), [
    'Your Shop', 'Monthly Sales Report — June (through 2025-06-15)', '',
    'Total Sales: TK 1000.00', 'Gross Profit: TK 250.00 (25.0%)', 'Net Profit: TK -12.35 (-1.2%)',
    'Total Invoices: 4', 'Courier Charge Collected: TK 0.00', '',
    'This is an automated report from your sales & inventory system.',
  ].join('\n'));
});
