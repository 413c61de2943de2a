// Page start: the theme first, then the app shell beneath the login gate.
document.addEventListener("DOMContentLoaded", () => {
  initThemeToggle();
  wireShell();
  wireAuthGate();
  $("appShell").classList.remove("hidden");
  initAuthGate();
});
