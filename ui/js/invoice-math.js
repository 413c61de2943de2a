// The invoice's arithmetic, kept apart from the editor so it can be checked
// on its own. The editor does all invoice arithmetic itself; the back end
// stores the figures exactly as they are sent, so nothing here is rounded.
import { readNumber } from "./helpers.js";

// The order of operations is part of the contract: tax is taken of the
// subtotal, a percentage discount of the subtotal, and the courier cost is
// added last, left to right, so the stored figures match to the last bit.
export function invoiceTotals(items, taxRateText, discountText, courierText) {
  let subtotal = 0;
  for (const item of items) subtotal += item.qty * item.unit_price;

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
