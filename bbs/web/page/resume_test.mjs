// A browser call that outlives its connection, in headless Chromium: the
// page reaches the BBS through a relay of this test's, which cuts the
// socket for real (an offline browser context would leave it open).
//  - Cut for 10 s at the shop's list: the page dials again, the call goes
//    on on its channel with the list drawn again, and the purchase made
//    after it is in PLAYER.DAT. The code it used is spent, and another
//    page of the site gets a call of its own, not this one.
//  - A reload of the page during the call takes the call up again.
//  - Cut again, the caller gives up and logs in afresh from another page:
//    that page takes the held call over, and the first page's code is void.
//  - Cut for longer than --web-resume: the call ends as a hang-up, nothing
//    is written, and the page says "Call ended" with a button to call again.
//
// Usage: node resume_test.mjs GUNMO_BBS_PROGRAM [SCREENSHOT.png]
// Exit 0 when it passed, 1 when it failed, 77 (skipped) without Chromium.
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {
  SKIPPED, WAIT_MS, findChromium, launchChromium, makeBbs, startServer, screenText,
  expectScreen, logInNewPlayer, openTheShopsList, playerRecord, runTest,
} from './browser_support.mjs';

const PASSWORD = 'tres palabras secretas';
const program = process.argv[2];
const screenshotPath = process.argv[3] || path.join(os.tmpdir(), 'gunmo-resumed.png');

// A TCP relay on a port of its own to the BBS's web port (its target set
// once the BBS says where it listens). cut() closes every socket through it
// and refuses new ones until restore().
class Relay {
  constructor() {
    this.target = null;
    this.sockets = new Set();
    this.server = net.createServer((socket) => this.relay(socket));
  }

  listen(port = 0) {
    return new Promise((resolve) => this.server.listen(port, '127.0.0.1', () => {
      this.port = this.server.address().port;
      resolve(this.port);
    }));
  }

  relay(socket) {
    const upstream = net.connect(this.target.port, this.target.hostname);
    for (const [from, to] of [[socket, upstream], [upstream, socket]]) {
      this.sockets.add(from);
      from.on('data', (data) => to.write(data));
      from.on('close', () => { this.sockets.delete(from); to.destroy(); });
      from.on('error', () => to.destroy());
    }
  }

  cut() {
    for (const socket of this.sockets) socket.destroy();
    this.sockets.clear();
    return new Promise((resolve) => this.server.close(resolve));
  }

  restore() {
    this.server = net.createServer((socket) => this.relay(socket));
    return this.listen(this.port);
  }
}

// The page comes from the relay's origin, another port than the BBS's:
// the BBS is told it is its own.
const pagesOf = (url) => ['--web-origin', new URL(url).origin];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until the terminal's visible screen (not its scrollback) holds text.
async function expectVisible(page, text) {
  try {
    await page.waitForFunction((wanted) => {
      const terminal = window.gunmoTerminal;
      const buffer = terminal.buffer.active;
      let shown = '';
      for (let row = 0; row < terminal.rows; ++row) {
        shown += buffer.getLine(buffer.viewportY + row).translateToString(true) + '\n';
      }
      if (!shown.includes(wanted)) return false;
      let all = '';
      for (let row = 0; row < buffer.length; ++row) all += buffer.getLine(row).translateToString(true) + '\n';
      window.gunmoSeen = all.lastIndexOf(wanted) + wanted.length;
      return true;
    }, text, { timeout: WAIT_MS, polling: 50 });
  } catch (error) {
    throw new Error(`"${text}" is not on the screen:\n${await screenText(page)}`);
  }
}

async function waitForState(page, state) {
  await page.waitForFunction((wanted) => window.gunmoState === wanted, state, { timeout: WAIT_MS });
}

const logIn = (page, name) => logInNewPlayer(page, name, PASSWORD);

// The channels the log says web callers came in on, in order.
function webChannels(log) {
  return [...log.matchAll(/connection from \S+ port \d+ on channel (\d+) \(web\)/g)].map((m) => m[1]);
}

const storedCode = (page) => page.evaluate(() => sessionStorage.getItem('gunmo-resume'));

// Opens /ws/resume from the page and sends the code; the close code the
// server ends it with.
function tryCode(page, code) {
  return page.evaluate((given) => new Promise((resolve) => {
    const socket = new WebSocket('ws://' + location.host + '/ws/resume');
    socket.onopen = () => socket.send(given);
    socket.onclose = (event) => resolve(event.code);
  }), code);
}

