// What the browser tests share: finding Chromium, starting a gunmo-bbs of
// their own on a fresh BBS directory, and reading the web terminal's screen.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const SKIPPED = 77;
export const WAIT_MS = 20000;
export const PLAYER_RECORD_SIZE = 236;
export const PLAYER_NAME = 0;
export const PLAYER_WEAPON_NUMBER = 80;

export function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
  }
  return null;
}

// Headless Chromium, kept off the network; extraArgs for WebGL and the like.
export function launchChromium(executablePath, extraArgs = []) {
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath, args, headless: true });
}

// A BBS directory made by `gunmo-bbs init` in a temporary folder; remove()
// takes the folder away.
export function makeBbs(program) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gunmo-web-'));
  const bbs = path.join(dir, 'bbs');
  const made = spawnSync(program, ['init', bbs], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error('init failed: ' + made.stderr);
  return {
    dir: bbs,
    playerFile: path.join(bbs, 'QVURN', 'PLAYER.DAT'),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

// Starts `gunmo-bbs serve` on the directory with the web terminal on a free
// port and 2 channels (extraArgs may give --channels); ready resolves with
// its web address once the log names it. stop() ends it and resolves when
// it has exited.
export function startServer(program, dir, extraArgs = []) {
  const channels = extraArgs.includes('--channels') ? [] : ['--channels', '2'];
  const server = spawn(program, ['serve', '--dir', dir, '--listen', '127.0.0.1:0',
    '--web', '127.0.0.1:0', ...channels, '--idle-seconds', '120', ...extraArgs],
  { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no web address in the log:\n' + log)), WAIT_MS);
    server.stderr.on('data', (chunk) => {
      log += chunk.toString();
      const found = log.match(/listening for browsers on (http:\/\/\S+)/);
      if (found) { clearTimeout(timer); resolve(found[1]); }
    });
    server.on('exit', (code) => reject(new Error(`gunmo-bbs exited with ${code}:\n${log}`)));
  });
  const stop = () => new Promise((resolve) => {
    if (server.exitCode !== null || server.signalCode !== null) return resolve();
    server.on('exit', resolve);
    server.kill('SIGTERM');
  });
  return { server, ready, log: () => log, stop };
}

// The terminal's screen as text, row by row.
export function screenText(page) {
  return page.evaluate(() => {
    const buffer = window.gunmoTerminal.buffer.active;
    const rows = [];
    for (let row = 0; row < window.gunmoTerminal.rows; ++row) {
      rows.push(buffer.getLine(buffer.viewportY + row).translateToString(true));
    }
    return rows.join('\n');
  });
}

// Waits for text to be in the terminal after where the last wait found its
// text (the page's window.gunmoSeen), so a prompt already passed does not
// count again.
export async function expectScreen(page, text) {
  try {
    await page.waitForFunction((wanted) => {
      const terminal = window.gunmoTerminal;
      if (!terminal) return false;
      const buffer = terminal.buffer.active;
      let all = '';
      for (let row = 0; row < buffer.length; ++row) all += buffer.getLine(row).translateToString(true) + '\n';
      return all.slice(window.gunmoSeen || 0).includes(wanted) &&
        ((window.gunmoSeen = all.indexOf(wanted, window.gunmoSeen || 0) + wanted.length), true);
    }, text, { timeout: WAIT_MS, polling: 50 });
  } catch (error) {
    throw new Error(`never saw "${text}"; the screen:\n${await screenText(page)}`);
  }
}

// A new player made at the web terminal's login, up to the game's menu.
export async function logInNewPlayer(page, name, password) {
  await expectScreen(page, 'Your name: ');
  await page.keyboard.type(name + '\r');
  await expectScreen(page, 'Choose a password: ');
  await page.keyboard.type(password + '\r');
  await expectScreen(page, 'The same password again: ');
  await page.keyboard.type(password + '\r');
  await expectScreen(page, 'Your choice: ');
}

// From the game's menu into the shop and on to its list of weapons.
export async function openTheShopsList(page) {
  await page.keyboard.type('v');
  await expectScreen(page, 'What will it be');
  await page.keyboard.type('b');
  await expectScreen(page, 'Which number, amigo?');
}

// The record number and weapon of the player of that name in PLAYER.DAT,
// or null when there is none.
export function playerRecord(playerFile, name) {
  const file = fs.readFileSync(playerFile);
  for (let record = 0; (record + 1) * PLAYER_RECORD_SIZE <= file.length; ++record) {
    const at = record * PLAYER_RECORD_SIZE + PLAYER_NAME;
    if (file.toString('latin1', at + 1, at + 1 + file[at]) === name) {
      return { record, weapon: file.readUInt16LE(record * PLAYER_RECORD_SIZE + PLAYER_WEAPON_NUMBER) };
    }
  }
  return null;
}

// Runs a test's main: its exit code is the process's; a throw fails it.
export function runTest(main) {
  main().then((code) => process.exit(code), (error) => {
    console.log('FAILED: ' + (error.stack || error));
    process.exit(1);
  });
}
