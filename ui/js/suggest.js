// The suggestion list under a text field: the invoice lines and the vendor
// dialog's product picker both use it. Typing offers the matches; the arrow
// keys move the highlight (wrapping round), Enter picks the highlighted
// entry, Escape hides the list, and a press on an entry picks it before the
// field loses the focus.

const HIDE_DELAY_MS = 120;

// options: input, box (the list element), find(query) -> items to offer
// (already limited), describe(item) -> [name text, meta text], pick(item).
export function attachSuggestions({ input, box, find, describe, pick }) {
  let offered = [];
  let hideTimer = null;

  const hide = () => box.classList.add("hidden");

  const show = () => {
    const query = String(input.value).trim().toLowerCase();
    box.replaceChildren();
    offered = query === "" ? [] : find(query);
    if (offered.length === 0) {
      hide();
      return;
    }
    offered.forEach((item, index) => {
      const [nameText, metaText] = describe(item);
      const entry = document.createElement("div");
      entry.className = "suggest-item";
      entry.dataset.id = String(item.id);
      entry.dataset.index = String(index);
      const name = document.createElement("span");
      name.className = "s-name";
      name.textContent = nameText;
      const meta = document.createElement("span");
      meta.className = "s-meta";
      meta.textContent = metaText;
      entry.append(name, meta);
      box.appendChild(entry);
    });
    box.classList.remove("hidden");
    // A list inside a scrolling dialog is brought into view below its field.
    if (typeof box.scrollIntoView === "function") box.scrollIntoView({ block: "nearest" });
  };

  const choose = (entry) => {
    const item = offered[Number(entry.dataset.index)];
    if (!item) return;
    hide();
    box.replaceChildren();
    offered = [];
    pick(item);
  };

  const moveHighlight = (step) => {
    const entries = Array.from(box.querySelectorAll(".suggest-item"));
    const current = entries.findIndex((e) => e.classList.contains("active"));
    let next;
    if (step > 0) next = current < 0 || current === entries.length - 1 ? 0 : current + 1;
    else next = current <= 0 ? entries.length - 1 : current - 1;
    entries.forEach((e, i) => e.classList.toggle("active", i === next));
    entries[next].scrollIntoView({ block: "nearest" });
  };

  input.addEventListener("input", show);
  // The list closes a moment after the field loses the focus; coming back
  // before then cancels that, so a quick refocus keeps the list open.
  input.addEventListener("focus", () => {
    clearTimeout(hideTimer);
    if (input.value.trim() !== "") show();
  });
  input.addEventListener("blur", () => {
    clearTimeout(hideTimer);
    hideTimer = setTimeout(hide, HIDE_DELAY_MS);
  });
  // A hidden list keeps its entries, so the keys still move and pick after Escape.
  input.addEventListener("keydown", (event) => {
    if (!box.querySelector(".suggest-item")) return;
    if (event.key === "ArrowDown") {
      event.preventDefault();
      moveHighlight(1);
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      moveHighlight(-1);
    } else if (event.key === "Enter") {
      const active = box.querySelector(".suggest-item.active");
      if (!active) return;
      event.preventDefault();
      choose(active);
    } else if (event.key === "Escape") {
      hide();
    }
  });
  box.addEventListener("mousedown", (event) => {
    const entry = event.target.closest(".suggest-item");
    if (!entry || !box.contains(entry)) return;
    event.preventDefault();
    choose(entry);
  });

  return { show, hide };
}
