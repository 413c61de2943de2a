// Printing, saving a file the user names, and the spreadsheet library, which
// is loaded on first use so the page starts without it.
import { errorText, saveDialog, showToast } from "./helpers.js";

function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

// Content the script inserted can come out blank in the web view's print
// preview unless the layout is rebuilt first.
export async function printPage() {
  const body = document.body;
  body.style.display = "none";
  void body.offsetHeight;
  body.style.display = "";
  await nextFrame();
  await nextFrame();
  window.print();
}

// The page's one way to save a file that the user names. Gives true when the
// file was written; false when the user cancelled or anything failed.
export async function saveFileNative(defaultName, filters, writeFn) {
  try {
    const path = await saveDialog({ defaultPath: defaultName, filters });
    if (!path) return false;
    await writeFn(path);
    showToast("File saved: " + path);
    return true;
  } catch (err) {
    showToast("Failed to save file: " + errorText(err), true);
    return false;
  }
}

const XLSX_ADDRESS = "vendor/xlsx.full.min.js";
let xlsxLoading = null;

// Resolves with the spreadsheet library (the global XLSX), injecting its
// script once; a failed load is forgotten so the next use tries again.
export function loadXlsx() {
  if (window.XLSX) return Promise.resolve(window.XLSX);
  if (xlsxLoading) return xlsxLoading;
  xlsxLoading = new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = XLSX_ADDRESS;
    script.addEventListener("load", () => {
      if (window.XLSX) resolve(window.XLSX);
      else reject("The spreadsheet library did not load.");
    });
    script.addEventListener("error", () => reject("The spreadsheet library could not be loaded."));
    document.head.appendChild(script);
  }).catch((err) => {
    xlsxLoading = null;
    return Promise.reject(err);
  });
  return xlsxLoading;
}
