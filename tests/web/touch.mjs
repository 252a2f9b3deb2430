// The desk on a phone, by touch alone, and to a screen reader: Chromium
// with a phone's screen (390 x 844, then 844 x 390) and touch emulation on.
// Taps on the menu's items, a swipe on a page, the bar's keys, a tap on the
// map and in the form, text through the field the phone's keyboard writes
// to (an input method's composition and a character code page 437 lacks
// among it). Before each step the canvas must show the headless host's
// snapshot of the same moment of touch.keys, and the accessibility tree
// the texts of that snapshot's words; the saved form must be the headless
// host's. Each screen's screenshot is kept in SHOT_DIR for people to see.
//   node touch.mjs SITE_DIR SNAPSHOT_DIR EXPECTED_FORM GLYPH_TABLE SHOT_DIR
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Browser, serve } from './cdp.mjs';
import { check, fail, finish } from './checks.mjs';
import { canvasShows, snapshotRgb } from './pictures.mjs';

const [site, snapDir, expectedFile, glyphFile, shotDir] = process.argv.slice(2);
const expected = readFileSync(expectedFile);
const glyphs = readFileSync(glyphFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
mkdirSync(shotDir, { recursive: true });

const phone = { width: 390, height: 844, deviceScaleFactor: 3, mobile: true };
const landscape = { width: 844, height: 390, deviceScaleFactor: 3, mobile: true };

async function setScreen(browser, m) {
  await browser.send('Emulation.setDeviceMetricsOverride', {
    ...m, screenOrientation: m.width < m.height ? { type: 'portraitPrimary', angle: 0 } : { type: 'landscapePrimary', angle: 90 },
  });
}

// --- Touch -------------------------------------------------------------------
async function touch(browser, points) {
  const [first, ...rest] = points;
  await browser.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [first] });
  for (const p of rest) {
    await browser.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [p] });
    await sleep(16);
  }
  await browser.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await sleep(60);
}
const tapAt = (browser, x, y) => touch(browser, [{ x, y }]);

// The centre of an element's box.
async function centre(browser, selector) {
  const r = JSON.parse(await browser.evaluate(`JSON.stringify(document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect())`));
  return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
}
async function pressBar(browser, key) {
  const c = await centre(browser, `#keys button[data-key="${key}"]`);
  await tapAt(browser, c.x, c.y);
}

// The page's point over cell (column, row) of the open window's grid.
async function cellPoint(browser, column, row) {
  return JSON.parse(await browser.evaluate(`(() => {
    const s = Module.korvel.screen, c = Module.canvas, r = c.getBoundingClientRect();
    const x = s.originX + 5 * (${column} - 1) + 2, y = s.originY + 8 * (${row} - 1) + 4;
    return JSON.stringify({ x: r.left + x * r.width / c.width, y: r.top + y * r.height / c.height });
  })()`));
}
async function tapCell(browser, column, row) {
  const p = await cellPoint(browser, column, row);
  await tapAt(browser, p.x, p.y);
}
// The words say which item is where: a tap on the item with this label.
async function tapMenuItem(browser, label) {
  await browser.waitFor('Module.korvel.screen.kind === "menu" && Module.korvel.screen.lines.length > 3', 15000, 'the menu');
  const row = await browser.evaluate(`Module.korvel.screen.lines.findIndex((l) => l.trim() === ${JSON.stringify(label)}) + 1`);
  if (row < 3) throw new Error(`no menu item "${label}"`);
  await tapCell(browser, 20, row);
}

// --- The pictures and the words ----------------------------------------------
const waitForPicture = (browser, name, ms) => canvasShows(browser, snapshotRgb(snapDir, name, glyphs), name, ms);

