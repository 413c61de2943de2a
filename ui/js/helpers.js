// Shared helpers of the page: the bridge to the back end, element lookup, the
// currency table and money formatting, the toast, dates, invoice numbers,
// escaping, number readers and the error text of a failed call. Nothing here
// touches the document when the module loads, so the pure helpers run under
// `node --test` as they are.

// The bridge object is looked up at each call, so a page whose shell object
// is missing answers every call with an error instead of failing at load.
// This is the page's one place that touches the shell's object.
function qorvaneBridge() {
  return globalThis.__QORVANE__ || null;
}

// One call of the bridge: its promise, or a rejection with a plain text when
// the bridge (or the service) is missing or the call throws.
function bridgeCall(service, call) {
  const bridge = qorvaneBridge();
  if (!bridge || !service(bridge)) return Promise.reject("The command bridge is not available.");
  try {
    return Promise.resolve(call(bridge));
  } catch (err) {
    return Promise.reject(String(err));
  }
}

// Calls a back-end command; resolves with its JSON value, rejects with the
// error text as a plain string.
export function invoke(cmd, args) {
  return bridgeCall((bridge) => typeof bridge.invoke === "function", (bridge) => bridge.invoke(cmd, args || {}));
}

// The shell's native save dialog: the chosen path, or null when cancelled.
export function saveDialog(options) {
  return bridgeCall((bridge) => bridge.dialog, (bridge) => bridge.dialog.save(options));
}

// Writes a text, or bytes (a Uint8Array), to the path the last save dialog chose.
export function writeTextFile(path, text) {
  return bridgeCall((bridge) => bridge.fs, (bridge) => bridge.fs.writeTextFile(path, text));
}

export function writeFile(path, bytes) {
  return bridgeCall((bridge) => bridge.fs, (bridge) => bridge.fs.writeFile(path, bytes));
}

// The shell's native confirmation: resolves true only when the user agrees.
// A missing or failing dialog counts as "no", so a guarded step never runs
// without an answer.
export async function confirmDialog(text) {
  const bridge = qorvaneBridge();
  if (!bridge || !bridge.dialog || typeof bridge.dialog.confirm !== "function") return false;
  try {
    return (await bridge.dialog.confirm(String(text))) === true;
  } catch (err) {
    console.warn("Confirmation dialog failed:", err);
    return false;
  }
}

// The shell's native message dialog; it does not wait for the user.
export function messageDialog(text) {
  const bridge = qorvaneBridge();
  if (!bridge || !bridge.dialog || typeof bridge.dialog.message !== "function") return;
  try {
    const shown = bridge.dialog.message(String(text));
    if (shown && typeof shown.catch === "function") {
      shown.catch((err) => console.warn("Message dialog failed:", err));
    }
  } catch (err) {
    console.warn("Message dialog failed:", err);
  }
}

export function $(id) {
  return document.getElementById(id);
}

// The shop's currency choices, in the order the Shop Settings list shows them.
export const CURRENCIES = [
  { code: "BDT", name: "Bangladeshi Taka", symbol: "TK" },
  { code: "USD", name: "US Dollar", symbol: "$" },
  { code: "EUR", name: "Euro", symbol: "\u20AC" },
  { code: "GBP", name: "British Pound", symbol: "\u00A3" },
  { code: "INR", name: "Indian Rupee", symbol: "\u20B9" },
  { code: "PKR", name: "Pakistani Rupee", symbol: "\u20A8" },
  { code: "NPR", name: "Nepali Rupee", symbol: "\u20A8" },
  { code: "LKR", name: "Sri Lankan Rupee", symbol: "Rs" },
  { code: "AED", name: "UAE Dirham", symbol: "AED" },
  { code: "SAR", name: "Saudi Riyal", symbol: "SAR" },
  { code: "QAR", name: "Qatari Riyal", symbol: "QAR" },
  { code: "OMR", name: "Omani Rial", symbol: "OMR" },
  { code: "KWD", name: "Kuwaiti Dinar", symbol: "KWD" },
  { code: "MYR", name: "Malaysian Ringgit", symbol: "RM" },
  { code: "SGD", name: "Singapore Dollar", symbol: "S$" },
  { code: "IDR", name: "Indonesian Rupiah", symbol: "Rp" },
  { code: "THB", name: "Thai Baht", symbol: "\u0E3F" },
  { code: "PHP", name: "Philippine Peso", symbol: "\u20B1" },
  { code: "VND", name: "Vietnamese Dong", symbol: "\u20AB" },
  { code: "AUD", name: "Australian Dollar", symbol: "A$" },
  { code: "CAD", name: "Canadian Dollar", symbol: "C$" },
  { code: "NZD", name: "New Zealand Dollar", symbol: "NZ$" },
  { code: "JPY", name: "Japanese Yen", symbol: "\u00A5" },
  { code: "CNY", name: "Chinese Yuan", symbol: "\u00A5" },
  { code: "TRY", name: "Turkish Lira", symbol: "\u20BA" },
  { code: "ZAR", name: "South African Rand", symbol: "R" },
  { code: "NGN", name: "Nigerian Naira", symbol: "\u20A6" },
  { code: "KES", name: "Kenyan Shilling", symbol: "KSh" },
  { code: "EGP", name: "Egyptian Pound", symbol: "E\u00A3" },
];

