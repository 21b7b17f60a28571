// The sysop's console end to end in a real browser: headless Chromium,
// driven by Playwright, against a gunmo-bbs of its own on loopback.
//  flow:     signs in with a link from console-link, sees a telnet caller
//            in the table, opens its live view while the caller reads the
//            shop's list (the screenshot must show the list's colours),
//            says something the caller receives, kicks the caller with a
//            reason (the call ends, the log has the sysop's line), and plays
//            the call's recording.
//  refusals: no session, a code used twice, an expired code, a foreign
//            Origin (another port of the same host) and a framing page.
//
// Usage: node console_browser_test.mjs GUNMO_BBS_PROGRAM WEB_PAGE_DIR flow|refusals [SCREENSHOT.png]
// Exit 0 when it passed, 1 when it failed, 77 (skipped) without Chromium.
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const SKIPPED = 77;
const WAIT_MS = 20000;
const [program, webPageDir, which = 'flow'] = process.argv.slice(2);
const screenshotPath = process.argv[5] || path.join(os.tmpdir(), 'gunmo-console-live.png');
// The npm packages are the web page's (bbs/web/page/package.json).
const require = createRequire(path.resolve(webPageDir, 'package.json'));
const { chromium } = require('playwright-core');
const { PNG } = require('pngjs');

function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
  }
  return null;
}

