#pragma once

namespace qorvane {

// Placed into the app's top frame before any script of the page: defines
// window.__QORVANE__ over the "qorvane" message handler. Every call travels as
// one JSON text and is answered with {"ok":true,"value":...} or
// {"ok":false,"error":"..."}; bytes cross as Base64 inside that JSON. A long
// answer's reply is {"fetch":address} instead, and the answer's text is
// fetched there; calls still settle in the order they were answered. An answer
// that cannot be fetched fails its call with an error text, as a command does.
inline constexpr const char* bridge_script = R"JS((() => {
  const handler = window.webkit.messageHandlers.qorvane;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const fetchOwn = window.fetch.bind(window);
  const bodyText = Response.prototype.text;
  const statusOf = Object.getOwnPropertyDescriptor(Response.prototype, 'status').get;
  const fetchAnswer = (address) => fetchOwn(address)
    .then((response) => {
      const status = statusOf.call(response);
      if (status !== 200) throw new Error('status ' + status);
      return bodyText.call(response);
    })
    .then(parse)
    .catch((failure) => ({ ok: false, error: 'The answer to this call could not be read: ' + String(failure?.message ?? failure) }));
  const read = (text) => {
    const answer = parse(text);
    return typeof answer.fetch === 'string' ? fetchAnswer(answer.fetch) : answer;
  };
  let previous = Promise.resolve();
  const call = (request) => {
    const answered = post(stringify(request)).then(read);
    const settled = previous.then(() => answered);
    previous = settled.catch(() => {});
    return settled.then((answer) => {
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };
  const toBase64 = (bytes) => {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  };
  const api = {
    invoke: (cmd, args = {}) => call({ op: 'invoke', cmd: String(cmd), args: args ?? {} }),
    dialog: Object.freeze({
      save: (options = {}) => call({ op: 'save', options: options ?? {} }),
      message: (text) => { call({ op: 'message', text: String(text) }); return Promise.resolve(); },
      confirm: (text) => call({ op: 'confirm', text: String(text) }),
    }),
    fs: Object.freeze({
      writeTextFile: (path, text) => call({ op: 'writeText', path: String(path), text: String(text) }),
      writeFile: (path, bytes) => {
        const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
        return call({ op: 'writeBytes', path: String(path), base64: toBase64(view) });
      },
    }),
  };
  Object.defineProperty(window, '__QORVANE__', { value: Object.freeze(api), enumerable: false, configurable: false, writable: false });
})();)JS";

}  // namespace qorvane
