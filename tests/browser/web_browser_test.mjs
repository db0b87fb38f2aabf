// The page in a real browser: Debian's chromium, headless, driven through
// its DevTools protocol, on `tarnwell --web` behind systemd-socket-activate.
// The title and the menu appear, keys typed in the page open a page and
// Quit, and the tones the page plays are those the PC sounds (34 of the
// banner's, 500 Hz). With --pixels the tab's picture of the terminal is the
// PC's screen as --screenshot draws it, cell for cell (each of the tab's
// pixels the PC's pixel it was scaled from). Every wait is for a state of
// the page, not for time.
//   node web_browser_test.mjs PROGRAM
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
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

// The program for browsers on a port of its own, as its socket unit starts it.
async function listen(...options) {
  const port = await freePort();
  const listener = spawn('systemd-socket-activate',
    ['-l', `127.0.0.1:${port}`, '--inetd', '-a', program, '--web', ...options],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  return { port, listener };
}
const text = await listen();
const pixels = await listen('--pixels');
const profile = mkdtempSync(join(tmpdir(), 'tarnwell-chromium-'));
// The PC's menu as the screenshots draw it: 720 x 400, cells of 9 x 16.
const shots = mkdtempSync(join(tmpdir(), 'tarnwell-shots-'));
const shot = spawnSync(program, ['--screenshot', join(shots, 'pc.png'), '--keys', 'wait-menu', '--at', 'menu'],
  { stdio: ['ignore', 'inherit', 'inherit'] });
check(shot.status === 0, 'the PC\'s menu pictured by --screenshot');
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
  const noteTones = () => {
    window.tonesPlayed = [];
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...rest) {
      window.tonesPlayed.push(Math.round(this.frequency.value));
      return start.apply(this, rest);
    };
    document.addEventListener('DOMContentLoaded', () => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift' }));
    });
  };
  await page.evaluateOnNewDocument(noteTones);
  // Two waits a generous bound each: for the program on a loaded machine.
  const bound = { timeout: 60000, polling: 50 };
  const screenText = () => document.querySelector('.xterm-rows')?.innerText ?? '';
  await page.goto(`http://127.0.0.1:${text.port}/`, { waitUntil: 'load', timeout: 60000 });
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

  // The PC's own pixels: the tab's terminal beside the screenshot, each of
  // its pixels the PC's pixel it was scaled from (the cells are whole pixels
  // wide and high, the scaling nearest-neighbour). Sixel's colours are whole
  // percents, so the PC's 170 arrives as 171 and its 85 as 84; nothing else
  // may differ. The date's row alone is left out: the screenshots' PC keeps
  // a day of its own.
  const pc = readFileSync(join(shots, 'pc-menu.png')).toString('base64');
  const tab = await browser.newPage();
  await tab.evaluateOnNewDocument(noteTones);
  await tab.evaluateOnNewDocument(() => {
    window.firstDifference = async (tabPng, pcPng) => {
      const pixelsOf = async (png) => {
        const image = new Image();
        image.src = `data:image/png;base64,${png}`;
        await image.decode();
        const canvas = document.createElement('canvas');
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext('2d', { colorSpace: 'srgb' });
        context.drawImage(image, 0, 0);
        return context.getImageData(0, 0, image.width, image.height);
      };
      const [shown, meant] = [await pixelsOf(tabPng), await pixelsOf(pcPng)];
      const cellWidth = shown.width / 80, cellHeight = shown.height / 25;
      if (!Number.isInteger(cellWidth) || !Number.isInteger(cellHeight) || meant.width !== 720 ||
          meant.height !== 400) {
        return `the pictures are ${shown.width} x ${shown.height} and ${meant.width} x ${meant.height}`;
      }
      // A channel as sixel carries it: a whole percent, read back.
      // The screenshots' PC keeps a day of its own; the session's is today.
      const dateRow = 23;
      const alike = (pcValue, shownValue) => {
        const percent = Math.round(pcValue * 100 / 255) * 255 / 100;
        return shownValue === pcValue || shownValue === Math.round(percent) ||
          shownValue === Math.floor(percent);
      };
      for (let y = 0; y < shown.height; y++) {
        const row = Math.floor(y / cellHeight);
        if (row === dateRow) {
          continue;
        }
        const pcY = row * 16 + Math.floor((y % cellHeight) * 16 / cellHeight);
        for (let x = 0; x < shown.width; x++) {
          const column = Math.floor(x / cellWidth);
          const pcX = column * 9 + Math.floor((x % cellWidth) * 9 / cellWidth);
          const s = (y * shown.width + x) * 4, m = (pcY * 720 + pcX) * 4;
          for (let c = 0; c < 3; c++) {
            if (!alike(meant.data[m + c], shown.data[s + c])) {
              return `column ${column + 1} row ${row + 1}: the tab shows ` +
                `${Array.from(shown.data.slice(s, s + 3))}, the PC ${Array.from(meant.data.slice(m, m + 3))}`;
            }
          }
        }
      }
      return '';
    };
  });
  await tab.goto(`http://127.0.0.1:${pixels.port}/`, { waitUntil: 'load', timeout: 60000 });
  // The menu is up once the banner's tones have all come; its pictures
  // follow. Each look is taken whole, until one is the PC's screen.
  await tab.waitForFunction(() => window.tonesPlayed.length >= 34, bound);
  const element = await tab.$('.xterm-screen');
  let difference = 'no picture taken';
  for (let looks = 0; looks < 200 && difference !== ''; looks++) {
    const picture = await element.screenshot({ encoding: 'base64' });
    difference = await tab.evaluate((a, b) => window.firstDifference(a, b), picture, pc);
  }
  check(difference === '', `the tab shows the PC's menu, cell for cell ${difference}`);
} catch (error) {
  check(false, String(error));
} finally {
  if (browser) await browser.close();
  text.listener.kill('SIGTERM');
  pixels.listener.kill('SIGTERM');
  rmSync(profile, { recursive: true, force: true });
  rmSync(shots, { recursive: true, force: true });
}
process.exit(failures.length === 0 ? 0 : 1);
