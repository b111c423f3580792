// Puts the page together: the shell (web/shell.html) with the script that
// emscripten wrote and its WebAssembly, all in one HTML file that needs no other.
// The WebAssembly goes in gzip-compressed and base64-encoded as the text of a
// script element that the browser does not run, in the page's head, followed by
// the script that starts compiling it (web/start.js) while the browser reads the
// rest; the module's script comes last, at the end of the body. The show's own
// source files, which the study of the show quotes (web/study.js), go in the same
// way: one JSON object of their texts by name, inflated when the study first opens.
//
// Usage: node bundle.mjs SHELL.html START.js SCRIPT.js MODULE.wasm OUT.html [ROOT SOURCE...]
// (each SOURCE named from ROOT, as the study names it: show/opening.cpp)
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { gzipSync } from 'node:zlib';

const [shellPath, startPath, scriptPath, wasmPath, outPath, sourceRoot, ...sourceNames] = process.argv.slice(2);
if (!outPath) {
  console.error('usage: node bundle.mjs SHELL.html START.js SCRIPT.js MODULE.wasm OUT.html [ROOT SOURCE...]');
  process.exit(2);
}
const shell = readFileSync(shellPath, 'utf8');
const start = readFileSync(startPath, 'utf8');
const script = readFileSync(scriptPath, 'utf8');
const packed = (bytes) => gzipSync(bytes, { level: 9 }).toString('base64');
const texts = {};
for (const name of sourceNames) texts[name] = readFileSync(join(sourceRoot, name), 'utf8');
const data = (id, bytes) => `<script type="application/octet-stream" id="${id}">${packed(bytes)}</script>`;

// Inline, a script must not close its element early.
for (const [path, text] of [[startPath, start], [scriptPath, script]]) {
  if (/<\/script/i.test(text)) {
    console.error(`bundle.mjs: ${path} holds "</script", which would end the page's script early`);
    process.exit(1);
  }
}
let page = shell;
for (const [marker, part] of [
  ['{{{ MODULE }}}', `${data('koopwind-module', readFileSync(wasmPath))}\n<script>\n${start}</script>`],
  ['{{{ SCRIPT }}}', `${data('koopwind-sources', JSON.stringify(texts))}\n<script>\n${script}\n</script>`],
]) {
  if (page.split(marker).length !== 2) {
    console.error(`bundle.mjs: ${shellPath} must hold ${marker} once`);
    process.exit(1);
  }
  page = page.replace(marker, () => part);
}
mkdirSync(dirname(outPath), { recursive: true });
writeFileSync(outPath + '.part', page);
renameSync(outPath + '.part', outPath);
