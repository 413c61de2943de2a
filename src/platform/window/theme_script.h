#pragma once

namespace qorvane {

// Placed into the app's top frame before any script of the page: tells the
// window the page's theme ("dark" or "light", from the root's data-theme)
// through the "theme" message handler each time the page sets it. The page
// sets it as it starts (before its first paint when it is dark) and when the
// user switches. The toolkit draws the opened list of a drop-down itself, in
// the colours the window gives it from this.
inline constexpr const char* theme_script = R"JS((() => {
  const handler = window.webkit.messageHandlers.theme;
  const root = document.documentElement;
  const tell = () => handler.postMessage(root.getAttribute('data-theme') === 'dark' ? 'dark' : 'light');
  new MutationObserver(tell).observe(root, { attributes: true, attributeFilter: ['data-theme'] });
})();)JS";

}  // namespace qorvane
