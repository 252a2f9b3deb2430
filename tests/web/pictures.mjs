// The headless host's snapshots as the page shows them: RGB bytes, three a
// pixel, row by row; and a wait for the page's canvas to show one.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

// A register's six-bit level over 0..255: 0 -> 0, 63 -> 255, rounded.
const level8 = (six) => Math.floor(((six & 63) * 255 + 31) / 63);

// A graphics snapshot: each of the 320 x 200 pixels through its register.
export function graphicsRgb(vram, pal) {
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

// A text snapshot: 80 x 25 cells of 8 x 16 pixels from the glyph table
// (256 glyphs of 16 rows, the leftmost pixel in bit 7).
export function textRgb(screen, glyphs) {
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
          const colour = glyphs[ch * 16 + y] & (0x80 >> x) ? fg : bg;
          out.set(colour, ((row * 16 + y) * width + col * 8 + x) * 3);
        }
    }
  return out;
}

// The snapshot NAME in a headless snapshot folder, as RGB; null when there is none.
export function snapshotRgb(dir, name, glyphs) {
  const base = join(dir, name);
  if (existsSync(base + '.vram')) return graphicsRgb(readFileSync(base + '.vram'), readFileSync(base + '.pal'));
  if (existsSync(base + '.screen')) return textRgb(readFileSync(base + '.screen'), glyphs);
  return null;
}

// A text screen of blanks in light grey on black with `lines` written from
// the top row, as the console writes them (ASCII only).
export function textScreenOf(lines) {
  const screen = Buffer.alloc(4000);
  for (let i = 0; i < 2000; ++i) {
    screen[i * 2] = 32;
    screen[i * 2 + 1] = 7;
  }
  lines.forEach((line, row) => {
    for (let col = 0; col < Math.min(80, line.length); ++col) screen[(row * 80 + col) * 2] = line.charCodeAt(col);
  });
  return screen;
}

// Waits until the page's canvas shows `want` (RGB bytes; a blinking cursor
// shows it half the time); false after `ms`.
export async function canvasShows(browser, want, name, ms = 30000) {
  if (!want) throw new Error(`no headless snapshot ${name}`);
  await browser.evaluate(`window.__want = ${JSON.stringify(want.toString('base64'))}`);
  const same = `(() => {
    const c = Module.canvas, d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const w = atob(window.__want);
    if (w.length !== d.length / 4 * 3) return false;
    for (let i = 0, j = 0; i < d.length; i += 4, j += 3)
      if (d[i] !== w.charCodeAt(j) || d[i + 1] !== w.charCodeAt(j + 1) || d[i + 2] !== w.charCodeAt(j + 2)) return false;
    return true;
  })()`;
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await browser.evaluate(same)) return true;
    await new Promise((r) => setTimeout(r, 30));
  }
  return false;
}