// Written only by applyCurrencySetting; read by fmt and the screens that show
// the bare symbol.
export let currentCurrencyCode = "BDT";
export let currentCurrencySymbol = "TK";

export function getCurrencySymbol(code) {
  if (!code) return "TK";
  const entry = CURRENCIES.find((c) => c.code === code);
  return entry ? entry.symbol : String(code);
}

export function applyCurrencySetting(code) {
  currentCurrencyCode = code ? String(code) : "BDT";
  currentCurrencySymbol = getCurrencySymbol(currentCurrencyCode);
  if (typeof document === "undefined") return;
  document.querySelectorAll(".cur-code").forEach((el) => {
    el.textContent = currentCurrencySymbol;
  });
}

// Money as the shop writes it: symbol, a blank, two decimals. toFixed rounds
// the exact double (so 1.005 stays 1.00) and keeps the sign of a negative
// amount that rounds to zero, which is what the shop's figures expect.
// Number() already ignores blanks around a numeric text and reads null and
// the empty text as 0; whatever gives no number counts as 0 too.
export function fmt(n) {
  let value = typeof n === "number" ? n : Number(n);
  if (Number.isNaN(value)) value = 0;
  return currentCurrencySymbol + " " + value.toFixed(2);
}

// An amount as an element of its own, which the style sheet never breaks
// between symbol and number; text around it may still wrap.
export function amountElement(n) {
  const amount = document.createElement("span");
  amount.className = "amount";
  amount.textContent = fmt(n);
  return amount;
}

// Steps the font of a row of figures down, all by one factor, until each reads
// whole in its box: a big shop's twelve-digit total is never cut, and the
// figures keep their sizes relative to one another. Figures that fit keep the
// sizes the style sheet gives them. A hidden figure has no box to measure; its
// screen fits it again once shown.
export function fitFigures(figures) {
  const list = [...figures];
  for (const el of list) el.style.fontSize = "";
  if (list.some((el) => el.clientWidth === 0)) return;
  const sizes = list.map((el) => parseFloat(getComputedStyle(el).fontSize));
  const fits = (el) => el.scrollWidth <= el.clientWidth;
  // A text's width follows its font size, so the first step is the widest
  // figure's shortfall; rounding may want a few small steps more.
  let scale = Math.min(1, ...list.map((el) => el.clientWidth / el.scrollWidth));
  for (; scale < 1 && scale > 0.1; scale -= 0.02) {
    list.forEach((el, i) => {
      el.style.fontSize = (sizes[i] * scale).toFixed(2) + "px";
    });
    if (list.every(fits)) return;
  }
}

// The longest leading decimal number of a field's text; no number, or zero,
// gives 0 (so "12abc" is 12 and "-5" is -5). parseFloat reads exactly that
// prefix, "Infinity" included.
export function readNumber(text) {
  return parseFloat(text) || 0;
}

// A field's text read as a finite decimal number; what gives none counts as 0.
export function readDecimal(text) {
  const n = parseFloat(text);
  return Number.isFinite(n) ? n : 0;
}

// A field's text read as a whole number: leading blanks, a sign and the
// digits up to the first other character ("12.7" is 12, "3 units" is 3);
// null when it holds no number, so each field picks its own default.
export function readInteger(text) {
  const n = parseInt(String(text), 10);
  return Number.isNaN(n) ? null : n;
}

// A quantity as the shop writes it: 12, 2.5 — never 12.00.
export function plainNumberText(value) {
  const n = Number(value);
  return Number.isFinite(n) ? String(n) : "0";
}

let toastTimer = null;

export function showToast(msg, isError = false) {
  const toast = $("toast");
  if (!toast) return;
  toast.textContent = String(msg);
  toast.classList.toggle("error", isError === true);
  toast.classList.add("show");
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toast.classList.remove("show");
    toastTimer = null;
  }, isError === true ? 4500 : 2600);
}

// Today's date in UTC, as the back end's date('now') sees it.
export function todayStr(now = new Date()) {
  return now.toISOString().slice(0, 10);
}

// The invoice number of a moment, in local time: INV-YYYYMMDD-HHMMSS.
export function genInvoiceNumber(now = new Date()) {
  const pad = (v) => String(v).padStart(2, "0");
  return (
    "INV-" +
    now.getFullYear() + pad(now.getMonth() + 1) + pad(now.getDate()) +
    "-" +
    pad(now.getHours()) + pad(now.getMinutes()) + pad(now.getSeconds())
  );
}

// Errors arrive from invoke as plain strings; anything else (a library error)
// is shown by its message, so a toast never reads "[object Object]".
export function errorText(err) {
  if (typeof err === "string") return err;
  if (err && typeof err === "object" && "message" in err) return String(err.message);
  return String(err);
}