// The headless host's words of a snapshot: the title, the grid's lines
// (blanks run together), the selected line.
function headlessWords(name) {
  const text = readFileSync(join(snapDir, `${name}.words.txt`), 'utf8');
  const title = (/^window "(.*)", \d+ columns/m.exec(text) || [])[1] || '';
  const rows = [...text.matchAll(/^\|(.*)\|( <- selected)?$/gm)];
  const squeeze = (s) => s.replace(/\s+/g, ' ').trim();
  return {
    title,
    lines: rows.map((m) => squeeze(m[1])).filter((l) => l),
    selected: squeeze((rows.find((m) => m[2]) || [])[1] || ''),
    position: (/^map cursor: (\(\S+\))/m.exec(text) || [])[1] || '',
  };
}

async function axTree(browser) {
  const { nodes } = await browser.send('Accessibility.getFullAXTree');
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const prop = (n, name) => (((n.properties || []).find((p) => p.name === name) || {}).value || {}).value;
  const name = (n) => (n.name && n.name.value) || '';
  const text = (n) => (n.childIds || []).map((id) => byId.get(id)).filter((c) => c)
    .map((c) => (c.role && c.role.value === 'StaticText' ? name(c) : text(c))).join('');
  return { nodes: nodes.filter((n) => !n.ignored), prop, name, text };
}

let shots = 0;
async function screen(browser, name, { picture = true } = {}) {
  if (picture) {
    const ok = await waitForPicture(browser, name);
    check(ok, `${name}: the canvas shows what the headless host shows`);
    if (!ok) throw new Error(`stopped at ${name}`);
  }
  // The words have settled when the page has shown the latest.
  await sleep(150);
  await browser.waitFor('Module.korvel.wordsShown()', 10000, `the words of ${name}`);
  const shot = await browser.send('Page.captureScreenshot', { format: 'png' });
  writeFileSync(join(shotDir, `${String(++shots).padStart(2, '0')}-${name}.png`), Buffer.from(shot.data, 'base64'));
  const want = headlessWords(name);
  const ax = await axTree(browser);
  const squeeze = (s) => s.replace(/\s+/g, ' ').trim();
  const names = ax.nodes.map((n) => squeeze(ax.name(n))).filter((n) => n);
  const missing = want.lines.filter((l) => !names.some((n) => n.includes(l)));
  check(missing.length === 0, `${name}: the accessibility tree holds the ${want.lines.length} lines of the headless words` +
    (missing.length ? ` (missing ${JSON.stringify(missing.slice(0, 3))})` : ''));
  check(ax.nodes.some((n) => n.role.value === 'heading' && ax.name(n) === want.title), `${name}: the window's title "${want.title}" is a heading`);
  // The live region that follows the screen (the status line is one too).
  const live = ax.nodes.find((n) => ax.prop(n, 'live') === 'polite' && n.role.value !== 'status');
  const said = live ? squeeze(ax.text(live)) : '';
  if (want.selected) {
    const options = ax.nodes.filter((n) => n.role.value === 'option');
    const chosen = options.filter((n) => ax.prop(n, 'selected') === true).map((n) => ax.name(n));
    check(chosen.length === 1 && chosen[0] === want.selected && options.length >= 2,
      `${name}: the menu is a list whose selected item is "${want.selected}" (${JSON.stringify(chosen)} of ${options.length})`);
    check(said.endsWith(want.selected), `${name}: the live region says the chosen item ("${said}")`);
  }
  if (want.position) {
    check(names.some((n) => n.includes(want.position)) && said.includes(want.position),
      `${name}: the map's position ${want.position} is in the tree and said ("${said}")`);
  }
  return { ax, said, names };
}