// Waits for the pattern in the text `read()` gives; its match.
async function waitFor(read, pattern, what) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const found = read().match(pattern);
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`never saw ${what}:\n${read()}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function startServer(dir, extra) {
  const server = spawn(program, ['serve', '--dir', dir, '--listen', '127.0.0.1:0', '--console', '127.0.0.1:0',
    '--channels', '2', '--charset', 'cp437', ...extra], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  server.stderr.on('data', (chunk) => { log += chunk.toString(); });
  server.on('exit', (code) => { log += `\n(gunmo-bbs exited with ${code})\n`; });
  return { server, log: () => log };
}

function consoleLink(dir) {
  const made = spawnSync(program, ['console-link', '--dir', dir], { encoding: 'utf8' });
  const found = made.stdout.match(/^(http:\/\/\S+#code=[0-9a-f]{32})$/m);
  if (made.status !== 0 || !found) throw new Error('console-link failed: ' + made.stdout + made.stderr);
  return found[1];
}

// A telnet caller: a socket that answers no negotiation (the server asks,
// and goes on without), its screen as text with the telnet commands left out.
function telnetCaller(port) {
  const socket = net.connect(port, '127.0.0.1');
  const caller = { text: '', ended: false, socket };
  socket.on('data', (bytes) => {
    let plain = '';
    for (let at = 0; at < bytes.length; ++at) {
      if (bytes[at] === 255) { at += bytes[at + 1] === 250 ? bytes.indexOf(240, at) - at : 2; continue; }
      plain += String.fromCharCode(bytes[at]);
    }
    caller.text += plain;
  });
  socket.on('close', () => { caller.ended = true; });
  caller.type = (keys) => socket.write(keys);
  caller.expect = (text) => waitFor(() => caller.text, new RegExp(text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')), `"${text}" at the caller`);
  return caller;
}

function colourCounts(file) {
  const png = PNG.sync.read(fs.readFileSync(file));
  const counts = new Map();
  for (let at = 0; at < png.data.length; at += 4) {
    const key = '#' + [0, 1, 2].map((i) => png.data[at + i].toString(16).padStart(2, '0')).join('');
    counts.set(key, (counts.get(key) || 0) + 1);
  }
  return counts;
}

async function flow(browser, dir, bbs, failures) {
  const telnetPort = Number((await waitFor(bbs.log, /listening on 127\.0\.0\.1:(\d+)/, 'the telnet port'))[1]);
  const caller = telnetCaller(telnetPort);
  await caller.expect('Your name: ');
  caller.type('Tele Caller\r');
  await caller.expect('Choose a password: ');
  caller.type('tres palabras secretas\r');
  await caller.expect('The same password again: ');
  caller.type('tres palabras secretas\r');
  await caller.expect('Your choice: ');
  caller.type('v');
  await caller.expect('What will it be');

  const page = await browser.newPage({ viewport: { width: 1200, height: 1400 } });
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  const link = consoleLink(dir);
  const origin = new URL(link).origin;
  const foreign = [];
  page.on('request', (request) => { if (!request.url().startsWith(origin)) foreign.push(request.url()); });
  await page.goto(link);
  await page.waitForSelector('#callers tbody tr', { timeout: WAIT_MS });
  if (page.url().includes('code=')) failures.push('the code stayed in the address bar: ' + page.url());
  const row = page.locator('#callers tbody tr', { hasText: 'Tele Caller' });
  await row.waitFor({ timeout: WAIT_MS });
  const cells = await row.locator('td').allInnerTexts();
  if (cells[1] !== 'telnet' || cells[2] !== '127.0.0.1' || cells[4] !== 'shop') {
    failures.push('the caller\'s row: ' + JSON.stringify(cells));
  }
  await row.getByRole('button', { name: 'Open' }).click();
  await page.waitForFunction(() => document.getElementById('live-status').textContent !== '', null, { timeout: WAIT_MS });
  const live = await page.locator('#live-status').innerText();
  // The caller asks for the list while the sysop watches.
  caller.type('b');
  await caller.expect('Which number, amigo?');
  if (!/Live/.test(live)) failures.push('no live view: ' + live);
  await liveViewShowsTheList(page, failures);
  await page.screenshot({ path: screenshotPath.replace(/\.png$/, '') + '-page.png', fullPage: true });
  await sayAndKick(page, caller, bbs, failures);
  await banAndUnban(page, telnetPort, bbs, failures);
  await playTheRecording(page, failures);
  if (foreign.length) failures.push('requests to another site: ' + foreign.join(', '));
  if (problems.length) failures.push('page errors: ' + problems.join('; '));
}

// The live view draws the caller's list, in the list's colours.
async function liveViewShowsTheList(page, failures) {
  await page.waitForFunction(() => {
    const terminal = window.gunmoConsole.terminal;
    const buffer = terminal.buffer.active;
    let all = '';
    for (let r = 0; r < terminal.rows; ++r) all += buffer.getLine(buffer.viewportY + r).translateToString(true) + '\n';
    return all.includes('Which number, amigo?');
  }, null, { timeout: WAIT_MS });
  await page.locator('#live').screenshot({ path: screenshotPath });
  const counts = colourCounts(screenshotPath);
  const vga = ['#aa0000', '#00aa00', '#aa5500', '#0000aa', '#aa00aa', '#00aaaa', '#555555',
    '#ff5555', '#55ff55', '#ffff55', '#5555ff', '#ff55ff', '#55ffff', '#ffffff'];
  const shown = vga.filter((colour) => (counts.get(colour) || 0) >= 200);
  if (shown.length < 2) failures.push('the live view of the list is not in colour: ' + JSON.stringify([...counts].sort((a, b) => b[1] - a[1]).slice(0, 8)));
  console.log(`live view colours: ${shown.join(' ')}; screenshot: ${screenshotPath}`);
}

async function sayAndKick(page, caller, bbs, failures) {
  await page.fill('#say-text', 'Hola from the console');
  await page.click('#say-form button');
  await caller.expect('From the sysop: Hola from the console');
  await waitFor(bbs.log, /sysop \(console [0-9a-f]{8}\): say to channel 0: Hola from the console/, 'the sysop\'s line for the caller alone');

  await page.fill('#kick-why', 'closing time');
  await page.click('#kick-form button');
  await caller.expect('The sysop has ended your call: closing time');
  await waitFor(() => (caller.ended ? 'ended' : ''), /ended/, 'the call to end');
  const sysopLine = await waitFor(bbs.log, /sysop \(console ([0-9a-f]{8})\): kick channel \d+: closing time/, 'the sysop\'s kick line');
  const session = (await page.locator('#session').innerText()).replace('session ', '');
  if (sysopLine[1] !== session) failures.push(`the log names session ${sysopLine[1]}, the page ${session}`);
  await page.waitForSelector('#callers tbody tr', { state: 'detached', timeout: WAIT_MS });
  const ended = await page.locator('#live-status').innerText();
  if (ended !== 'The live view ended: the BBS ended the call.') failures.push('the live view\'s end: ' + ended);
}

// A second caller's address banned, after the question and a first
// "Cancel"; then the ban lifted from the table of bans.
async function banAndUnban(page, telnetPort, bbs, failures) {
  const caller = telnetCaller(telnetPort);
  await caller.expect('Your name: ');
  caller.type('Otro\r');
  await caller.expect('Choose a password: ');
  const row = page.locator('#callers tbody tr', { hasText: '(logging in)' });
  await row.waitFor({ timeout: WAIT_MS });
  await row.getByRole('button', { name: 'Open' }).click();
  await page.fill('#ban-why', 'flooding');
  await page.selectOption('#ban-for', '3600');
  await page.click('#ban-form button');
  const question = await page.locator('#ban-question').innerText();
  if (!question.includes('Ban 127.0.0.1 for an hour because "flooding"')) failures.push('the ban\'s question: ' + question);
  await page.click('#ban-no');
  await page.waitForTimeout(300);
  if (/sysop \(console [0-9a-f]+\): ban/.test(bbs.log())) failures.push('"Cancel" banned all the same');
  await page.click('#ban-form button');
  await page.click('#ban-yes');
  await caller.expect('The sysop has ended your call.');
  await waitFor(() => (caller.ended ? 'ended' : ''), /ended/, 'the banned call to end');
  await waitFor(bbs.log, /sysop \(console [0-9a-f]{8}\): ban 127\.0\.0\.1 for 1 hour: flooding/, 'the sysop\'s ban line');
  const ban = page.locator('#bans tbody tr', { hasText: '127.0.0.1' });
  await ban.waitFor({ timeout: WAIT_MS });
  const cells = await ban.locator('td').allInnerTexts();
  if (cells[2] !== 'flooding') failures.push('the ban\'s row: ' + JSON.stringify(cells));
  await ban.getByRole('button', { name: 'Unban' }).click();
  await page.waitForSelector('#bans tbody tr', { state: 'detached', timeout: WAIT_MS });
  await waitFor(bbs.log, /sysop \(console [0-9a-f]{8}\): unban 127\.0\.0\.1/, 'the sysop\'s unban line');
}

// The recording of that call, played in the page to its end: the list the
// caller read, and the sysop's words.
async function playTheRecording(page, failures) {
  await page.click('#recordings-refresh');
  const item = page.locator('#recordings li', { hasText: 'Tele Caller on channel 0 (telnet) from 127.0.0.1' });
  await item.waitFor({ timeout: WAIT_MS });
  await item.getByRole('button', { name: 'Play' }).click();
  await page.waitForFunction(() => /From the sysop: Hola from the console/.test(document.getElementById('player').textContent), null, { timeout: WAIT_MS });
  const played = await page.locator('#player').innerText();
  if (!played.includes('Which number, amigo?')) failures.push('the recording played without the list\'s prompt: ' + played);
  await page.locator('#player').screenshot({ path: screenshotPath.replace(/\.png$/, '') + '-recording.png' });
  const file = await page.evaluate(async (path) => (await fetch('/recordings/' + path)).status, await item.getAttribute('data-path'));
  if (file !== 200) failures.push('the recording\'s file: ' + file);
}

// A page of another site on another port of the same host: it frames the
// console, opens its WebSocket and posts to it with the visitor's browser.
function foreignSite(consoleOrigin) {
  const results = [];
  const page = `<!doctype html><html><body>
