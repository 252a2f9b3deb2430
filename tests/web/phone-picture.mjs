// The README's picture of the desk on a phone: the site at 390 x 844 with
// touch, the menu once it is open, down to the bar under the picture.
//   node phone-picture.mjs SITE_DIR OUT.png
import { writeFileSync } from 'node:fs';
import { Browser, serve } from './cdp.mjs';

const [site, out] = process.argv.slice(2);
const server = await serve(site);
const browser = await Browser.launch();
try {
  await browser.send('Runtime.enable');
  await browser.send('Page.enable');
  await browser.send('Emulation.setDeviceMetricsOverride', { width: 390, height: 844, deviceScaleFactor: 2, mobile: true });
  await browser.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  await browser.send('Page.navigate', { url: `http://127.0.0.1:${server.address().port}/index.html` });
  await browser.waitFor('typeof Module !== "undefined" && Module.korvel && Module.korvel.screen.kind === "menu" && Module.korvel.wordsShown()',
    60000, 'the menu');
  await new Promise((r) => setTimeout(r, 500));
  const bottom = await browser.evaluate('document.getElementById("bar").getBoundingClientRect().bottom');
  const shot = await browser.send('Page.captureScreenshot', {
    format: 'png', clip: { x: 0, y: 0, width: 390, height: Math.ceil(bottom) + 8, scale: 1 },
  });
  writeFileSync(out, Buffer.from(shot.data, 'base64'));
} finally {
  await browser.close();
  server.close();
}
