// The application form with real key events on the real clock: the menu, a
// page, the form typed into and saved, the download button, and the form
// still there when the visitor comes back. The downloaded KORVEL.APP must
// equal, byte for byte, the form the headless host saves for the same keys.
//   node --experimental-websocket form.mjs SITE_DIR EXPECTED_FORM
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Browser, serve } from './cdp.mjs';

const [site, expectedFile] = process.argv.slice(2);
const expected = readFileSync(expectedFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const kNamed = { ArrowDown: 40, Enter: 13, Escape: 27, Backspace: 8, PageDown: 34 };

async function press(browser, key) {
  const code = kNamed[key];
  const down = code !== undefined
    ? { key, code: key, windowsVirtualKeyCode: code, ...(key === 'Enter' ? { text: '\r' } : {}) }
    : { key, text: key, unmodifiedText: key, windowsVirtualKeyCode: key.toUpperCase().charCodeAt(0) };
  await browser.send('Input.dispatchKeyEvent', { type: code !== undefined && key !== 'Enter' ? 'rawKeyDown' : 'keyDown', ...down });
  await browser.send('Input.dispatchKeyEvent', { type: 'keyUp', key, windowsVirtualKeyCode: down.windowsVirtualKeyCode });
  await sleep(60);
}

async function type(browser, text) {
  for (const c of text) await press(browser, c);
}

let failures = 0;
let passed = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (ok) passed++;
  else failures++;
}

const downloads = mkdtempSync(join(tmpdir(), 'korvel-downloads-'));
const server = await serve(site);
const browser = await Browser.launch();
try {
  await browser.send('Runtime.enable');
  await browser.send('Page.enable');
  await browser.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  await browser.send('Page.navigate', { url });
  await browser.waitFor('typeof Module !== "undefined" && Module.korvel && Module.korvel.firstFrameMs !== null', 30000);
  check(await browser.evaluate('document.activeElement === Module.canvas'), 'the canvas has the focus once the page is loaded');
  await sleep(8000);  // the banner and the intro, to the menu

  // A page: How to join, one page down, back to the menu.
  await press(browser, 'ArrowDown');
  await press(browser, 'Enter');
  await sleep(2500);
  await press(browser, 'PageDown');
  await sleep(500);
  await press(browser, 'Escape');
  await sleep(2000);

  // The form: seven further down from How to join, then two fields and Esc.
  for (let i = 0; i < 7; ++i) await press(browser, 'ArrowDown');
  await press(browser, 'Enter');
  await sleep(3000);
  await type(browser, 'Lakeside BBT');
  await press(browser, 'Backspace');
  await type(browser, 'S');
  await press(browser, 'Enter');
  await type(browser, 'Thunder Bay, ON');
  await press(browser, 'Escape');
  await browser.waitFor('Module.korvel.saves >= 1', 15000, 'the form to be saved in the browser');
  await sleep(2000);
  await press(browser, 'Escape');  // the confirmation, back to the menu
  await sleep(2000);

  // The download button, clicked with the mouse.
  const box = await browser.evaluate(
    'JSON.stringify(document.getElementById("download").getBoundingClientRect())');
  const r = JSON.parse(box);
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
  check(await browser.evaluate('document.activeElement === Module.canvas'), 'the canvas has the focus back after the download');

  // The visitor comes back: the form is still in the browser's storage.
  await browser.send('Page.reload', {});
  await browser.waitFor('typeof Module !== "undefined" && Module.korvel && Module.korvel.firstFrameMs !== null', 30000);
  const kept = await browser.evaluate('Array.from(Module.korvel.readFile("KORVEL.APP") || [])');
  check(Buffer.from(kept).equals(expected), 'after a reload the browser still has the saved form');
} finally {
  await browser.close();
  server.close();
  rmSync(downloads, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