<iframe id="frame" src="${consoleOrigin}/" width="600" height="300"></iframe>
<script>
const ws = new WebSocket('${consoleOrigin.replace('http', 'ws')}/ws');
ws.onopen = () => fetch('/result?ws=open');
ws.onerror = () => fetch('/result?ws=refused');
fetch('${consoleOrigin}/sign-in', { method: 'POST', mode: 'no-cors', credentials: 'include',
  headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: 'code=' + '0'.repeat(32) })
  .finally(() => fetch('/result?post=sent'));
</script></body></html>`;
  const server = http.createServer((request, response) => {
    if (request.url.startsWith('/result')) results.push(request.url.slice(8));
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(request.url.startsWith('/result') ? '' : page);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, results, port: server.address().port })));
}

async function refusals(browser, dir, bbs, failures) {
  const url = (await waitFor(bbs.log, /the sysop's console on (http:\/\/\S+)\//, 'the console\'s address'))[1];
  // No session: the sign-in page alone.
  const stranger = await browser.newContext();
  const page = await stranger.newPage();
  await page.goto(url + '/');
  const said = await page.locator('#sign-in-status').innerText();
  if (!said.includes('needs a sign-in link')) failures.push('without a session: ' + said);
  for (const file of ['/console.html', '/console.js', '/recordings/2027-01-01/000000-ch0-X.cast']) {
    const response = await page.request.get(url + file);
    if (response.status() !== 403) failures.push(`${file} without a session: ${response.status()}`);
  }
  const ws = await page.evaluate((wsUrl) => new Promise((resolve) => {
    const socket = new WebSocket(wsUrl);
    socket.onopen = () => resolve('open');
    socket.onerror = () => resolve('refused');
  }), url.replace('http', 'ws') + '/ws');
  if (ws !== 'refused') failures.push('the WebSocket without a session: ' + ws);

  // A code used twice: the second browser is refused.
  const link = consoleLink(dir);
  const first = await (await browser.newContext()).newPage();
  await first.goto(link);
  await first.waitForSelector('#callers', { timeout: WAIT_MS });
  const second = await (await browser.newContext()).newPage();
  await second.goto(link);
  await second.waitForFunction(() => window.gunmoSignInRefused === true, null, { timeout: WAIT_MS });
  const twice = await second.locator('#sign-in-status').innerText();
  if (!twice.includes('used, expired or wrong')) failures.push('a code used twice: ' + twice);

  // An expired code (this server's codes live 2 s).
  const old = consoleLink(dir);
  await new Promise((resolve) => setTimeout(resolve, 2500));
  const late = await (await browser.newContext()).newPage();
  await late.goto(old);
  await late.waitForFunction(() => window.gunmoSignInRefused === true, null, { timeout: WAIT_MS });

  // Another port of the same host, in the signed-in browser: the cookie
  // goes along (same site), the Origin gives it away.
  const site = await foreignSite(url);
  try {
    await first.goto(`http://127.0.0.1:${site.port}/`);
    await waitFor(() => site.results.join(' '), /ws=\w+/, 'the foreign page\'s WebSocket');
    await waitFor(() => site.results.join(' '), /post=sent/, 'the foreign page\'s POST');
    if (!site.results.includes('ws=refused')) failures.push('the foreign page\'s WebSocket: ' + site.results.join(' '));
    await waitFor(bbs.log, /refused GET \/ws from [^\n]*: not from the console's own page/, 'the refused WebSocket in the log');
    await waitFor(bbs.log, /refused POST \/sign-in from [^\n]*: not from the console's own page/, 'the refused POST in the log');
    // The framed console draws nothing: frame-ancestors 'none'.
    await first.waitForTimeout(500);
    const frame = first.frames().find((f) => f !== first.mainFrame());
    const framed = frame ? await frame.evaluate(() => document.body ? document.body.innerText : '').catch(() => '') : '';
    if (/Sysop's console|Callers/.test(framed)) failures.push('the console drew inside another site\'s frame');
    await first.locator('#frame').screenshot({ path: screenshotPath.replace(/\.png$/, '') + '-framed.png' });
  } finally {
    site.server.close();
  }
}

