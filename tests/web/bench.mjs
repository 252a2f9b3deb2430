// Figures of the page in the browser, on the real clock (not a test: the
// numbers depend on the machine): how soon after the page's load the first
// frame is on the canvas, and how much of the processor the tab uses while
// the menu waits for a key.
//   node bench.mjs SITE_DIR [IDLE_SECONDS]
import { Browser, serve } from './cdp.mjs';

const [site, idleArg] = process.argv.slice(2);
const idleSeconds = Number(idleArg || 10);
const server = await serve(site);
const browser = await Browser.launch();
try {
  await browser.send('Runtime.enable');
  await browser.send('Page.enable');
  await browser.send('Performance.enable');
  await browser.send('Page.navigate', { url: `http://127.0.0.1:${server.address().port}/index.html` });
  await browser.waitFor('typeof Module !== "undefined" && Module.korvel && Module.korvel.firstFrameMs !== null', 30000);
  const first = await browser.evaluate('Module.korvel.firstFrameMs');
  const loaded = await browser.evaluate('performance.getEntriesByType("navigation")[0].loadEventEnd');
  console.log(`first frame on the canvas: ${first.toFixed(0)} ms after the navigation's start (page load at ${loaded.toFixed(0)} ms)`);
  // The intro runs to the menu, which then waits for a key.
  await new Promise((r) => setTimeout(r, 9000));
  const metric = async () => {
    const { metrics } = await browser.send('Performance.getMetrics');
    const get = (n) => metrics.find((m) => m.name === n).value;
    return { task: get('TaskDuration'), script: get('ScriptDuration'), time: get('Timestamp') };
  };
  const a = await metric();
  await new Promise((r) => setTimeout(r, idleSeconds * 1000));
  const b = await metric();
  const share = (100 * (b.task - a.task)) / (b.time - a.time);
  console.log(`the menu waiting for a key: the tab's main thread busy ${share.toFixed(2)} % of ${idleSeconds} s ` +
    `(script ${(100 * (b.script - a.script) / (b.time - a.time)).toFixed(2)} %)`);
  const shot = await browser.send('Page.captureScreenshot', { format: 'png' });
  if (process.env.KORVEL_SHOT) (await import('node:fs')).writeFileSync(process.env.KORVEL_SHOT, Buffer.from(shot.data, 'base64'));
} finally {
  await browser.close();
  server.close();
}
