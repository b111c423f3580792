// Puts the page together: the shell (web/shell.html) with the script that
// emscripten wrote and its WebAssembly, all in one HTML file that needs no other.
// The WebAssembly goes in gzip-compressed and base64-encoded; the page's script
// (web/page.js) inflates it with the browser's DecompressionStream. So do the
// show's own source files, which the study of the show quotes (web/study.js):
// one JSON object of their texts by name, inflated when the study first opens.
//
// Usage: node bundle.mjs SHELL.html SCRIPT.js MODULE.wasm OUT.html [ROOT SOURCE...]
// (each SOURCE named from ROOT, as the study names it: show/opening.cpp)
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { gzipSync } from 'node:zlib';

const [shellPath, scriptPath, wasmPath, outPath, sourceRoot, ...sourceNames] = process.argv.slice(2);
if (!outPath) {
  console.error('usage: node bundle.mjs SHELL.html SCRIPT.js MODULE.wasm OUT.html [ROOT SOURCE...]');
  process.exit(2);
}
const shell = readFileSync(shellPath, 'utf8');
const script = readFileSync(scriptPath, 'utf8');
const wasm = gzipSync(readFileSync(wasmPath), { level: 9 }).toString('base64');
const texts = {};
for (const name of sourceNames) texts[name] = readFileSync(join(sourceRoot, name), 'utf8');
const sources = gzipSync(JSON.stringify(texts), { level: 9 }).toString('base64');

const marker = '{{{ SCRIPT }}}';
if (shell.split(marker).length !== 2) {
  console.error(`bundle.mjs: ${shellPath} must hold ${marker} once`);
  process.exit(1);
}
// Inline, the script must not close its element early.
if (/<\/script/i.test(script)) {
  console.error(`bundle.mjs: ${scriptPath} holds "</script", which would end the page's script early`);
  process.exit(1);
}
const page = shell.replace(marker, () =>
  `<script>var koopwindWasm = "${wasm}", koopwindSources = "${sources}";</script>\n<script>\n${script}\n</script>`);
mkdirSync(dirname(outPath), { recursive: true });
writeFileSync(outPath + '.part', page);
renameSync(outPath + '.part', outPath);
