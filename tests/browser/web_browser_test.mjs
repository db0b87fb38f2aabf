// The page in a real browser: Debian's chromium, headless, driven through
// its DevTools protocol, on `tarnwell --web` behind systemd-socket-activate.
// The title and the menu appear, keys typed in the page open a page and
// Quit, and the tones the page plays are those the PC sounds (34 of the
// banner's, 500 Hz). Every wait is for a state of the page, not for time.
//   node web_browser_test.mjs PROGRAM
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

const program = process.argv[2];
const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failures.push(what);
}

// A free loopback port: one the kernel gives, let go at once.
function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const port = await freePort();
const listener = spawn('systemd-socket-activate', ['-l', `127.0.0.1:${port}`, '--inetd', '-a', program, '--web'],
  { stdio: ['ignore', 'inherit', 'inherit'] });
const profile = mkdtempSync(join(tmpdir(), 'tarnwell-chromium-'));
const flags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
  // The page's Web Audio runs without a person's gesture, so the tones can be read back.
  '--autoplay-policy=no-user-gesture-required'];
if (process.getuid && process.getuid() === 0) {
  flags.push('--no-sandbox');  // root has no sandbox of its own to drop into
}
let browser = null;
try {
  browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', args: flags, headless: true });
  const page = await browser.newPage();
  // Each oscillator the page starts is noted (its frequency), and the page's
  // sound is allowed from the start, as a caller's first key allows it.
  await page.evaluateOnNewDocument(() => {
    window.tonesPlayed = [];
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...rest) {
      window.tonesPlayed.push(Math.round(this.frequency.value));
      return start.apply(this, rest);
    };
    document.addEventListener('DOMContentLoaded', () => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift' }));
    });
  });
  // Two waits a generous bound each: for the program on a loaded machine.
  const bound = { timeout: 60000, polling: 50 };
  const screenText = () => document.querySelector('.xterm-rows')?.innerText ?? '';
  await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'load', timeout: 60000 });
  check(await page.title() === 'Tarnwell', 'the page\'s title');
  await page.waitForFunction(
    (f) => eval(f)().includes('Quit') && window.tonesPlayed.length >= 34,
    bound, `(${screenText})`);
  const menu = await page.evaluate(screenText);
  check(menu.includes('The Tarnwell BBS!') && menu.includes('\u25ba  Help'), 'the title and the menu show');
  const tones = await page.evaluate(() => window.tonesPlayed);
  check(tones.length === 34 && tones.every((hz) => hz === 500),
    `the banner's 34 tones at 500 Hz (played: ${JSON.stringify(tones)})`);

  await page.focus('.xterm-helper-textarea');
  await page.keyboard.type('r');
  await page.waitForFunction((f) => eval(f)().includes('R E G I S T R A T I O N') &&
    eval(f)().includes('The Tarnwell BBS,'), bound, `(${screenText})`);
  check(true, 'a key opens a page');
  await page.keyboard.type('x');
  await page.waitForFunction((f) => eval(f)().includes('\u25ba  Registering'), bound,
    `(${screenText})`);
  check(true, 'a key closes it, the menu on its topic');
  await page.keyboard.type('q');
  await page.waitForFunction(
    () => document.getElementById('status').textContent.includes('closed'), bound);
  check(true, 'Quit closes the connection');
} catch (error) {
  check(false, String(error));
} finally {
  if (browser) await browser.close();
  listener.kill('SIGTERM');
  rmSync(profile, { recursive: true, force: true });
}
process.exit(failures.length === 0 ? 0 : 1);
