// The page's first script, in its head (web/bundle.mjs puts it there, right
// after the show's WebAssembly): it unpacks the WebAssembly before the rest of
// the page is read; the module's script (web/page.js) compiles and instantiates
// it when it runs. The WebAssembly and the show's source texts (which the study
// of the show quotes) come inside the page, gzip-compressed and base64-encoded,
// each as the text of a script element that the browser does not run, so that
// the browser reads them as text and never parses them as script.

// Until web/page.js has fitted the LCD, the page's style keeps the player out of
// sight (web/shell.html).
document.documentElement.classList.add('scripted');

// The contents of such an element, unpacked: a promise of its bytes. The
// browser inflates them (DecompressionStream), and they are read off the stream
// as it gives them; a browser that inflates at once (Chromium does) has them
// whole by the end of this script's turn, before it reads on.
function koopwindUnpack(id) {
  'use strict';
  const text = document.getElementById(id).text;
  const inflate = new DecompressionStream('gzip');
  const reader = inflate.readable.getReader();
  const parts = [];
  let size = 0;
  const read = () => reader.read().then((part) => {
    if (!part.done) {
      parts.push(part.value);
      size += part.value.length;
      return read();
    }
    const bytes = new Uint8Array(size);
    for (let i = 0, at = 0; i < parts.length; at += parts[i].length, i++) bytes.set(parts[i], at);
    return bytes;
  });
  // Browsers without Uint8Array.fromBase64 have a data: URL decode it.
  const packed = Uint8Array.fromBase64 ? Promise.resolve(Uint8Array.fromBase64(text))
    : fetch('data:application/gzip;base64,' + text).then((r) => r.arrayBuffer());
  return packed.then((bytes) => {
    const w = inflate.writable.getWriter();
    w.write(bytes);
    w.close();
    return read();
  });
}

// The show's WebAssembly: `ready` resolves to its bytes (or rejects with an
// Error that says, in the page's words, why they cannot be had), and `bytes`
// are those bytes from then until web/page.js has compiled them.
var koopwindWasm = (function () {
  'use strict';
  const wasm = { bytes: null };
  wasm.ready = typeof DecompressionStream === 'undefined'
    ? Promise.reject(new Error('this browser cannot unpack the page (it has no DecompressionStream); a newer one can'))
    : koopwindUnpack('koopwind-module')
      .then((bytes) => (wasm.bytes = bytes), (e) => { throw new Error('the WebAssembly did not start: ' + e); });
  // Taken up by web/page.js; until then a failure is no unhandled rejection.
  wasm.ready.catch(() => {});
  return wasm;
})();
