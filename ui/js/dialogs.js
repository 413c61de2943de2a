// Opening and closing every dialog and the login gate, by the shell's rules:
// nothing closes a dialog but its own buttons (no Escape, no click on the
// backdrop), and while one is open the rest of the page is `inert`, so
// nothing beneath it can be reached by mouse or keyboard.

// How many open dialogs made each element inert; it turns live again only
// when the last of them closes, whatever order they close in.
const inertHolds = new Map();
// The open dialogs: overlay element -> {held, returnFocus}.
const openDialogs = new Map();

function hold(element) {
  inertHolds.set(element, (inertHolds.get(element) || 0) + 1);
  element.inert = true;
}

function release(element) {
  const count = (inertHolds.get(element) || 1) - 1;
  if (count > 0) {
    inertHolds.set(element, count);
    return;
  }
  inertHolds.delete(element);
  element.inert = false;
}

// Every element beside the overlay's line of ancestors, up to the body.
function elementsBeside(overlay) {
  const beside = [];
  for (let node = overlay; node && node !== document.body; node = node.parentElement) {
    const parent = node.parentElement;
    if (!parent) break;
    for (const sibling of parent.children) {
      if (sibling !== node && sibling.tagName !== "SCRIPT" && sibling.id !== "toast") beside.push(sibling);
    }
  }
  return beside;
}

const FOCUSABLE = [
  "input:not([type=hidden]):not([disabled])", "select:not([disabled])", "textarea:not([disabled])",
  "button:not([disabled])", "[tabindex]",
].join(", ");

// Shows the overlay (an element of class `hidden` until now) and moves the
// focus into it: to `focusTarget` when given, else to its first field or button.
export function openDialog(overlay, focusTarget) {
  if (!overlay) return;
  if (!openDialogs.has(overlay)) {
    const held = elementsBeside(overlay);
    held.forEach(hold);
    openDialogs.set(overlay, { held, returnFocus: document.activeElement });
  }
  overlay.classList.remove("hidden");
  const target = focusTarget === undefined ? overlay.querySelector(FOCUSABLE) : focusTarget;
  if (target && typeof target.focus === "function") target.focus();
}

// Hides the overlay and gives the page back; the focus returns to where it
// was before the dialog opened, when that element can still take it.
export function closeDialog(overlay) {
  if (!overlay) return;
  overlay.classList.add("hidden");
  const entry = openDialogs.get(overlay);
  if (!entry) return;
  openDialogs.delete(overlay);
  entry.held.forEach(release);
  const back = entry.returnFocus;
  if (back && back.isConnected && back !== document.body && !back.closest("[inert]") &&
      typeof back.focus === "function") {
    back.focus();
  }
}

export function isDialogOpen(overlay) {
  return openDialogs.has(overlay);
}

// Wires a button that closes the dialog it sits in.
export function closesDialog(buttonId, overlayId) {
  const button = document.getElementById(buttonId);
  if (button) button.addEventListener("click", () => closeDialog(document.getElementById(overlayId)));
}
