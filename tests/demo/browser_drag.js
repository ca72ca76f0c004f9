// Drives the demo's live page in headless Chromium, as a user's mouse would:
// waits for the screen, reads back what the page shows, drags a fader on it
// and waits for the surface panel to show the fader where the drag left it.
//
//   node browser_drag.js URL STRIP FROM_Y TO_Y
//
// Prints one JSON object: the header pixel and status line the page showed
// before the drag, the panel's position of the strip after it, and how long
// the first frame took to arrive.
'use strict';

const path = require('path');
const os = require('os');
const fs = require('fs');
const puppeteer = require(path.join(__dirname, '../../sim/node_modules/puppeteer-core'));

const [url, strip, fromY, toY] = [process.argv[2], Number(process.argv[3]), Number(process.argv[4]), Number(process.argv[5])];

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-browser-'));
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--user-data-dir=' + profile],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1100, height: 900 });
    await page.goto(url);
    const started = Date.now();
    await page.waitForFunction(() => Number(document.getElementById('screen').dataset.frames || 0) > 0, { timeout: 20000 });
    const firstFrameMs = Date.now() - started;
    await page.waitForFunction(() => document.querySelectorAll('.fader').length === 9, { timeout: 20000 });
    const shown = await page.evaluate((strip) => {
      const canvas = document.getElementById('screen');
      const context = canvas.getContext('2d');
      const header = Array.from(context.getImageData(5, 5, 1, 1).data.slice(0, 3));
      const status = document.getElementById('status').textContent;
      const box = canvas.getBoundingClientRect();
      return { header, status, scale: box.width / canvas.width, left: box.left, top: box.top, strip };
    }, strip);
    const layout = JSON.parse(require('child_process').execFileSync('node',
        [path.join(__dirname, '../../sim/mixer_screen.js'), '--layout']).toString());
    const x = layout.stripX[strip] + layout.stripWidth / 2;
    const at = (y) => [shown.left + x * shown.scale, shown.top + y * shown.scale];
    await page.mouse.move(...at(fromY));
    await page.mouse.down();
    for (let step = 1; step <= 8; ++step) {
      await page.mouse.move(...at(fromY + (toY - fromY) * step / 8));
      await new Promise((resolve) => setTimeout(resolve, 40));
    }
    await page.mouse.up();
    const key = layout.strips[strip];
    const wanted = Math.min(1, Math.max(0, (layout.fader.bottom - toY) / (layout.fader.bottom - layout.fader.top)));
    await page.waitForFunction((key, wanted) => {
      const box = document.querySelector('.fader[data-strip="' + key + '"]');
      return box && box.dataset.position !== '' && Math.abs(Number(box.dataset.position) - wanted) < 0.02;
    }, { timeout: 10000 }, key, wanted);
    const position = await page.evaluate(
        (key) => Number(document.querySelector('.fader[data-strip="' + key + '"]').dataset.position), key);
    console.log(JSON.stringify({ header: shown.header, status: shown.status, firstFrameMs, position, wanted }));
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
