// The show's videos as a person watches them in Debian's Chromium (headless,
// driven by playwright-core): show.mp4 and show.webm, as `koopwind --record`
// makes them, each play from start to end at 1x in a <video> element. Several
// times a second the frame on screen is read back (as 128 x 64 one-bit pixels,
// each LCD pixel's block sampled at its centre) with its media time, and compared with
// the frame that the file holds for that time as ffmpeg decodes it (that those
// are the device's displays at their times, tests/video_test.cpp checks); the
// video's time against the wall clock gives its pace, and each frame's media
// time against the time Chromium presented it (requestVideoFrameCallback) how
// far from its time it came: with a variable frame rate (each display once, as
// long as it stands), a frame after a long one came up to 0.9 s early, so the
// videos keep 60 frames a second. The time of a frame read is the media time of
// the frame last presented.
//
//   node bench/video_in_browser.mjs [BUILD_DIR]   (about 100 s: the two play at 1x side by side)
//
// Prints, for each video, what Chromium says of it (can it play it, its size and
// duration), its pace, how many frames read back are the file's frame of that
// moment, and whether the last one, once the video ended, is the closing
// picture; ends with "met" or "NOT met" (status 1): a video that does not play
// through to the closing picture, a duration or pace more than a frame or 1 %
// off, a frame presented more than 50 ms from its time, or a frame read that is
// neither the file's frame at its time nor the one next to it (a frame read can
// be the one presented next: Chromium may have moved on as it is drawn).
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launch, root, serve } from '../tests/web/browser.mjs';

const build = resolve(process.argv[2] || join(root, 'build'));
const work = mkdtempSync(join(tmpdir(), 'koopwind-video-browser-'));
const clock = '1000';

// The videos, and the device time at which the show ends.
let showEnd = 0;
for (const kind of ['mp4', 'webm']) {
  // The show ends with the key q: status 113.
  const run = spawnSync(join(build, 'koopwind'), ['--display', 'none', '--speed', 'max', '--key', 'q',
    '--clock', clock, '--stats', '--record', join(work, `show.${kind}`)], { stdio: ['ignore', 'ignore', 'pipe'] });
  if (run.status !== 113) throw new Error(`koopwind --record show.${kind}: ${run.stderr}`);
  showEnd = Number(/device time\s+([\d.]+)/.exec(run.stderr.toString())?.[1] || 0);
}
writeFileSync(join(work, 'index.html'), '<!doctype html><meta charset="utf-8"><body style="margin:0;background:#000">' +
  '<video id="v" muted playsinline style="width:1280px;height:640px"></video></body>');

// One-bit pixels of the frame on screen, with its media time: drawn as Chromium
// presents the next frame (in requestVideoFrameCallback, where the frame drawn
// is the one presented), or, when none comes within 0.4 s (a display that
// stands), the one presented last.
async function readFrame() {
  const v = document.getElementById('v');
  const c = (window.koopwindCanvas ||= Object.assign(document.createElement('canvas'), { width: 1280, height: 640 }));
  const g = c.getContext('2d', { willReadFrequently: true });
  const read = (at) => {
    g.drawImage(v, 0, 0, 1280, 640);
    const d = g.getImageData(0, 0, 1280, 640).data;
    let bits = '';
    for (let y = 0; y < 64; y++)
      for (let x = 0; x < 128; x++) {
        const i = ((y * 10 + 5) * 1280 + x * 10 + 5) * 4;
        bits += 0.2126 * d[i] + 0.7152 * d[i + 1] + 0.0722 * d[i + 2] < 128 ? '1' : '0';
      }
    return { at, current: v.currentTime, bits, ended: v.ended, wall: performance.now() };
  };
  const presented = await Promise.race([
    new Promise((ok) => { window.koopwindRead = (at) => ok(read(at)); }),
    new Promise((ok) => setTimeout(() => ok(null), 400)),
  ]);
  window.koopwindRead = null;
  return presented || read(window.koopwindShown ?? 0);
}

