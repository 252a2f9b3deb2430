// The demo tour in the browser: the page plays the key script on its virtual
// clock, and each snap: NAME's canvas must equal the headless host's
// snapshot of the same name, byte for byte: a graphics snapshot's
// NAME.vram through NAME.pal's registers (six-bit levels spread over 0..255),
// a text one's NAME.screen in cells of 8 x 16 from the glyph table, in the
// 16 text colours.
//   node tour.mjs SITE_DIR KEY_SCRIPT SNAPSHOT_DIR GLYPH_TABLE
import { readFileSync } from 'node:fs';
import { Browser, serve } from './cdp.mjs';
import { snapshotRgb } from './pictures.mjs';

const [site, scriptFile, snapDir, glyphFile] = process.argv.slice(2);
const script = readFileSync(scriptFile, 'utf8');
const glyphs = readFileSync(glyphFile);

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
    const want = snapshotRgb(snapDir, name, glyphs);
    if (!want) {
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
