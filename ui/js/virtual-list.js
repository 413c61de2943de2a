// A table that draws only the rows in view. The table sits in a scrolling
// element; its top and bottom margins stand in for the rows above and below
// the window, so the scroll bar has the whole list's length and every row can
// be reached. Rows are measured as they are drawn (their average height sizes
// the margins), kept while they stay in the window and re-used for the rows
// that scroll in. A row that takes the keyboard focus is scrolled into view,
// so tabbing walks on through the whole list.
//
// The row height is measured once, on the first rows drawn in view, and then
// kept: re-measuring while scrolling would change the margins under the
// scroll bar, which at the end of the list moves the window again and again.

const OVERSCAN_ROWS = 12;
const FIRST_GUESS_ROW_HEIGHT = 40;

// The list over the scroller, table and body with these ids, made on its
// first use, when the screen's mark-up is in the page: answers a function
// that gives the one list.
export function virtualListOnFirstUse({ scrollerId, tableId, bodyId }, rowHtml, emptyHtml) {
  let list = null;
  return () => {
    if (!list) {
      const element = (id) => document.getElementById(id);
      list = createVirtualList({
        scroller: element(scrollerId), table: element(tableId), body: element(bodyId), rowHtml, emptyHtml,
      });
    }
    return list;
  };
}

// options: scroller (the element that scrolls), table, body (its tbody),
// rowHtml(item) -> the cells of one row as mark-up (texts already escaped),
// emptyHtml (the whole body when the list is empty).
export function createVirtualList({ scroller, table, body, rowHtml, emptyHtml }) {
  let items = [];
  let rowHeight = FIRST_GUESS_ROW_HEIGHT;
  let measured = false;
  let drawn = new Map(); // item index -> tr
  const spare = [];
  let frame = 0;

  const takeRow = () => spare.pop() || document.createElement("tr");

  const fillRow = (tr, index) => {
    tr.innerHTML = rowHtml(items[index]);
    tr.dataset.index = String(index);
  };

  const clear = () => {
    for (const tr of drawn.values()) {
      tr.remove();
      spare.push(tr);
    }
    drawn = new Map();
  };

  // Where the first row would start inside the scrolled content, were every
  // row drawn (the scroller is the table's offset parent).
  const rowsTop = () => {
    const head = table.tHead;
    const margin = parseFloat(table.style.marginTop) || 0;
    return table.offsetTop - margin + (head ? head.offsetHeight : 0);
  };

  const measure = () => {
    if (measured || drawn.size === 0) return;
    let total = 0;
    for (const tr of drawn.values()) total += tr.offsetHeight;
    const average = total / drawn.size;
    if (average > 0) {
      rowHeight = average;
      measured = true;
    }
  };

  const draw = () => {
    frame = 0;
    const count = items.length;
    if (count === 0) return;
    const top = Math.max(0, scroller.scrollTop - rowsTop());
    const view = scroller.clientHeight || 600;
    const start = Math.max(0, Math.min(count - 1, Math.floor(top / rowHeight) - OVERSCAN_ROWS));
    const end = Math.min(count, Math.ceil((top + view) / rowHeight) + OVERSCAN_ROWS);

    for (const [index, tr] of drawn) {
      if (index < start || index >= end) {
        tr.remove();
        spare.push(tr);
        drawn.delete(index);
      }
    }
    // New rows go before the first kept row or after the last: a kept row is
    // never moved, so a focused button in it keeps the focus.
    let firstKept = null;
    for (let i = start; i < end; i++) {
      if (drawn.has(i)) {
        firstKept = drawn.get(i);
        break;
      }
    }
    for (let i = start; i < end; i++) {
      if (drawn.has(i)) continue;
      const tr = takeRow();
      fillRow(tr, i);
      if (firstKept && i < Number(firstKept.dataset.index)) body.insertBefore(tr, firstKept);
      else body.appendChild(tr);
      drawn.set(i, tr);
    }
    const firstDraw = !measured;
    measure();
    table.style.marginTop = Math.round(start * rowHeight) + "px";
    table.style.marginBottom = Math.round((count - end) * rowHeight) + "px";
    // The guess may have drawn too few rows to fill the view.
    if (firstDraw && measured) schedule();
  };

  const schedule = () => {
    if (frame === 0) frame = requestAnimationFrame(draw);
  };

  scroller.addEventListener("scroll", schedule, { passive: true });
  window.addEventListener("resize", schedule);
  body.addEventListener("focusin", (event) => {
    const tr = event.target.closest("tr");
    if (tr && tr.parentElement === body && typeof tr.scrollIntoView === "function") {
      tr.scrollIntoView({ block: "nearest" });
    }
  });

  return {
    // Shows a new list from its top (a load) or keeping the scroll place (a redraw).
    setItems(list, { keepScroll = false } = {}) {
      items = Array.isArray(list) ? list : [];
      if (frame !== 0) {
        cancelAnimationFrame(frame);
        frame = 0;
      }
      clear();
      body.textContent = "";
      table.style.marginTop = "0px";
      table.style.marginBottom = "0px";
      if (!keepScroll) scroller.scrollTop = 0;
      if (items.length === 0) {
        body.innerHTML = emptyHtml;
        return;
      }
      draw();
    },
    // Draws the window again, for a scroller that was hidden when the list came.
    refresh: schedule,
    get items() {
      return items;
    },
  };
}
