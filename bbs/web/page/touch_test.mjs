// The web terminal on a phone and with a screen reader, in headless Chromium:
//  - phone: with a phone's viewport and touch, the row of keys is there,
//    80 columns fit the width, and Esc and Enter from the row reach the
//    BBS; a screenshot of the shop's list is left to look at.
//  - reader: with the page's screen-reader switch on, the accessibility
//    tree holds the text of the shop's list, and the switch is remembered.
//
// Usage: node touch_test.mjs GUNMO_BBS_PROGRAM phone|reader [SCREENSHOT.png]
// Exit 0 when it passed, 1 when it failed, 77 (skipped) without Chromium.
import os from 'node:os';
import path from 'node:path';
import {
  SKIPPED, findChromium, launchChromium, makeBbs, startServer, expectScreen, logInNewPlayer,
  openTheShopsList, runTest,
} from './browser_support.mjs';

const PASSWORD = 'tres palabras secretas';
const program = process.argv[2];
const mode = process.argv[3] || 'phone';
const screenshotPath = process.argv[4] || path.join(os.tmpdir(), `gunmo-${mode}.png`);

async function logInAndOpenTheList(page, name) {
  await logInNewPlayer(page, name, PASSWORD);
  await openTheShopsList(page);
}

async function onAPhone(browser, url, failures) {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
  });
  const page = await context.newPage();
  await page.goto(url);
  if (!(await page.locator('#keys').isVisible())) failures.push('no key row on a touch screen');
  await logInAndOpenTheList(page, 'Phone Caller');
  const fits = await page.evaluate(() => ({
    cols: window.gunmoTerminal.cols,
    width: document.querySelector('#terminal .xterm-screen').getBoundingClientRect().width,
    page: document.documentElement.clientWidth,
  }));
  if (fits.cols !== 80 || fits.width > fits.page) {
    failures.push(`the terminal is ${fits.cols} columns, ${fits.width}px in a page of ${fits.page}px`);
  }
  await page.screenshot({ path: screenshotPath, fullPage: true });
  // Out of the purchase prompt, back to the shop's menu: Enter from the row.
  await page.locator('#keys [data-key="enter"]').tap();
  await expectScreen(page, 'What will it be');
  await page.locator('#keys [data-key="escape"]').tap();
  await expectScreen(page, 'Ramon does not understand that');
  await page.locator('#keys [data-key="enter"]').tap();
  await expectScreen(page, 'Back from the Cuban Gunmonger.');
  await context.close();
}

async function onADesktop(browser, url, failures) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
  await page.goto(url);
  if (await page.locator('#keys').isVisible()) failures.push('a key row on a desktop');
  await page.close();
}

// The text of every node of the page's accessibility tree, as Chromium
// gives it to a screen reader.
async function accessibleText(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  return nodes.map((node) => (node.name && node.name.value) || '').join('\n');
}

async function withAScreenReader(browser, url, failures) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
  await page.goto(url);
  await page.getByLabel('Screen reader mode').check();
  await logInAndOpenTheList(page, 'Reader Caller');
  // The terminal writes its accessibility rows on its next refresh.
  const wanted = ["Ramon's weapons", 'Atom Bomb', 'Which number, amigo?'];
  let text = '';
  for (let tries = 0; tries < 50; ++tries) {
    text = await accessibleText(page);
    if (wanted.every((line) => text.includes(line))) break;
    await page.waitForTimeout(100);
  }
  for (const line of wanted) {
    if (!text.includes(line)) failures.push(`the accessibility tree lacks "${line}":\n${text}`);
  }
  await page.reload();
  if (!(await page.getByLabel('Screen reader mode').isChecked())) {
    failures.push('the screen-reader switch is not remembered');
  }
  const on = await page.evaluate(() => window.gunmoTerminal.options.screenReaderMode);
  if (!on) failures.push('the terminal is not in screen-reader mode after a reload');
  await page.close();
}

async function main() {
  const executablePath = findChromium();
  if (!executablePath) {
    console.log('SKIPPED: no chromium on the PATH (scripts/deps.sh installs it)');
    return SKIPPED;
  }
  const bbs = makeBbs(program);
  const bbsServer = startServer(program, bbs.dir);
  const browser = await launchChromium(executablePath);
  const failures = [];
  try {
    const url = await bbsServer.ready;
    if (mode === 'phone') {
      await onAPhone(browser, url, failures);
      await onADesktop(browser, url, failures);
    } else {
      await withAScreenReader(browser, url, failures);
    }
  } finally {
    await browser.close();
    await bbsServer.stop();
    bbs.remove();
  }
  if (failures.length) {
    console.log('FAILED:\n' + failures.join('\n') + '\nserver log:\n' + bbsServer.log());
    return 1;
  }
  console.log(`${mode}: screenshot ${screenshotPath}`);
  console.log('1 passed, 0 failed');
  return 0;
}

runTest(main);
