// The demo tour in the browser: the page plays the key script on its virtual
// clock, and each snap: NAME's canvas must equal the headless host's
// snapshot of the same name, byte for byte: a graphics snapshot's
// NAME.vram through NAME.pal's registers (six-bit levels spread over 0..255),
// a text one's NAME.screen in cells of 8 x 16 from the glyph table, in the
// 16 text colours.
//   node --experimental-websocket tour.mjs SITE_DIR KEY_SCRIPT SNAPSHOT_DIR GLYPH_TABLE
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { Browser, serve } from './cdp.mjs';

const [site, scriptFile, snapDir, glyphFile] = process.argv.slice(2);
const script = readFileSync(scriptFile, 'utf8');
const glyphs = readFileSync(glyphFile);

const level8 = (six) => Math.floor(((six & 63) * 255 + 31) / 63);

function graphicsRgb(vram, pal) {
  const out = Buffer.alloc(320 * 200 * 3);
  for (let i = 0; i < 64000; ++i)
    for (let c = 0; c < 3; ++c) out[i * 3 + c] = level8(pal[vram[i] * 3 + c]);
  return out;
}

// The 16 text colours: levels 0, 21, 42, 63; colour 6 is brown.
function textColour(index) {
  const bright = index & 8 ? 21 : 0;
  const r = (index & 4 ? 42 : 0) + bright;
  const g = index === 6 ? 21 : (index & 2 ? 42 : 0) + bright;
  const b = (index & 1 ? 42 : 0) + bright;
  return [level8(r), level8(g), level8(b)];
}

function textRgb(screen) {
  const width = 640;
  const out = Buffer.alloc(640 * 400 * 3);
  for (let row = 0; row < 25; ++row)
    for (let col = 0; col < 80; ++col) {
      const ch = screen[(row * 80 + col) * 2];
      const attr = screen[(row * 80 + col) * 2 + 1];
      const fg = textColour(attr & 15);
      const bg = textColour((attr >> 4) & 7);
      for (let y = 0; y < 16; ++y)
        for (let x = 0; x < 8; ++x) {
          const on = glyphs[ch * 16 + y] & (0x80 >> x);
          const p = ((row * 16 + y) * width + col * 8 + x) * 3;
          const colour = on ? fg : bg;
          out[p] = colour[0];
          out[p + 1] = colour[1];
          out[p + 2] = colour[2];
        }
    }
  return out;
}

function firstDifference(a, b, width) {
  for (let i = 0; i < Math.min(a.length, b.length); ++i)
    if (a[i] !== b[i]) {
      const pixel = Math.floor(i / 3);
      return `first difference at x=${pixel % width} y=${Math.floor(pixel / width)}`;
    }
  return `sizes ${a.length} and ${b.length}`;
}

const server = await serve(site);
const browser = await Browser.launch();
let failures = 0;
let compared = 0;
try {
  await browser.send('Runtime.enable');
  await browser.send('Page.enable');
  const url = `http://127.0.0.1:${server.address().port}/index.html?keys=${encodeURIComponent(script)}`;
  await browser.send('Page.navigate', { url });
  await browser.waitFor('typeof Module !== "undefined" && Module.korvel && Module.korvel.done', 120000, 'the tour to end');
  const names = await browser.evaluate('Module.korvel.snapshotOrder');
  const expected = [...script.matchAll(/(?:^|\s)snap:(\S+)/g)].map((m) => m[1]);
  if (JSON.stringify(names) !== JSON.stringify(expected)) {
    console.log(`FAIL snapshots taken ${JSON.stringify(names)}, script has ${JSON.stringify(expected)}`);
    failures++;
  }
  for (const name of names) {
    const snap = await browser.evaluate(`Module.korvel.snapshots[${JSON.stringify(name)}]`);
    const got = Buffer.from(snap.rgb, 'base64');
    let want;
    if (existsSync(join(snapDir, name + '.vram'))) {
      want = graphicsRgb(readFileSync(join(snapDir, name + '.vram')), readFileSync(join(snapDir, name + '.pal')));
    } else if (existsSync(join(snapDir, name + '.screen'))) {
      want = textRgb(readFileSync(join(snapDir, name + '.screen')));
    } else {
      console.log(`FAIL ${name}: the headless host has no snapshot of that name`);
      failures++;
      continue;
    }
    compared++;
    if (got.equals(want)) {
      console.log(`ok   ${name} (${snap.width} x ${snap.height})`);
    } else {
      console.log(`FAIL ${name}: ${firstDifference(got, want, snap.width)}`);
      failures++;
    }
  }
  const exit = await browser.evaluate('Module.korvel.exitCode');
  console.log(`the page's run ended with exit code ${exit}`);
} finally {
  await browser.close();
  server.close();
}
console.log(`${compared - Math.min(failures, compared)} passed, ${failures} failed`);
process.exit(failures === 0 && compared > 0 ? 0 : 1);
