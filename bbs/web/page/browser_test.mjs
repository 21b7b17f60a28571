// End to end in a real browser: headless Chromium, driven by Playwright,
// calls a gunmo-bbs of its own through the web terminal, logs a new player
// in, buys weapon 1 in the shop and leaves; then PLAYER.DAT must hold the
// weapon, and a screenshot of the shop's list must show its colours.
//
// Usage: node browser_test.mjs GUNMO_BBS_PROGRAM webgl|dom [SCREENSHOT.png]
// With dom, Chromium runs without WebGL: the page must fall back to xterm's
// DOM renderer and the served font.
// Exit 0 when it passed, 1 when it failed, 77 (skipped) without Chromium.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PNG } from 'pngjs';
import {
  SKIPPED, WAIT_MS, PLAYER_RECORD_SIZE, findChromium, launchChromium, makeBbs, startServer, screenText,
  expectScreen, logInNewPlayer, openTheShopsList, playerRecord, runTest,
} from './browser_support.mjs';

const NAME = 'Web Caller';
const PASSWORD = 'tres palabras secretas';

const program = process.argv[2];
const renderer = process.argv[3] || 'webgl';
const screenshotPath = process.argv[4] || path.join(os.tmpdir(), `gunmo-shop-${renderer}.png`);

// Pixels of each colour in the PNG, as "#rrggbb" -> count.
function colourCounts(png) {
  const counts = new Map();
  for (let at = 0; at < png.data.length; at += 4) {
    const key = '#' + [0, 1, 2].map((i) => png.data[at + i].toString(16).padStart(2, '0')).join('');
    counts.set(key, (counts.get(key) || 0) + 1);
  }
  return counts;
}

async function main() {
  const executablePath = findChromium();
  if (!executablePath) {
    console.log('SKIPPED: no chromium on the PATH (scripts/deps.sh installs it)');
    return SKIPPED;
  }
  const bbs = makeBbs(program);
  const playerFile = bbs.playerFile;
  const recordsBefore = fs.statSync(playerFile).size / PLAYER_RECORD_SIZE;

  const { ready, log, stop } = startServer(program, bbs.dir);
  let browser;
  try {
    const url = await ready;
    browser = await launchChromium(executablePath,
      renderer === 'dom' ? ['--disable-webgl', '--disable-3d-apis'] : []);
    const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
    const foreign = [];
    page.on('request', (request) => {
      if (!request.url().startsWith(url.replace(/\/$/, ''))) foreign.push(request.url());
    });
    const problems = [];
    page.on('pageerror', (error) => problems.push(String(error)));
    await page.goto(url);

    await expectScreen(page, 'Welcome to the GUNMO BBS');
    await logInNewPlayer(page, NAME, PASSWORD);
    await openTheShopsList(page);
    await page.locator('#terminal').screenshot({ path: screenshotPath });
    const shopScreen = await screenText(page);
    const drewWith = await page.evaluate(() => window.gunmoRenderer);
    let lostScreenshot = null;
    if (renderer === 'webgl' && drewWith === 'webgl') {
      // A lost WebGL context (a GPU reset) leaves the DOM renderer drawing
      // the same screen.
      await page.evaluate(() => {
        for (const canvas of document.querySelectorAll('#terminal canvas')) {
          const context = canvas.getContext('webgl2');
          const lose = context && context.getExtension('WEBGL_lose_context');
          if (lose) lose.loseContext();
        }
      });
      await page.waitForFunction(() => window.gunmoRenderer === 'dom', null, { timeout: WAIT_MS });
      lostScreenshot = screenshotPath.replace(/\.png$/, '') + '-lost.png';
      await page.locator('#terminal').screenshot({ path: lostScreenshot });
    }
    await page.keyboard.type('1\r');
    await expectScreen(page, 'You buy it?');
    await page.keyboard.type('y');
    await expectScreen(page, 'Excelente!');
    await expectScreen(page, 'What will it be');
    await page.keyboard.type('q');
    await expectScreen(page, 'Back from the Cuban Gunmonger.');
    await expectScreen(page, 'Your choice: ');

    const failures = [];
    const used = drewWith;
    if (used !== renderer) failures.push(`drawn by the ${used} renderer, not ${renderer}`);
    if (renderer === 'dom') {
      const font = await page.evaluate(() => document.fonts.check('16px "DejaVu Sans Mono"', '\u2588'));
      if (!font) failures.push('the served font is not loaded');
    }
    const footer = await page.locator('#calling').innerText();
    if (!footer.includes('GUNMO BBS') || !/telnet 127\.0\.0\.1 \d+/.test(footer)) {
      failures.push('the line under the terminal does not say how to call in: ' + footer);
    }
    if (!/[\u2500-\u259f]/.test(shopScreen)) failures.push('no block or line characters in the shop:\n' + shopScreen);
    if (foreign.length) failures.push('requests to another site: ' + foreign.join(', '));
    if (problems.length) failures.push('page errors: ' + problems.join('; '));

    // The shop paints in colour: besides black and the grey of plain text,
    // at least two more of the VGA palette's colours cover whole glyphs.
    const vga = ['#aa0000', '#00aa00', '#aa5500', '#0000aa', '#aa00aa', '#00aaaa', '#555555',
      '#ff5555', '#55ff55', '#ffff55', '#5555ff', '#ff55ff', '#55ffff', '#ffffff'];
    const coloursOf = (file) => {
      const counts = colourCounts(PNG.sync.read(fs.readFileSync(file)));
      const shown = vga.filter((colour) => (counts.get(colour) || 0) >= 200);
      if (shown.length < 2) {
        const top = [...counts.entries()].sort((a, b) => b[1] - a[1]).slice(0, 8);
        failures.push(`${file}: the shop is not in colour; its commonest pixels: ` + JSON.stringify(top));
      }
      return shown;
    };
    const shown = coloursOf(screenshotPath);
    if (lostScreenshot) coloursOf(lostScreenshot);

    await browser.close();
    browser = null;
    // The visit was written back once the player left the shop.
    const found = playerRecord(playerFile, NAME);
    if (!found || found.record < recordsBefore) failures.push(`no new record for ${NAME} in PLAYER.DAT`);
    else if (found.weapon !== 1) failures.push(`${NAME} does not carry weapon 1`);

    console.log(`renderer: ${used}; shop colours: ${shown.join(' ')}; screenshot: ${screenshotPath}`);
    if (failures.length) {
      console.log('FAILED:\n' + failures.join('\n') + '\nserver log:\n' + log());
      return 1;
    }
    console.log('1 passed, 0 failed');
    return 0;
  } finally {
    if (browser) await browser.close();
    await stop();
    bbs.remove();
  }
}

runTest(main);