async function watch(browser, url, kind) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 640 } });
  await page.goto(url);
  const facts = await page.evaluate(async (src) => {
    const v = document.getElementById('v');
    const type = src.endsWith('.mp4') ? 'video/mp4; codecs="avc1.640020"' : 'video/webm; codecs="vp9"';
    const can = v.canPlayType(type);
    v.src = src;
    await new Promise((ok, fail) => { v.onloadedmetadata = ok; v.onerror = () => fail(new Error('cannot load ' + src)); });
    return { can, duration: v.duration, width: v.videoWidth, height: v.videoHeight };
  }, `${url}show.${kind}`);
  // The time of the frame on screen is the media time of the last frame that
  // Chromium presented (currentTime runs ahead of it).
  await page.evaluate(() => {
    const v = document.getElementById('v');
    window.koopwindOffsets = [];
    const shown = (now, frame) => {
      window.koopwindShown = frame.mediaTime;
      if (window.koopwindRead) window.koopwindRead(frame.mediaTime);
      window.koopwindOffsets.push([frame.mediaTime, frame.presentationTime / 1000 - frame.mediaTime, v.currentTime]);
      v.requestVideoFrameCallback(shown);
    };
    v.requestVideoFrameCallback(shown);
    return v.play();
  });
  const seen = [];
  for (;;) {
    const f = await page.evaluate(readFrame);
    seen.push(f);
    if (f.ended) break;
    await page.waitForTimeout(100);
  }
  const offsets = await page.evaluate(() => window.koopwindOffsets);
  await page.close();
  // How far from its time each frame was presented, against the first one.
  const off = offsets.map(([, o]) => Math.abs(o - offsets[0][1]));
  return { kind, facts, seen, presented: off.length, late: off.filter((o) => o > 0.05).length, worst: Math.max(...off) };
}

// The file's frames as ffmpeg decodes them: their times, and each as one-bit
// pixels (the sample nearest each block's centre, halfway between the colours).
function fileFrames(path) {
  const times = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v', '-show_entries',
    'frame=pts_time', '-of', 'json', path]).toString()).frames.map((f) => Number(f.pts_time));
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', path, '-vf', 'scale=128:64:flags=neighbor',
    '-pix_fmt', 'gray', '-fps_mode', 'passthrough', '-f', 'rawvideo', '-'], { maxBuffer: 1 << 30 });
  return times.map((at, i) => {
    let bits = '';
    for (let p = 0; p < 8192; p++) bits += raw[i * 8192 + p] < 118 ? '1' : '0';
    return { at, bits };
  });
}

// The file's frame shown at time `t`: the last one that begins at or before it.
function frameAt(frames, t) {
  let i = 0;
  while (i + 1 < frames.length && frames[i + 1].at <= t + 1e-6) i++;
  return i;
}

let failed = false;
const server = await serve(work);
const browser = await launch();
try {
  const runs = await Promise.all(['mp4', 'webm'].map((kind) => watch(browser, server.url, kind)));
  for (const { kind, facts, seen, presented, late, worst } of runs) {
    const file = fileFrames(join(work, `show.${kind}`));
    const playing = seen.filter((f) => !f.ended && f.at > 0);
    const first = playing[0], last = playing[playing.length - 1];
    const pace = (last.at - first.at) / ((last.wall - first.wall) / 1000);
    // Each frame read against the file's frame at its media time.
    let right = 0, next = 0, wrong = 0;
    for (const f of playing) {
      const i = frameAt(file, f.at);
      if (f.bits === file[i].bits) right++;
      else if ([i - 1, i + 1].some((j) => file[j] && f.bits === file[j].bits)) next++;
      else wrong++;
    }
    const end = seen[seen.length - 1];
    const closing = file[file.length - 1].bits;
    const held = playing.filter((f) => f.at >= showEnd && f.bits === closing).length;
    console.log(`show.${kind}: canPlayType "${facts.can}", ${facts.width} x ${facts.height}, ` +
      `duration ${facts.duration.toFixed(3)} s (the show ${showEnd.toFixed(3)} s and the 3 s hold), ${file.length} frames`);
    console.log(`  pace ${pace.toFixed(4)} video s per wall s over ${(last.at - first.at).toFixed(1)} s; ended at ` +
      `${end.at.toFixed(3)} s, ${((end.wall - first.wall) / 1000 + first.at).toFixed(1)} s after it began`);
    console.log(`  frames read: ${right} of ${playing.length} are the file's frame at their time, ${next} the ` +
      `frame next to it, ${wrong} another`);
    console.log(`  ${presented} frames presented, ${late} of them more than 50 ms from their time; the farthest ` +
      `${(worst * 1000).toFixed(0)} ms`);
    console.log(`  the closing picture read ${held} times during the 3 s hold; the last frame, once ended, ` +
      `${end.bits === closing ? 'is' : 'is NOT'} the closing picture`);
    if (!facts.can || Math.abs(facts.duration - showEnd - 3) > 1 / 60 || Math.abs(pace - 1) > 0.01 ||
        wrong > 0 || late > 0 || end.bits !== closing || held < 4)
      failed = true;
  }
} finally {
  await browser.close();
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}
console.log(failed ? 'NOT met: a video does not play as the device showed it' : 'met: both videos play as the device showed them');
process.exit(failed ? 1 : 0);