async function main() {
  const executablePath = findChromium();
  if (!executablePath) {
    console.log('SKIPPED: no chromium on the PATH (scripts/deps.sh installs it)');
    return SKIPPED;
  }
  const temp = fs.mkdtempSync(path.join(os.tmpdir(), 'gunmo-console-'));
  const dir = path.join(temp, 'bbs');
  const made = spawnSync(program, ['init', dir], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error('init failed: ' + made.stderr);
  const bbs = startServer(dir, which === 'flow' ? ['--record'] : ['--console-code-seconds', '2']);
  let browser;
  try {
    await waitFor(bbs.log, /the sysop's console on/, 'the console in the log');
    const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    browser = await chromium.launch({ executablePath, args, headless: true });
    const failures = [];
    await (which === 'flow' ? flow : refusals)(browser, dir, bbs, failures);
    if (failures.length) {
      console.log('FAILED:\n' + failures.join('\n') + '\nserver log:\n' + bbs.log());
      return 1;
    }
    console.log('1 passed, 0 failed');
    return 0;
  } finally {
    if (browser) await browser.close();
    bbs.server.kill('SIGTERM');
    await new Promise((resolve) => { if (bbs.server.exitCode !== null) resolve(); else bbs.server.on('exit', resolve); });
    fs.rmSync(temp, { recursive: true, force: true });
  }
}

main().then((code) => process.exit(code), (error) => {
  console.log('FAILED: ' + (error.stack || error));
  process.exit(1);
});
