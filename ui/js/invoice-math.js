// The invoice's arithmetic, kept apart from the editor so it can be checked
// on its own. The editor does all invoice arithmetic itself; the back end
// stores the figures exactly as they are sent, so nothing here is rounded.
import { readNumber } from "./helpers.js";

// A row is stored as a line only with a description and a positive
// quantity. The totals are taken over exactly these rows, so a saved
// invoice's total always equals the sum of its stored lines.
export function isSentLine(item) {
  return String(item.description).trim() !== "" && item.qty > 0;
}

// A row that is not sent although it holds something (a price or a
// description): the editor marks it so the user sees it is left out.
export function isLeftOutLine(item) {
  return !isSentLine(item) && (String(item.description).trim() !== "" || item.unit_price !== 0);
}

// The order of operations is part of the contract: tax is taken of the
// subtotal, a percentage discount of the subtotal, and the courier cost is
// added last, left to right, so the stored figures match to the last bit.
export function invoiceTotals(items, taxRateText, discountText, courierText) {
  let subtotal = 0;
  for (const item of items) if (isSentLine(item)) subtotal += item.qty * item.unit_price;

  const taxRate = readNumber(taxRateText);
  const taxAmount = subtotal * (taxRate / 100);

  const discount = String(discountText).trim();
  const discountAmount = discount.endsWith("%")
    ? (subtotal * readNumber(discount)) / 100
    : readNumber(discount);

  const courierCost = readNumber(courierText);
  const grandTotal = subtotal + taxAmount - discountAmount + courierCost;
  return { subtotal, taxAmount, discountAmount, courierCost, grandTotal, taxRate };
}
