// Applies the stored theme before the first paint, so a dark page never
// flashes light. The page's own script takes over once it has loaded.
try {
  if (localStorage.getItem("qorvane_theme") === "dark") document.documentElement.setAttribute("data-theme", "dark");
} catch (err) {
  // Storage that cannot be read leaves the light theme.
}
