// Page start: the theme first, then the app shell beneath the login gate.
import { applyCurrencySetting } from "./helpers.js";
import { onShopSettings } from "./state.js";
import { initThemeToggle } from "./theme.js";
import { wireShell } from "./shell.js";
import { initAuthGate, wireAuthGate } from "./auth.js";

function start() {
  initThemeToggle();
  // The currency follows every settings record the page takes in; this runs
  // before any screen hears of the record, so their amounts use it.
  onShopSettings((settings) => applyCurrencySetting(settings.currency || "BDT"));
  wireShell();
  wireAuthGate();
  document.getElementById("appShell").classList.remove("hidden");
  initAuthGate();
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
