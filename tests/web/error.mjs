// A run that stops on a run-time error: a site whose network folder has no
// resource file. The report is written on the canvas's text screen (the run
// stopped in the graphics mode, so on a blank one) and under the canvas, and
// "Start again" runs the page again. The site bundles a KORVEL.APP too: at
// each start the bundled files replace the stored copies, but a form file
// the visitor's run has written stays.
//   node error.mjs SITE_DIR GLYPH_TABLE BUNDLED_FORM
import { readFileSync } from 'node:fs';
import { Browser, serve } from './cdp.mjs';
import { check, fail, finish } from './checks.mjs';
import { textRgb, textScreenOf } from './pictures.mjs';

const [site, glyphFile, bundledFormFile] = process.argv.slice(2);
const bundledForm = readFileSync(bundledFormFile);
const glyphs = readFileSync(glyphFile);
const report = 'Runtime error 2: file not found (KORVEL.VGA in /desk)';


const server = await serve(site);
const browser = await Browser.launch();
try {
  await browser.send('Runtime.enable');
  await browser.send('Page.enable');
  await browser.send('Page.navigate', { url: `http://127.0.0.1:${server.address().port}/index.html` });
  await browser.waitFor('typeof Module !== "undefined" && Module.korvel && Module.korvel.done', 30000, 'the run to end');
  check(await browser.evaluate('Module.korvel.exitCode') === 2, 'the run ends with the error\'s number, 2');
  check(await browser.evaluate('document.getElementById("report").textContent') === report, 'the report is under the canvas');
  const canvas = await browser.evaluate(`(() => {
    const c = Module.canvas, d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return btoa(s);
  })()`);
  check(Buffer.from(canvas, 'base64').equals(textRgb(textScreenOf([report]), glyphs)),
    'the canvas shows the report on the text screen');
  const again = await browser.evaluate('JSON.stringify(document.getElementById("again").getBoundingClientRect())');
  const r = JSON.parse(again);
  check(r.width > 0, 'the "Start again" button is shown');
  const stored = (name) => browser.evaluate(`Array.from(Module.korvel.readFile(${JSON.stringify(name)}) || [])`);
  check(Buffer.from(await stored('KORVEL.APP')).equals(bundledForm), 'the bundled form is copied where the folder has none');
  const data = Buffer.from(await stored('KORVEL.DAT'));
  // The visitor's own form, and a stored data file that has gone stale.
  await browser.evaluate(`FS.writeFile("/desk/KORVEL.APP", "the visitor's form"); FS.writeFile("/desk/KORVEL.DAT", "stale");
    Module.korvel.sync()`);
  await browser.evaluate('window.__before = true');
  for (const type of ['mousePressed', 'mouseReleased'])
    await browser.send('Input.dispatchMouseEvent', { type, x: r.x + r.width / 2, y: r.y + r.height / 2, button: 'left', clickCount: 1 });
  await browser.waitFor('typeof window.__before === "undefined" && typeof Module !== "undefined" && Module.korvel && Module.korvel.done', 30000,
    'the page to run again');
  check(await browser.evaluate('Module.korvel.exitCode') === 2, '"Start again" runs the program again');
  check(Buffer.from(await stored('KORVEL.APP')).toString() === "the visitor's form", 'the visitor\'s form stays');
  check(Buffer.from(await stored('KORVEL.DAT')).equals(data), 'the bundled data file replaces the stored copy');
} catch (e) {
  fail(e.message);
} finally {
  await browser.close();
  server.close();
}
finish();
