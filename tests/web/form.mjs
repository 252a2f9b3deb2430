// The application form with real key events on the real clock: the menu, a
// page, the form typed into and saved, the download button, and the form
// still there when the visitor comes back. Before each step the test waits
// until the canvas shows the headless host's snapshot of that moment of
// form.keys (the same keys), so it runs at the page's own pace; the
// downloaded KORVEL.APP must equal the form the headless host saved.
// The speaker's tones must be the headless host's trace's.
//   node form.mjs SITE_DIR SNAPSHOT_DIR EXPECTED_FORM GLYPH_TABLE TRACE
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Browser, serve } from './cdp.mjs';
import { check, fail, finish } from './checks.mjs';
import { canvasShows, snapshotRgb } from './pictures.mjs';

const [site, snapDir, expectedFile, glyphFile, traceFile] = process.argv.slice(2);
// "t=16000 tone 70", "t=16100 tone off": the tones, 0 for off.
const expectedTones = readFileSync(traceFile, 'utf8').split('\n')
  .map((l) => /^t=\d+ tone (\S+)$/.exec(l)).filter((m) => m).map((m) => (m[1] === 'off' ? 0 : Number(m[1])));
const expected = readFileSync(expectedFile);
const glyphs = readFileSync(glyphFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const kNamed = { ArrowUp: 38, ArrowDown: 40, Enter: 13, Escape: 27, Backspace: 8, PageDown: 34 };

async function press(browser, key) {
  const code = kNamed[key];
  const down = code !== undefined
    ? { type: 'rawKeyDown', key, code: key, windowsVirtualKeyCode: code }
    : { type: 'keyDown', key, text: key, unmodifiedText: key, windowsVirtualKeyCode: key.toUpperCase().charCodeAt(0) };
  await browser.send('Input.dispatchKeyEvent', down);
  await browser.send('Input.dispatchKeyEvent', { type: 'keyUp', key, windowsVirtualKeyCode: down.windowsVirtualKeyCode });
  await sleep(40);
}

async function type(browser, text) {
  for (const c of text) await press(browser, c);
}


const waitForPicture = (browser, name, ms) => canvasShows(browser, snapshotRgb(snapDir, name, glyphs), name, ms);

async function step(browser, name) {
  const ok = await waitForPicture(browser, name);
  check(ok, `the canvas shows ${name} as the headless host does`);
  if (!ok) throw new Error(`stopped at ${name}`);
}

const downloads = mkdtempSync(join(tmpdir(), 'korvel-downloads-'));
const server = await serve(site);
const browser = await Browser.launch();
try {
  await browser.send('Runtime.enable');
  await browser.send('Page.enable');
  await browser.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await browser.send('Page.navigate', { url: `http://127.0.0.1:${server.address().port}/index.html` });
  await browser.waitFor('typeof Module !== "undefined" && Module.korvel && Module.korvel.firstFrameMs !== null', 30000);
  check(await browser.evaluate('document.activeElement.id === "desk"'), 'the desk (the canvas\'s box) has the focus once the page is loaded');

  await step(browser, 'menu');
  await press(browser, 'ArrowDown');
  await press(browser, 'Enter');
  await step(browser, 'page');
  await press(browser, 'PageDown');
  await step(browser, 'page-down');
  await press(browser, 'Escape');
  await step(browser, 'menu-again');
  for (let i = 0; i < 7; ++i) await press(browser, 'ArrowDown');
  await press(browser, 'Enter');
  await step(browser, 'form');
  // Opening the form wrote KORVEL.APP from the data file's empty form: that
  // is kept in the browser, but it is no save, and the status says none.
  await browser.waitFor('Module.korvel.stores >= 1', 15000, 'the new form file to be kept in the browser');
  const opened = await browser.evaluate('document.getElementById("status").textContent');
  check(!/Saved/.test(opened) && await browser.evaluate('Module.korvel.saves') === 0,
    `the status claims no save when the form opens ("${opened}")`);
  await type(browser, 'Lakeside BBT');
  await press(browser, 'Backspace');
  await type(browser, 'S');
  await press(browser, 'Enter');
  await type(browser, 'Thunder Bay, ON');
  // Up twice to a line without a field: the typed x is refused with a tone.
  await press(browser, 'ArrowUp');
  await press(browser, 'ArrowUp');
  await type(browser, 'x');
  await browser.waitFor(`Module.korvel.tones.length >= ${expectedTones.length}`, 10000, 'the refusal tone');
  await press(browser, 'Escape');
  await browser.waitFor('Module.korvel.saves >= 1', 15000, 'the form to be saved in the browser');
  await step(browser, 'saved');
  const saved = await browser.evaluate('document.getElementById("status").textContent');
  check(/^Saved KORVEL\.APP in this browser at \d\d:\d\d\.$/.test(saved), `after the save the status names the form and the time ("${saved}")`);
  const tones = await browser.evaluate('Module.korvel.tones');
  check(JSON.stringify(tones) === JSON.stringify(expectedTones),
    `the speaker plays the headless host's tones (${JSON.stringify(tones)}, trace ${JSON.stringify(expectedTones)})`);
  const audio = await browser.evaluate('Module.korvel.audio()');
  check(audio !== null && audio.type === 'square', 'the first key started the speaker\'s square wave');
  await press(browser, 'Escape');
  await step(browser, 'menu-end');

  // The download button, clicked with the mouse.
  const r = JSON.parse(await browser.evaluate('JSON.stringify(document.getElementById("download").getBoundingClientRect())'));
  for (const type of ['mousePressed', 'mouseReleased'])
    await browser.send('Input.dispatchMouseEvent', { type, x: r.x + r.width / 2, y: r.y + r.height / 2, button: 'left', clickCount: 1 });
  const file = join(downloads, 'KORVEL.APP');
  for (let i = 0; i < 100 && !existsSync(file); ++i) await sleep(100);
  await sleep(300);
  check(existsSync(file), 'the download button gives KORVEL.APP');
  if (existsSync(file)) {
    const got = readFileSync(file);
    check(got.includes('Lakeside BBS') && got.includes('Thunder Bay, ON'), 'the downloaded form holds the typed fields');
    check(got.equals(expected), `the downloaded form is the headless host's, byte for byte (${got.length} and ${expected.length} bytes)`);
  }
  check(await browser.evaluate('document.activeElement.id === "desk"'), 'the desk has the focus back after the download');

  // Keyboard alone: Tab leaves the desk for the buttons and Shift+Tab comes
  // back, each focus with a visible outline.
  const outline = `(() => { const e = document.activeElement, st = getComputedStyle(e);
    return JSON.stringify({ id: e.id, tag: e.tagName, visible: st.outlineStyle !== 'none' && parseFloat(st.outlineWidth) >= 2 ||
      getComputedStyle(document.getElementById('canvas')).outlineStyle !== 'none' && e.id === 'desk' }); })()`;
  const tab = async (shift) => {
    for (const type of ['rawKeyDown', 'keyUp'])
      await browser.send('Input.dispatchKeyEvent', { type, key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9, modifiers: shift ? 8 : 0 });
    await sleep(50);
    return JSON.parse(await browser.evaluate(outline));
  };
  const onDesk = JSON.parse(await browser.evaluate(outline));
  const next = await tab(false);
  const back = await tab(true);
  check(onDesk.id === 'desk' && onDesk.visible && next.tag === 'BUTTON' && next.visible && back.id === 'desk' && back.visible,
    `Tab leaves the desk for a button and Shift+Tab comes back, the focus always drawn (${JSON.stringify([onDesk, next, back])})`);

  // A desktop browser without touch shows the bar of keys only when asked.
  const hiddenAtFirst = await browser.evaluate('document.getElementById("keys").hidden');
  const k = JSON.parse(await browser.evaluate('JSON.stringify(document.getElementById("show-keys").getBoundingClientRect())'));
  for (const type of ['mousePressed', 'mouseReleased'])
    await browser.send('Input.dispatchMouseEvent', { type, x: k.x + k.width / 2, y: k.y + k.height / 2, button: 'left', clickCount: 1 });
  const shownThen = await browser.evaluate('!document.getElementById("keys").hidden && document.getElementById("show-keys").getAttribute("aria-pressed") === "true"');
  check(hiddenAtFirst && shownThen, 'on a desktop the bar of keys is hidden until the Keys button shows it');

  // The visitor comes back: the form is still in the browser's storage.
  await browser.send('Page.reload', {});
  await browser.waitFor('typeof Module !== "undefined" && Module.korvel && Module.korvel.firstFrameMs !== null', 30000);
  const kept = await browser.evaluate('Array.from(Module.korvel.readFile("KORVEL.APP") || [])');
  check(Buffer.from(kept).equals(expected), 'after a reload the browser still has the saved form');
} catch (e) {
  fail(e.message);
} finally {
  await browser.close();
  server.close();
  rmSync(downloads, { recursive: true, force: true });
}
finish();
