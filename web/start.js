// The page's first script, in its head (web/bundle.mjs puts it there, right
// after the show's WebAssembly): it starts compiling the WebAssembly at once,
// streamed, on the browser's own threads where it can, while the rest of the
// page is read and laid out; the module's script (web/page.js) instantiates it
// when it runs. The WebAssembly and the show's source texts (which the study of
// the show quotes) come inside the page, gzip-compressed and base64-encoded, each
// as the text of a script element that the browser does not run, so that the
// browser reads them as text and never parses them as script.

// The contents of such an element, unpacked: a Response, whose body the
// browser inflates itself (DecompressionStream) as it is read. (Written to the
// stream at once, which takes the browser less than a Blob's stream.)
function koopwindUnpack(id, type) {
  'use strict';
  const text = document.getElementById(id).text;
  const inflate = new DecompressionStream('gzip');
  const unpacked = new Response(inflate.readable, { headers: { 'Content-Type': type } });
  // Browsers without Uint8Array.fromBase64 have a data: URL decode it.
  const packed = Uint8Array.fromBase64 ? Promise.resolve(Uint8Array.fromBase64(text))
    : fetch('data:application/gzip;base64,' + text).then((r) => r.arrayBuffer());
  return packed.then((bytes) => {
    const w = inflate.writable.getWriter();
    w.write(bytes);
    w.close();
    return unpacked;
  });
}

// The show's WebAssembly: `ready` resolves to the compiled WebAssembly.Module
// (or rejects with an Error that says, in the page's words, why it cannot be
// had), and `module` is that module once it is there.
var koopwindWasm = (function () {
  'use strict';
  const wasm = { module: null };
  wasm.ready = typeof DecompressionStream === 'undefined'
    ? Promise.reject(new Error('this browser cannot unpack the page (it has no DecompressionStream); a newer one can'))
    : koopwindUnpack('koopwind-module', 'application/wasm')
      .then((unpacked) => (WebAssembly.compileStreaming ? WebAssembly.compileStreaming(unpacked)
        : unpacked.arrayBuffer().then((bytes) => WebAssembly.compile(bytes))))
      .then((module) => (wasm.module = module), (e) => { throw new Error('the WebAssembly did not start: ' + e); });
  // Taken up by web/page.js; until then a failure is no unhandled rejection.
  wasm.ready.catch(() => {});
  return wasm;
})();
