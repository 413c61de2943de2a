// The light and dark themes. The choice lives in local storage under
// "qorvane_theme"; theme-early.js applies it before the first paint, and
// initThemeToggle applies it again once the switch exists.
import { $ } from "./helpers.js";

const THEME_STORAGE_KEY = "qorvane_theme";

function readStoredTheme() {
  try {
    return localStorage.getItem(THEME_STORAGE_KEY);
  } catch (err) {
    return null;
  }
}

function applyTheme(theme) {
  const dark = theme === "dark";
  document.documentElement.setAttribute("data-theme", dark ? "dark" : "light");
  const input = $("themeToggleInput");
  if (input) input.checked = dark;
  const label = $("themeToggleLabel");
  if (label) label.textContent = dark ? "\u{1F319} Dark Mode" : "\u2600\uFE0F Light Mode";
  try {
    localStorage.setItem(THEME_STORAGE_KEY, dark ? "dark" : "light");
  } catch (err) {
    // Storage that cannot be written keeps the theme for this page only.
  }
}

export function initThemeToggle() {
  applyTheme(readStoredTheme() === "dark" ? "dark" : "light");
  const input = $("themeToggleInput");
  if (input) {
    input.addEventListener("change", () => applyTheme(input.checked ? "dark" : "light"));
  }
}