async function heldCallGoesOn(browser, bbs, failures) {
  const relay = new Relay();
  const url = `http://127.0.0.1:${await relay.listen()}/`;
  const bbsServer = startServer(program, bbs.dir, ['--channels', '3', ...pagesOf(url)]);
  try {
    relay.target = new URL(await bbsServer.ready);
    const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
    await page.goto(url);
    await logIn(page, 'Held Caller');
    await openTheShopsList(page);
    const firstCode = await storedCode(page);

    await relay.cut();
    await waitForState(page, 'reconnecting');
    const shown = await page.locator('#status').innerText();
    if (shown !== 'Reconnecting...') failures.push(`while cut the page says "${shown}"`);
    await sleep(10000);
    await relay.restore();
    await waitForState(page, 'connected');
    await expectVisible(page, 'Which number, amigo?');
    await page.screenshot({ path: screenshotPath });
    await page.keyboard.type('1\r');
    await expectScreen(page, 'You buy it?');
    await page.keyboard.type('y');
    await expectScreen(page, 'Excelente!');
    await page.keyboard.type('q');
    await expectScreen(page, 'Back from the Cuban Gunmonger.');
    await expectScreen(page, 'Your choice: ');
    const bought = playerRecord(bbs.playerFile, 'Held Caller');
    if (!bought || bought.weapon !== 1) failures.push('the purchase after the resume is not in PLAYER.DAT');

    // The spent code takes nothing over; a page of its own gets a call of its own.
    const spent = await tryCode(page, firstCode);
    if (spent !== 4404) failures.push(`a spent code was answered with close code ${spent}`);
    const other = await browser.newPage();
    await other.goto(url);
    await expectScreen(other, 'Your name: ');
    await other.close();

    // A reload takes the call up again, on the same channel.
    await page.reload();
    await waitForState(page, 'connected');
    await expectVisible(page, 'Your choice:');  // drawn again: the blank after it is not written
    await page.keyboard.type('v');
    await expectScreen(page, 'What will it be');
    const channels = webChannels(bbsServer.log());
    if (channels.length !== 2) failures.push(`web calls on channels ${channels}: not the held call and the other page's`);
    const resumed = [...bbsServer.log().matchAll(/channel (\d+): resumed/g)].map((m) => m[1]);
    if (resumed.length !== 2 || resumed.some((channel) => channel !== channels[0])) {
      failures.push(`resumed on channels ${resumed}, the call was on ${channels[0]}`);
    }

    // Given up on: a login as the same player, from a page of its own
    // (straight to the BBS), takes the held call over.
    await relay.cut();
    await waitForState(page, 'reconnecting');
    const again = await browser.newPage({ viewport: { width: 1100, height: 760 } });
    await again.goto(url.replace(`:${relay.port}/`, `:${new URL(await bbsServer.ready).port}/`));
    await expectScreen(again, 'Your name: ');
    await again.keyboard.type('Held Caller\r');
    await expectScreen(again, 'Password: ');
    await again.keyboard.type(PASSWORD + '\r');
    await waitForState(again, 'connected');
    await expectVisible(again, 'What will it be');
    await again.keyboard.type('q');
    await expectScreen(again, 'Back from the Cuban Gunmonger.');
    if (!/Held Caller goes on with the held call on channel/.test(bbsServer.log())) {
      failures.push('the log does not say the login went on with the held call');
    }
    await relay.restore();
    await waitForState(page, 'ended');
    await again.close();
    await page.close();
  } finally {
    await bbsServer.stop();
  }
  return bbsServer.log();
}

async function callEndsAfterTheHold(browser, bbs, failures) {
  const relay = new Relay();
  const url = `http://127.0.0.1:${await relay.listen()}/`;
  const bbsServer = startServer(program, bbs.dir, ['--web-resume', '3s', ...pagesOf(url)]);
  try {
    relay.target = new URL(await bbsServer.ready);
    const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
    await page.goto(url);
    await logIn(page, 'Gone Caller');
    await openTheShopsList(page);
    await page.keyboard.type('1\r');
    await expectScreen(page, 'You buy it?');
    await page.keyboard.type('y');
    await expectScreen(page, 'Excelente!');

    await relay.cut();
    await sleep(7000);
    await relay.restore();
    await waitForState(page, 'ended');
    const status = await page.locator('#status').innerText();
    if (status !== 'Call ended') failures.push(`after the hold the page says "${status}"`);
    if (!(await page.locator('#call-again').isVisible())) failures.push('no button to call again');
    const record = playerRecord(bbs.playerFile, 'Gone Caller');
    if (!record || record.weapon !== 0) failures.push('a visit cut off by the hold was written back');
    if (!/Gone Caller[^\n]*hung up/.test(bbsServer.log())) failures.push('the log does not show a hang-up');
    await page.locator('#call-again').click();
    await page.evaluate(() => { window.gunmoSeen = 0; });  // a new call on a clean terminal
    await expectScreen(page, 'Your name: ');
    await page.close();
  } finally {
    await bbsServer.stop();
  }
  return bbsServer.log();
}

async function main() {
  const executablePath = findChromium();
  if (!executablePath) {
    console.log('SKIPPED: no chromium on the PATH (scripts/deps.sh installs it)');
    return SKIPPED;
  }
  const bbs = makeBbs(program);
  const browser = await launchChromium(executablePath);
  const failures = [];
  const logs = [];
  try {
    logs.push(await heldCallGoesOn(browser, bbs, failures));
    logs.push(await callEndsAfterTheHold(browser, bbs, failures));
  } finally {
    await browser.close();
    bbs.remove();
  }
  if (failures.length) {
    console.log('FAILED:\n' + failures.join('\n') + '\nserver logs:\n' + logs.join('\n----\n'));
    return 1;
  }
  console.log(`resumed calls: screenshot ${screenshotPath}`);
  console.log('1 passed, 0 failed');
  return 0;
}

runTest(main);