// The row delete every list shares: ask first, delete by id, then either
// "Failed to delete: " and the error, or the done text and a reload of the list.
export async function confirmAndDelete(question, command, id, deletedText, reload) {
  if (!(await confirmDialog(question))) return;
  try {
    await invoke(command, { id: Number(id) });
  } catch (err) {
    showToast("Failed to delete: " + errorText(err), true);
    return;
  }
  showToast(deletedText);
  reload();
}

const HTML_ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export function escapeHtml(str) {
  if (!str) return "";
  return String(str).replace(/[&<>"']/g, (ch) => HTML_ESCAPES[ch]);
}

// Fills a list or table body: each item's mark-up, or emptyHtml when there is none.
export function fillList(element, items, itemHtml, emptyHtml) {
  element.innerHTML = items.length === 0 ? emptyHtml : items.map(itemHtml).join("");
}

// A stored text for a table cell, or a dash when there is none.
export function textOrDash(value) {
  return value === null || value === undefined || value === "" ? "—" : escapeHtml(String(value));
}

// SQLite's LIKE folds the case of ASCII letters only; a key folded this way
// once per load is matched by likeMatcher without folding it again.
export function likeFold(text) {
  const value = String(text);
  // For plain ASCII the native lower-casing is the same fold, and much faster.
  return /^[\x00-\x7f]*$/.test(value) ? value.toLowerCase() : value.replace(/[A-Z]/g, (ch) => ch.toLowerCase());
}

// A test of a folded key against a search as SQL's `key LIKE '%' || search || '%'`
// reads it: "%" is any run of characters, "_" any one character, ASCII
// letters in any case. An empty search gives null: everything matches.
export function likeMatcher(search) {
  if (!search) return null;
  const folded = likeFold(search);
  if (!/[%_]/.test(folded)) return (key) => key.includes(folded);
  const pattern = Array.from(folded, (ch) => {
    if (ch === "%") return "[\\s\\S]*";
    if (ch === "_") return "[\\s\\S]";
    return ch.replace(/[\\^$.*+?()[\]{}|/]/g, "\\$&");
  }).join("");
  const regex = new RegExp(pattern, "u");
  return (key) => regex.test(key);
}

// What a guarded call answers when a newer call of the same guard was made
// after it: its answer (or failure) is dropped.
export const STALE = Symbol("stale answer");

// A guard for a search: each call wraps one request; the answer of any but
// the newest request resolves to STALE, so a slow earlier answer never
// overwrites a later one. A failure of the newest request still rejects.
export function newestOnly() {
  let newest = 0;
  return (promise) => {
    const ticket = ++newest;
    return Promise.resolve(promise).then(
      (value) => (ticket === newest ? value : STALE),
      (err) => (ticket === newest ? Promise.reject(err) : STALE),
    );
  };
}

// The one click listener of a table body: a click on a row's button hands
// the button's `data-action` and its `data-id` (a number) to `handle`.
export function onRowButtons(bodyId, handle) {
  const body = $(bodyId);
  if (!body) return;
  body.addEventListener("click", (event) => {
    const btn = event.target.closest("button[data-action]");
    if (!btn || !body.contains(btn)) return;
    handle(btn.dataset.action, Number(btn.dataset.id));
  });
}

// The one busy-button step: the button is disabled (and shows busyText, when
// given) while work runs. A click on a button that is already busy starts
// nothing and answers undefined, so a double click cannot store a record twice.
export async function withBusyButton(button, work, busyText) {
  if (!button) return work();
  if (button.disabled) return undefined;
  const idleText = button.textContent;
  button.disabled = true;
  if (busyText !== undefined) button.textContent = busyText;
  try {
    return await work();
  } finally {
    button.disabled = false;
    if (busyText !== undefined) button.textContent = idleText;
  }
}

// A dialog's save call behind its busy button: answers true once the command
// has succeeded; a failure shows failurePhrase and the error text, and answers
// false. A click while the call runs answers undefined and calls nothing.
export function invokeWithBusyButton(button, command, args, failurePhrase) {
  return withBusyButton(button, async () => {
    try {
      await invoke(command, args);
      return true;
    } catch (err) {
      showToast(failurePhrase + errorText(err), true);
      return false;
    }
  });
}

// What loadOrToast answers when its call failed.
export const LOAD_FAILED = Symbol("load failed");

// A screen's load: the answer of `request` (a promise), or, when it fails,
// the toast "Failed to load " + what + ": " + the error text and LOAD_FAILED.
export async function answerOrToast(request, what) {
  try {
    return await request;
  } catch (err) {
    showToast("Failed to load " + what + ": " + errorText(err), true);
    return LOAD_FAILED;
  }
}

// A load whose failure the user need not see: the command's answer, or
// LOAD_FAILED once the console has "Could not load " + what and the error.
export async function loadOrLog(command, what) {
  try {
    return await invoke(command);
  } catch (err) {
    console.log("Could not load " + what + ":", err);
    return LOAD_FAILED;
  }
}

// A screen's load call: the command's answer, or the toast and LOAD_FAILED
// as answerOrToast gives them. With `guard` (a newestOnly() guard) a call
// overtaken by a newer one answers STALE and shows nothing.
export function loadOrToast(command, what, args, guard = (call) => call) {
  return answerOrToast(guard(invoke(command, args)), what);
}
