// Figures of the page in the browser, on the real clock (not a test: the
// numbers depend on the machine): how soon after the page's load the first
// frame is on the canvas, how much of the processor the tab uses while
// the menu waits for a key, and how soon a key's change is on the canvas.
// With "phone": a phone's screen and touch, the processor slowed 4 times.
//   node bench.mjs SITE_DIR [IDLE_SECONDS] [phone]
import { Browser, serve } from './cdp.mjs';

const [site, idleArg, profile] = process.argv.slice(2);
const phone = profile === 'phone';
const idleSeconds = Number(idleArg || 10);
const server = await serve(site);
const browser = await Browser.launch();
try {
  await browser.send('Runtime.enable');
  await browser.send('Page.enable');
  await browser.send('Performance.enable');
  if (phone) {
    await browser.send('Emulation.setDeviceMetricsOverride', { width: 390, height: 844, deviceScaleFactor: 3, mobile: true });
    await browser.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    await browser.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  }
  await browser.send('Page.navigate', { url: `http://127.0.0.1:${server.address().port}/index.html` });
  await browser.waitFor('typeof Module !== "undefined" && Module.korvel && Module.korvel.firstFrameMs !== null', 30000);
  const first = await browser.evaluate('Module.korvel.firstFrameMs');
  const loaded = await browser.evaluate('performance.getEntriesByType("navigation")[0].loadEventEnd');
  const how = phone ? ' (phone, processor 4x slower)' : '';
  console.log(`first frame on the canvas${how}: ${first.toFixed(0)} ms after the navigation's start, ` +
    `${(first - loaded).toFixed(0)} ms after the load event (at ${loaded.toFixed(0)} ms)`);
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
  // A key's change on the canvas: Down and Up in the menu, each change the
  // first frame after its key, against the display's frame time.
  const frameMs = await browser.evaluate(`new Promise((done) => {
    let n = 0, t0 = 0;
    const step = (t) => { if (n === 0) t0 = t; if (++n > 30) done((t - t0) / 30); else requestAnimationFrame(step); };
    requestAnimationFrame(step);
  })`);
  await browser.evaluate('Module.korvel.keyToFrameMs = []');
  for (let i = 0; i < 6; ++i) {
    const key = i % 2 ? 'ArrowUp' : 'ArrowDown';
    await browser.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key, code: key, windowsVirtualKeyCode: i % 2 ? 38 : 40 });
    await browser.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code: key, windowsVirtualKeyCode: i % 2 ? 38 : 40 });
    await new Promise((r) => setTimeout(r, 400));
  }
  const lags = await browser.evaluate('Module.korvel.keyToFrameMs');
  const worst = Math.max(...lags);
  console.log(`a key's change on the canvas${how}: ${lags.map((l) => l.toFixed(1)).join(', ')} ms after the key ` +
    `(the display's frame: ${frameMs.toFixed(1)} ms; worst ${(worst / frameMs).toFixed(2)} frames)`);
  const shot = await browser.send('Page.captureScreenshot', { format: 'png' });
  if (process.env.KORVEL_SHOT) (await import('node:fs')).writeFileSync(process.env.KORVEL_SHOT, Buffer.from(shot.data, 'base64'));
} finally {
  await browser.close();
  server.close();
}
