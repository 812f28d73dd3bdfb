#!/usr/bin/env node
// browser-test.js - runs qel's web pages in headless Chromium for the browser tests.
//
//   node browser-test.js PAGES run PAGE [--shot FILE] [--page-shot FILE] [--until TEXT] [-- ARG...]
//       Opens PAGES/PAGE.html with the arguments ARG..., waits until the program ends (or,
//       with --until, has printed a line containing TEXT), prints what it printed, saves
//       the canvas as shown to FILE (PNG) when asked (--page-shot: the whole page), and exits with the program's status
//       (0 for one still running after TEXT).
//   node browser-test.js PAGES input NATIVE_OUTPUT NATIVE_KEYS
//       Opens the input example, presses and clicks some of what `input --replay` pushes on
//       the desktop (the keys i and Left, a click at (100, 50) released at (102, 51)), then
//       Escape, and compares its event records for those with NATIVE_OUTPUT (what the
//       desktop build printed). Symbols of keys that are not characters are numbered
//       differently by the two SDLs: NATIVE_KEYS and the browser's `probe keys` give both.
//   node browser-test.js PAGES pads
//       Opens the input example with the page's navigator.getGamepads replaced by one of
//       this script's, which has no pads at first; then a pad with the browser's "standard"
//       mapping appears, has its south button pressed and released, its left stick and
//       right trigger moved, and a second pad without that mapping appears. The example's
//       lines must name what happened by the standard layout's names.
//
// Everything stays on this machine: the pages come from a server of this script's own on
// 127.0.0.1 (a free port), the browser is Debian's chromium driven through a pipe, and
// both are stopped (the browser by its process id) before the script exits.
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const kTimeoutMs = Number(process.env.QEL_BROWSER_TIMEOUT_MS || 90000);
const kTypes = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.data': 'application/octet-stream', '.png': 'image/png'};

function fail(message) {
  console.error('browser-test: ' + message);
  process.exitCode = 1;
}

function serve(root) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = path.join(root, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
                             'Cache-Control': 'no-store'});
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function chromium() {
  for (const candidate of [process.env.QEL_CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser']) {
    if (candidate && fs.existsSync(candidate)) return candidate;
  }
  throw new Error('no chromium found (Debian: apt-get install chromium; or set QEL_CHROMIUM)');
}

// A browser of our own with a fresh profile; `session.stop()` ends it by its pid.
async function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-chromium-'));
  const args = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--no-first-run', '--disable-quic', '--window-size=1280,1024'];
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: chromium(), headless: true, pipe: true,
                                          userDataDir: profile, args, defaultViewport: null});
  const pid = browser.process() ? browser.process().pid : undefined;
  return {
    browser,
    async stop() {
      try { await Promise.race([browser.close(), new Promise((r) => setTimeout(r, 5000))]); } catch (e) { /* ended */ }
      if (pid !== undefined) {
        try { process.kill(pid, 'SIGKILL'); } catch (e) { /* already gone */ }
      }
      fs.rmSync(profile, {recursive: true, force: true});
    },
  };
}

// Opens PAGE.html?arg=..., collecting what the program prints; `before` runs in the page
// before its own scripts.
async function open(browser, base, page, args, before) {
  const tab = await browser.newPage();
  if (before) await tab.evaluateOnNewDocument(before);
  // QEL_BROWSER_VIEWPORT=WxH sets the page's size (a page screenshot's size).
  const [w, h] = (process.env.QEL_BROWSER_VIEWPORT || '1280x1024').split('x').map(Number);
  await tab.setViewport({width: w, height: h, deviceScaleFactor: 1});
  const lines = [];  // what the program printed to stdout
  const errors = []; // to stderr, and the page's own complaints
  tab.on('console', (message) => {
    const to = message.type() === 'error' || message.type() === 'warn' ? errors : lines;
    for (const line of message.text().split('\n')) to.push(line);
  });
  tab.on('pageerror', (error) => errors.push('page error: ' + error.message));
  const query = args.map((a) => 'arg=' + encodeURIComponent(a)).join('&');
  await tab.goto(base + '/' + page + '.html' + (query ? '?' + query : ''));
  return {tab, lines, errors};
}

