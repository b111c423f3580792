// A reporter for node's test runner that says what runs as it runs: a line when
// a test starts ("running: NAME"), and one when it ends ("ok: NAME (2.3 s)" or
// "FAILED: NAME (2.3 s)" with the first lines of what went wrong); the steps of
// a test (its subtests) indented under it. scripts/test-web runs each file of
// the page's tests with its own runner beside the others, this reporter on
// standard output and node's full report (TAP, with what went wrong) in a log,
// so that every file's tests are said while they run (one runner holds back
// what the files after its first say until that one ends), and scripts/progress
// says which still run when none has ended for a few seconds.
const indent = (nesting) => '  '.repeat(nesting);
const seconds = (ms) => (ms >= 100 ? `${(ms / 1000).toFixed(1)} s` : `${Math.round(ms)} ms`);

export default async function* says(source) {
  for await (const { type, data } of source) {
    // The file itself is reported as a test named by its path.
    if (!data || typeof data.name !== 'string' || data.name.startsWith('/')) continue;
    const at = indent(data.nesting || 0);
    if (type === 'test:dequeue') {
      yield `${at}running: ${data.name}\n`;
    } else if (type === 'test:pass') {
      const skipped = data.skip !== undefined && data.skip !== false ? ', skipped' : '';
      yield `${at}ok: ${data.name} (${seconds(data.details?.duration_ms ?? 0)}${skipped})\n`;
    } else if (type === 'test:fail') {
      const error = data.details?.error;
      const cause = error?.cause ?? error;
      const why = String(cause?.message ?? cause ?? '').split('\n').slice(0, 8);
      yield `${at}FAILED: ${data.name} (${seconds(data.details?.duration_ms ?? 0)})\n` +
        why.map((l) => `${at}  ${l}\n`).join('');
    }
  }
}
