// What the page's Content-Security-Policy must refuse and allow, probed from
// inside the page, shared by the browser tests (page-test-server) and the real
// window. An expression: it evaluates to a promise of the outcome. The checks
// run from a timer, as the page's own code would: code evaluated by a test
// driver itself may be exempt from the policy.
export const policyProbe = `new Promise((resolve) => setTimeout(() => {
  let evalBlocked = false;
  try { eval('1 + 1'); } catch { evalBlocked = true; }
  let functionBlocked = false;
  try { new Function('return 1')(); } catch { functionBlocked = true; }
  window.__inlineRan = false;
  const button = document.createElement('button');
  button.setAttribute('onclick', 'window.__inlineRan = true');
  document.body.appendChild(button);
  button.click();
  button.remove();
  const inline = document.createElement('script');
  inline.textContent = 'window.__inlineScriptRan = true';
  document.head.appendChild(inline);
  const styled = document.createElement('div');
  styled.setAttribute('style', 'width: 123px');
  document.body.appendChild(styled);
  const styleAttributeWidth = styled.getBoundingClientRect().width;
  styled.remove();
  resolve({ evalBlocked, functionBlocked, inlineRan: window.__inlineRan,
            inlineScriptRan: window.__inlineScriptRan === true, styleAttributeWidth });
}, 0))`;

// Eval, inline handlers and inline scripts refused; style attributes allowed.
export const policyProbeExpected = {
  evalBlocked: true, functionBlocked: true, inlineRan: false, inlineScriptRan: false, styleAttributeWidth: 123,
};