// --- The layout at a phone's size --------------------------------------------
async function layout(browser, what, m) {
  const got = JSON.parse(await browser.evaluate(`(() => {
    const c = Module.canvas.getBoundingClientRect();
    const keys = [...document.querySelectorAll('#keys button')].map((b) => b.getBoundingClientRect())
      .map((r) => ({ w: r.width, h: r.height, bottom: r.bottom, right: r.right, top: r.top }));
    return JSON.stringify({ c: { w: c.width, h: c.height, bottom: c.bottom, left: c.left },
      keys, scrollWidth: document.documentElement.scrollWidth, shown: !document.getElementById('keys').hidden });
  })()`));
  const shape = Math.abs(got.c.w / got.c.h - 4 / 3) < 0.02;
  if (m.width < m.height) check(shape && got.c.w >= m.width - 2, `${what}: the picture fills the width at 4:3 (${got.c.w} x ${got.c.h})`);
  else check(shape && got.c.bottom <= m.height, `${what}: the picture at 4:3 within the screen's height (${got.c.w} x ${got.c.h})`);
  check(got.shown && got.keys.length >= 12 && got.keys.every((k) => k.w >= 44 && k.h >= 44 && k.top >= got.c.bottom),
    `${what}: the bar of ${got.keys.length} keys is below the picture, each at least 44 x 44`);
  check(got.keys.every((k) => k.bottom <= m.height && k.right <= m.width), `${what}: every key is on the screen`);
  check(got.scrollWidth <= m.width, `${what}: nothing is wider than the screen (${got.scrollWidth})`);
}