async function waitFor(predicate, what) {
  const end = Date.now() + kTimeoutMs;
  for (;;) {
    const value = await predicate();
    if (value !== undefined && value !== false) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function exitStatus(tab) {
  return waitFor(() => tab.evaluate(() => window.qelExit), 'the program to end');
}

function programLines(lines) {
  return lines.filter((l) => !/^exit \S+$/.test(l));
}

async function run(browser, base, argv) {
  let shot = null;
  let pageShot = null;
  let until = null;
  const split = argv.indexOf('--');
  const own = split < 0 ? argv : argv.slice(0, split);
  const args = split < 0 ? [] : argv.slice(split + 1);
  const page = own[0];
  for (let i = 1; i < own.length; ++i) {
    if (own[i] === '--shot') shot = own[++i];
    else if (own[i] === '--until') until = own[++i];
    else if (own[i] === '--page-shot') pageShot = own[++i];
    else throw new Error('unknown option ' + own[i]);
  }
  const {tab, lines, errors} = await open(browser, base, page, args);
  let status;
  try {
    if (until === null) {
      status = await exitStatus(tab);
    } else {
      await waitFor(() => lines.some((l) => l.includes(until)) || tab.evaluate(() => window.qelExit !== undefined),
                    'a line with "' + until + '"');
      status = await tab.evaluate(() => (window.qelExit === undefined ? 0 : window.qelExit));
      // one more turn of the page, so that the frame shown is the one printed about
      await tab.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
    }
  } finally {
    for (const line of errors) console.error(line);
    if (status === undefined) for (const line of lines) console.log(line);
  }
  if (shot) {
    const canvas = await tab.$('#canvas');
    await canvas.screenshot({path: shot});
  }
  if (pageShot) await tab.screenshot({path: pageShot});
  for (const line of programLines(lines)) console.log(line);
  if (status !== 0) fail(page + ' ended with ' + status);
}

// "name number" lines: which number each SDL gives the keys named.
function keyTable(text) {
  const table = {};
  for (const line of text.split('\n')) {
    const m = /^key (\w+) (-?\d+)$/.exec(line.trim());
    if (m) table[m[1]] = m[2];
  }
  return table;
}

async function input(browser, base, nativeOutput, nativeKeys) {
  const nativeSyms = keyTable(fs.readFileSync(nativeKeys, 'utf8'));
  const probe = await open(browser, base, 'probe', ['keys']);
  await exitStatus(probe.tab);
  const webSyms = keyTable(probe.lines.join('\n'));
  await probe.tab.close();
  if (nativeSyms.left === undefined || webSyms.left === undefined) throw new Error('no key numbers from probe keys');

  // The events both runs have: the key i, the key Left, a left click at (100, 50) released
  // at (102, 51). Frame numbers depend on timing and are left out; so are the events that
  // only one side has (the desktop script's other keys, the wheel, the pad; the browser's
  // pointer moves and focus).
  const kept = (sym) => new RegExp('^((key_down|key_up|text) .*sym (105|' + sym + ') |mouse_(down|up) button 1 )');
  // Key names come from SDL_GetKeyName, which the browser's SDL answers "unknown key".
  const strip = (l) => l.replace(/^frame \d+: /, '').replace(/ sym (\d+) \([^)]*\)/, ' sym $1');
  const expected = fs.readFileSync(nativeOutput, 'utf8').split('\n').map(strip).filter((l) => kept(nativeSyms.left).test(l))
    .map((l) => l.replace(' sym ' + nativeSyms.left + ' ', ' sym ' + webSyms.left + ' '));

  const {tab, lines, errors} = await open(browser, base, 'input', []);
  // It says on stderr that it is ready.
  await waitFor(() => errors.some((l) => l.includes('Escape or closing the window quits')) ||
                  tab.evaluate(() => window.qelExit !== undefined), 'the input example to start');
  const canvas = await tab.$('#canvas');
  await canvas.focus();
  await tab.keyboard.press('i');
  await tab.keyboard.down('ArrowLeft');
  await tab.keyboard.up('ArrowLeft');
  await tab.mouse.move(100, 50);
  await tab.mouse.down({button: 'left'});
  await tab.mouse.move(102, 51);
  await tab.mouse.up({button: 'left'});
  await tab.keyboard.press('Escape');
  await exitStatus(tab);
  const web = programLines(lines).map(strip).filter((l) => kept(webSyms.left).test(l));
  let same = expected.length >= 7 && web.length === expected.length;
  for (let i = 0; i < Math.max(expected.length, web.length); ++i) {
    const mark = web[i] === expected[i] ? '  ' : '! ';
    if (web[i] !== expected[i]) same = false;
    console.log(mark + 'desktop: ' + (expected[i] === undefined ? '(nothing)' : expected[i]));
    console.log(mark + 'browser: ' + (web[i] === undefined ? '(nothing)' : web[i]));
  }
  if (!same) {
    console.log('browser output:');
    for (const l of errors.concat(lines)) console.log('  ' + l);
    fail('the browser\'s event records differ from the desktop\'s');
  } else {
    console.log('browser-test: ' + expected.length + ' event records as on the desktop (Left is sym ' +
                webSyms.left + ' in the browser, ' + nativeSyms.left + ' on the desktop)');
  }
}

// The page's gamepads: a list of this script's, which navigator.getGamepads answers with.
function fakeGamepads() {
  const pads = [];
  window.qelTestPads = pads;
  Object.defineProperty(Navigator.prototype, 'getGamepads', {configurable: true, value: () => pads.slice()});
}

async function pads(browser, base) {
  const {tab, lines, errors} = await open(browser, base, 'input', [], fakeGamepads);
  await waitFor(() => errors.some((l) => l.includes('Escape or closing the window quits')) ||
                  tab.evaluate(() => window.qelExit !== undefined), 'the input example to start');
  const printed = () => programLines(lines).map((l) => l.replace(/^frame \d+: /, ''));
  let seen = 0; // lines looked at so far
  // Waits for a line matching `pattern` after those seen; returns it.
  const expectLine = async (pattern, what) => {
    const line = await waitFor(() => {
      const all = printed();
      for (let i = seen; i < all.length; ++i) {
        if (pattern.test(all[i])) {
          seen = i + 1;
          return all[i];
        }
      }
      return tab.evaluate(() => window.qelExit !== undefined).then((ended) => {
        if (ended) throw new Error('the example ended before ' + what);
        return undefined;
      });
    }, what);
    console.log('browser-test: ' + what + ': ' + line);
    return line;
  };
  const change = (fn, arg) => tab.evaluate(fn, arg);

  // Frames pass with no pad; then one with the standard mapping appears.
  await tab.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  if (printed().some((l) => /^pad /.test(l))) throw new Error('a pad was reported before there was one');
  await change(() => {
    const buttons = [];
    for (let i = 0; i < 17; ++i) buttons.push({pressed: false, touched: false, value: 0});
    window.qelTestPads.push({id: 'Test Pad (STANDARD GAMEPAD)', index: 0, connected: true, mapping: 'standard',
                             timestamp: performance.now(), axes: [0, 0, 0, 0], buttons});
  });
  await expectLine(/^pad 0 connected: Test Pad \(STANDARD GAMEPAD\) \(standard layout: Test Pad \(STANDARD GAMEPAD\)\)$/,
                   'the pad that appeared');
  await change(() => { window.qelTestPads[0].buttons[0] = {pressed: true, touched: true, value: 1}; });
  await expectLine(/^pad_mapped_down pad 0 south$/, 'south pressed');
  await expectLine(/^pad 0: fire!$/, 'the example fires on south');
  await change(() => { window.qelTestPads[0].buttons[0] = {pressed: false, touched: false, value: 0}; });
  await expectLine(/^pad_mapped_up pad 0 south$/, 'south released');
  await change(() => { window.qelTestPads[0].buttons[15] = {pressed: true, touched: true, value: 1}; });
  await expectLine(/^pad_mapped_down pad 0 dpad_right$/, 'd-pad right (standard button 15)');

  // The left stick half right and fully up, the right trigger (button 7) at 0.75: the
  // values after the default dead zone (0.1), worked out here.
  const scaled = (v) => {
    const raw = Math.round(v * 32767) / 32767;
    const size = Math.abs(raw);
    const out = size <= 0.1 ? 0 : Math.min(1, (size - 0.1) / 0.9);
    return Math.round((raw < 0 ? -out : out) * 32767);
  };
  await change(() => {
    const p = window.qelTestPads[0];
    p.axes = [0.5, -1, 0, 0.05];
    p.buttons[7] = {pressed: true, touched: true, value: 0.75};
  });
  await expectLine(new RegExp('^pad_mapped_axis pad 0 left_x value ' + scaled(0.5) + '$'), 'left stick x');
  await expectLine(/^pad_mapped_axis pad 0 left_y value -32767$/, 'left stick y (up is negative)');
  await expectLine(new RegExp('^pad_mapped_axis pad 0 right_trigger value ' + scaled(0.75) + '$'), 'the right trigger');
  await expectLine(new RegExp('^pad 0: steering ' + (scaled(0.5) / 32767).toFixed(2) + ' -1.00$'), 'the example steers');

  // A pad the browser does not map: reported, no mapped events.
  await change(() => {
    window.qelTestPads.push({id: 'Odd Stick', index: 1, connected: true, mapping: '', timestamp: performance.now(),
                             axes: [0], buttons: [{pressed: false, touched: false, value: 0}]});
  });
  await expectLine(/^pad 1 connected: Odd Stick \(no standard layout\)$/, 'the second pad');
  await change(() => { window.qelTestPads[1].buttons[0] = {pressed: true, touched: true, value: 1}; });
  await tab.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  const canvas = await tab.$('#canvas');
  await canvas.focus();
  await tab.keyboard.press('Escape');
  await exitStatus(tab);
  const after = printed().slice(seen);
  if (after.some((l) => /pad 1/.test(l) && /mapped/.test(l))) throw new Error('an unmapped pad sent mapped events');
  for (const line of errors) if (/error/i.test(line)) console.log('  page: ' + line);
  console.log('browser-test: a standard-mapping pad read by name, a pad without one left raw');
}

async function main() {
  const [pages, command, ...rest] = process.argv.slice(2);
  if (!pages || !command) {
    console.error('usage: browser-test.js PAGES run PAGE [--shot FILE] [-- ARG...] | PAGES input NATIVE_OUTPUT NATIVE_KEYS');
    process.exit(2);
  }
  const root = path.resolve(pages);
  const server = await serve(root);
  const base = 'http://127.0.0.1:' + server.address().port;
  let session = null;
  const watchdog = setTimeout(() => {
    fail('gave up after ' + kTimeoutMs * 2 / 1000 + ' s');
    Promise.resolve(session && session.stop()).finally(() => process.exit(1));
  }, kTimeoutMs * 2);
  try {
    session = await startBrowser();
    if (command === 'run') await run(session.browser, base, rest);
    else if (command === 'input') await input(session.browser, base, rest[0], rest[1]);
    else if (command === 'pads') await pads(session.browser, base);
    else throw new Error('unknown command ' + command);
  } catch (error) {
    fail(error.message);
  } finally {
    if (session) await session.stop();
    server.close();
    clearTimeout(watchdog);
  }
}

main();
