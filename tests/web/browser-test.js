#!/usr/bin/env node
// browser-test.js - runs qel's web pages in headless Chromium for the browser tests.
//
//   node browser-test.js PAGES run PAGE [--shot FILE] [--page-shot FILE] [--until TEXT]
//                        [--env NAME=VALUE] [--file HOST@PATH] [--fetch PATH@HOST]
//                        [--downloads DIR] [--keys] [-- ARG...]
//       Opens PAGES/PAGE.html with the arguments ARG..., waits until the program ends (or,
//       with --until, has printed a line containing TEXT), prints what it printed, saves
//       the canvas as shown to FILE (PNG) when asked (--page-shot: the whole page), and exits
//       with the program's status (0 for one still running after TEXT). --env sets an
//       environment variable of the program's (the page's ?env=), --file puts a host file
//       into the page's file system before the program starts, --fetch copies one out of
//       it after the program ended, --downloads keeps what the page offers as downloads in
//       DIR (and waits for them), --keys plays the game session (tests/install/game) on
//       the page with the keyboard and mouse (each --option may come more than once).
//   node browser-test.js PAGES input NATIVE_OUTPUT NATIVE_KEYS
//       Opens the input example, presses and clicks some of what `input --replay` pushes on
//       the desktop (the keys i and Left, a click at (100, 50) released at (102, 51)), then
//       Escape, and compares its event records for those with NATIVE_OUTPUT (what the
//       desktop build printed). Symbols of keys that are not characters are numbered
//       differently by the two SDLs: NATIVE_KEYS and the browser's `probe keys` give both.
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

// Opens PAGE.html?arg=...&env=..., collecting what the program prints; each of `files`
// ([host, path]) is put into the page's file system before the program starts.
async function open(browser, base, page, args, env = [], files = [], downloads = null) {
  const tab = await browser.newPage();
  if (downloads) {
    const cdp = await tab.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: path.resolve(downloads)});
  }
  for (const [host, name] of files) {
    const bytes = Array.from(fs.readFileSync(host));
    await tab.evaluateOnNewDocument((name, bytes) => {
      window.qelPreRun = window.qelPreRun || [];
      window.qelPreRun.push((FS) => {
        const parts = name.split('/').filter((p) => p);
        for (let i = 1, dir = ''; i < parts.length; ++i) {
          dir += '/' + parts[i - 1];
          try { FS.mkdir(dir); } catch (e) { /* there already */ }
        }
        FS.writeFile(name, new Uint8Array(bytes));
      });
    }, name, bytes);
  }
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
  const query = args.map((a) => 'arg=' + encodeURIComponent(a))
    .concat(env.map((e) => 'env=' + encodeURIComponent(e))).join('&');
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
  let downloads = null;
  let keys = false;
  const env = [], files = [], fetches = [];
  const pair = (text, what) => {
    const at = text.lastIndexOf('@');
    if (at <= 0 || at === text.length - 1) throw new Error(what + ' needs A@B, not ' + text);
    return [text.slice(0, at), text.slice(at + 1)];
  };
  const split = argv.indexOf('--');
  const own = split < 0 ? argv : argv.slice(0, split);
  const args = split < 0 ? [] : argv.slice(split + 1);
  const page = own[0];
  for (let i = 1; i < own.length; ++i) {
    if (own[i] === '--shot') shot = own[++i];
    else if (own[i] === '--until') until = own[++i];
    else if (own[i] === '--page-shot') pageShot = own[++i];
    else if (own[i] === '--env') env.push(own[++i]);
    else if (own[i] === '--file') files.push(pair(own[++i], '--file'));
    else if (own[i] === '--fetch') fetches.push(pair(own[++i], '--fetch'));
    else if (own[i] === '--downloads') downloads = own[++i];
    else if (own[i] === '--keys') keys = true;
    else throw new Error('unknown option ' + own[i]);
  }
  const {tab, lines, errors} = await open(browser, base, page, args, env, files, downloads);
  let status;
  try {
    if (keys) await playGame(tab);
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
  for (const [name, host] of fetches) {
    const bytes = await tab.evaluate((name) => {
      try { return Array.from(FS.readFile(name)); } catch (e) { return null; }
    }, name);
    if (bytes === null) fail('the page has no file ' + name);
    else fs.writeFileSync(host, Buffer.from(bytes));
  }
  if (downloads) {
    // Every download the page offered, complete (Chromium writes NAME.crdownload first).
    const offered = await tab.evaluate(() => window.qelDownloads || []);
    await waitFor(() => offered.every((name) => fs.existsSync(path.join(downloads, name))) &&
                    !fs.readdirSync(downloads).some((n) => n.endsWith('.crdownload')), 'the downloads');
    for (const name of offered) console.log('download ' + name);
  }
  for (const line of programLines(lines)) console.log(line);
  if (status !== 0) fail(page + ' ended with ' + status);
}

// The session that tests/install/game's --drive sends itself, played on its page with the
// keyboard and mouse instead (the page's frames follow the browser's clock, so the events
// land in other frames than the driven ones; what the game draws from them is the same).
async function playGame(tab) {
  await waitFor(() => tab.evaluate(() => typeof Module !== 'undefined' && Module.calledRun === true), 'the game to start');
  const canvas = await tab.$('#canvas');
  await canvas.focus();
  const hold = async (key, ms) => {
    await tab.keyboard.down(key);
    await new Promise((r) => setTimeout(r, ms));
    await tab.keyboard.up(key);
  };
  await tab.mouse.move(30, 20);
  await tab.mouse.move(40, 30);
  await tab.mouse.down({button: 'left'});
  await tab.mouse.up({button: 'left'});
  await tab.mouse.move(90, 45);
  await tab.mouse.down({button: 'left'});
  await tab.mouse.up({button: 'left'});
  await hold('ArrowRight', 300);
  await hold('ArrowLeft', 150);
  await tab.keyboard.type('qel', {delay: 60});
  await tab.mouse.move(120, 60);
  await tab.mouse.wheel({deltaY: -100});
  await new Promise((r) => setTimeout(r, 200));
  await tab.keyboard.press('Escape');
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

async function main() {
  const [pages, command, ...rest] = process.argv.slice(2);
  if (!pages || !command) {
    console.error('usage: browser-test.js PAGES run PAGE [--shot FILE] [--env N=V] [--file HOST@PATH] ' +
                  '[--fetch PATH@HOST] [--downloads DIR] [--keys] [-- ARG...] | PAGES input NATIVE_OUTPUT NATIVE_KEYS');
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