const server = await serve(site);
const browser = await Browser.launch();
try {
  await browser.send('Runtime.enable');
  await browser.send('Page.enable');
  await browser.send('Accessibility.enable');
  await setScreen(browser, phone);
  await browser.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  await browser.send('Page.navigate', { url: `http://127.0.0.1:${server.address().port}/index.html` });
  await browser.waitFor('typeof Module !== "undefined" && Module.korvel && Module.korvel.firstFrameMs !== null', 30000, 'the first frame');

  const menu = await screen(browser, 'menu');
  await layout(browser, 'portrait', phone);
  const hidden = await browser.evaluate('document.getElementById("canvas").getAttribute("aria-hidden")');
  check(hidden === 'true' && !menu.ax.nodes.some((n) => n.role.value === 'canvas'), 'the canvas is hidden from assistive technology');
  const scroll = await browser.evaluate('[getComputedStyle(document.getElementById("desk")).touchAction, window.scrollY]');
  check(scroll[0] === 'none', 'the desk takes the touch: the page neither scrolls nor zooms under it');

  await tapMenuItem(browser, 'How to join');
  await screen(browser, 'page');
  // A swipe up by three text lines (each 8 of the picture's 200 rows).
  const line = await browser.evaluate('Module.canvas.getBoundingClientRect().height / 25');
  const from = await cellPoint(browser, 20, 12);
  const path = [];
  for (let i = 0; i <= 12; ++i) path.push({ x: from.x, y: from.y - (i * (3.4 * line)) / 12 });
  await touch(browser, path);
  await screen(browser, 'page-swiped');
  check(await browser.evaluate('window.scrollY') === 0, 'the swipe scrolled the desk\'s page, not the browser\'s');
  await pressBar(browser, 'Escape');
  await screen(browser, 'menu-again');

  await tapMenuItem(browser, 'Boards linked to the network');
  await screen(browser, 'boards');
  await pressBar(browser, 'Escape');

  await tapMenuItem(browser, 'Node map of North America');
  await browser.waitFor('Module.korvel.screen.kind === "map"', 15000, 'the map');
  await sleep(2000);  // the markers fade in
  await tapCell(browser, 20, 10);  // the map's cursor
  await browser.waitFor('Module.korvel.screen.position !== ""', 10000, 'the map\'s cursor');
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowDown']) await pressBar(browser, key);
  await browser.waitFor('Module.korvel.screen.position === "(2,1)"', 10000, 'the cursor at (2,1)');
  const map = await screen(browser, 'map-cursor', { picture: false });
  const boards = await browser.evaluate('Module.korvel.screen.boards.length');
  check(boards > 0 && map.names.some((n) => /^Capital Gazebo at \(134,79\)$/.test(n)),
    `the map lists its ${boards} boards with their positions ("Capital Gazebo at (134,79)")`);
  await pressBar(browser, 'Escape');
  await screen(browser, 'menu-map');

  await tapMenuItem(browser, 'Application form');
  const form = await screen(browser, 'form');
  check(/^Board name: empty$/.test(form.said.split('. ').pop()), `the form's first field is said with its label ("${form.said}")`);
  // A tap on the next field's line: the cursor goes there and the phone's
  // keyboard comes up (the typing field has the focus).
  const row = await browser.evaluate('Module.korvel.screen.cursorRow');
  await tapCell(browser, 18, row + 1);
  await browser.waitFor(`Module.korvel.screen.cursorRow === ${row + 1}`, 10000, 'the cursor on the tapped line');
  check(await browser.evaluate('document.activeElement.id') === 'typing', 'a tap in the form brings up the phone\'s keyboard');
  await browser.send('Input.insertText', { text: 'Thunder Bay, ON' });
  await tapCell(browser, 18, row);
  await browser.waitFor(`Module.korvel.screen.cursorRow === ${row} && Module.korvel.screen.cursorColumn === 18`, 10000,
    'the cursor at the first field\'s start');
  await browser.send('Input.insertText', { text: 'Lakeside ' });
  // An input method composes "BB", then commits it.
  await browser.send('Input.imeSetComposition', { text: 'B', selectionStart: 1, selectionEnd: 1 });
  await browser.send('Input.imeSetComposition', { text: 'BB', selectionStart: 2, selectionEnd: 2 });
  await browser.send('Input.insertText', { text: 'BB' });
  const tones = await browser.evaluate('Module.korvel.tones.length');
  await browser.send('Input.insertText', { text: '€' });
  await browser.waitFor(`Module.korvel.tones.length > ${tones}`, 10000, 'the refusal tone for the euro sign');
  await browser.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Backspace', code: 'Backspace', windowsVirtualKeyCode: 8 });
  await browser.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Backspace', code: 'Backspace', windowsVirtualKeyCode: 8 });
  await browser.send('Input.insertText', { text: 'S' });
  const typed = await screen(browser, 'typed');
  check(/Board name: Lakeside BBS/.test(typed.said), `the field's label and text are said ("${typed.said}")`);
  check(await browser.evaluate('Module.korvel.tones[Module.korvel.tones.length - 2]') === 70, 'the euro sign got the editor\'s 70 Hz tone');
  const before = await browser.evaluate('document.getElementById("status").textContent');
  check(!/Saved/.test(before), `no "Saved" before the save ("${before}")`);
  await pressBar(browser, 'Escape');
  await browser.waitFor('Module.korvel.saves >= 1', 15000, 'the form\'s save');
  await browser.waitFor('document.activeElement.id === "desk"', 10000, 'the phone\'s keyboard to go with the form');
  await screen(browser, 'saved');
  const status = await browser.evaluate('document.getElementById("status").textContent');
  check(/^Saved KORVEL\.APP in this browser at \d\d:\d\d\.$/.test(status), `the status names what was saved ("${status}")`);
  const stored = Buffer.from(await browser.evaluate('Array.from(Module.korvel.readFile("KORVEL.APP") || [])'));
  check(stored.equals(expected), `the form saved by touch is the headless host's, byte for byte (${stored.length} and ${expected.length} bytes)`);
  await pressBar(browser, 'Escape');
  await screen(browser, 'menu-end');

  // Each announcement once: none said twice in a row (a window's opening,
  // the bar's slide and the form's typing each settle before they speak).
  const said = await browser.evaluate('Module.korvel.announced');
  const repeats = said.filter((a, i) => i > 0 && a === said[i - 1]);
  check(said.length >= 10 && repeats.length === 0, `${said.length} announcements, none repeated (${JSON.stringify(repeats)})`);

  // Turned sideways: the picture and the bar still on the screen.
  await setScreen(browser, landscape);
  await sleep(300);
  await layout(browser, 'landscape', landscape);
  const shot = await browser.send('Page.captureScreenshot', { format: 'png' });
  writeFileSync(join(shotDir, `${String(++shots).padStart(2, '0')}-landscape.png`), Buffer.from(shot.data, 'base64'));
} catch (e) {
  fail(e.message);
} finally {
  await browser.close();
  server.close();
}
finish();
