#!/usr/bin/env node
// browser-test.js - runs qel's web pages in headless Chromium for the browser tests.
//
//   node browser-test.js PAGES run PAGE [--shot FILE] [--page-shot FILE] [--until TEXT]
//                        [--env NAME=VALUE] [--file HOST@PATH] [--fetch PATH@HOST]
//                        [--downloads DIR] [--keys] [--headless] [-- ARG...]
//       Opens PAGES/PAGE.html with the arguments ARG..., waits until the program ends (or,
//       with --until, has printed a line containing TEXT), prints what it printed, saves
//       the canvas as shown to FILE (PNG) when asked (--page-shot: the whole page), and exits
//       with the program's status (0 for one still running after TEXT). --env sets an
//       environment variable of the program's (the page's ?env=), --file puts a host file
//       into the page's file system before the program starts, --fetch copies one out of
//       it after the program ended, --downloads keeps what the page offers as downloads in
//       DIR (and waits for them), --keys plays the game session (tests/install/game) on
//       the page with the keyboard and mouse, --headless opens PAGE.html?headless (the
//       program takes its headless path). --env, --file and --fetch may come more than once.
//   node browser-test.js PAGES sound LOOPS
//       Opens the sound example's page with --loops LOOPS and checks the audio that reaches
//       the page's output (taken off before the speakers) for its chord and its music.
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
                '--no-first-run', '--disable-quic', '--window-size=1280,1024',
                '--autoplay-policy=no-user-gesture-required'];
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
// ([host, path]) is put into the page's file system before the program starts; `before`
// runs in the page before its own scripts.
async function open(browser, base, page, args, env = [], files = [], downloads = null, headless = false,
                    before = null) {
  const tab = await browser.newPage();
  if (before) await tab.evaluateOnNewDocument(before);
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
    .concat(env.map((e) => 'env=' + encodeURIComponent(e))).concat(headless ? ['headless'] : []).join('&');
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
  let headless = false;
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
    else if (own[i] === '--headless') headless = true;
    else throw new Error('unknown option ' + own[i]);
  }
  const {tab, lines, errors} = await open(browser, base, page, args, env, files, downloads, headless);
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

// ---- the page's sound ----------------------------------------------------------------------

// Before the page's scripts run: every connection to an audio context's output also feeds
// a collector of its own, which an audio worklet (on the audio thread, so that nothing is
// lost while the page is busy) hands over in blocks with their frame numbers: what reaches
// the output, both channels, at the context's rate, in window.qelAudio.
function tapAudio() {
  const connect = AudioNode.prototype.connect;
  const collectors = new Map();
  window.qelAudio = {rate: 0, blocks: []};
  const code = "registerProcessor('qel-tap', class extends AudioWorkletProcessor {" +
    '  process(inputs) {' +
    '    const i = inputs[0];' +
    '    if (i.length) this.port.postMessage([currentFrame, i[0].slice(), (i[1] || i[0]).slice()]);' +
    '    return true;' +
    '  }' +
    '});';
  const url = URL.createObjectURL(new Blob([code], {type: 'text/javascript'}));
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) {
      let collector = collectors.get(this.context);
      if (!collector) {
        const context = this.context;
        collector = context.createGain();
        collectors.set(context, collector);
        window.qelAudio.rate = context.sampleRate;
        context.audioWorklet.addModule(url).then(() => {
          const tap = new AudioWorkletNode(context, 'qel-tap', {numberOfInputs: 1, numberOfOutputs: 1,
                                                               channelCount: 2, channelCountMode: 'explicit'});
          tap.port.onmessage = (e) => window.qelAudio.blocks.push(e.data);
          connect.call(collector, tap);
          connect.call(tap, context.destination); // (silent: a worklet runs while it is connected)
        });
      }
      connect.call(this, collector);
    }
    return connect.call(this, target, ...rest);
  };
}

// What the tap kept: {rate, left, right} with the samples as Float32Arrays, from the first
// block on, each block at its frame (silence where none came).
async function tappedAudio(tab) {
  const {rate, data} = await tab.evaluate(() => {
    const blocks = window.qelAudio.blocks;
    if (!blocks.length) return {rate: 0, data: ''};
    const first = blocks[0][0];
    const last = blocks[blocks.length - 1];
    const n = last[0] + last[1].length - first;
    const both = new Float32Array(2 * n);
    for (const [frame, l, r] of blocks) {
      both.set(l, frame - first);
      both.set(r, n + frame - first);
    }
    const bytes = new Uint8Array(both.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return {rate: window.qelAudio.rate, data: btoa(text)};
  });
  if (!rate) return {rate: 0, left: new Float32Array(0), right: new Float32Array(0)};
  const raw = Buffer.from(data, 'base64');
  const all = new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.length));
  const n = all.length / 2;
  return {rate, left: all.subarray(0, n), right: all.subarray(n)};
}

// The amplitude of the sine of `frequency` in samples[first, first + count) (Goertzel).
function level(samples, rate, frequency, first, count) {
  const k = 2 * Math.cos(2 * Math.PI * frequency / rate);
  let s1 = 0, s2 = 0;
  for (let i = first; i < first + count && i < samples.length; ++i) {
    const s0 = samples[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return 2 * Math.sqrt(Math.max(0, s1 * s1 + s2 * s2 - k * s1 * s2)) / count;
}

// The sound example's page (its chord, then LOOPS passes of its music), checked from the
// audio the page produced: one second of C4, E4 and G4 together (C4 louder on the left,
// G4 on the right, as the example spreads them), then A5 and E6 taking turns a quarter
// second each, LOOPS times, and no tone where it does not belong.
async function sound(browser, base, loops) {
  const tab = await browser.newPage();
  await tab.evaluateOnNewDocument(tapAudio);
  const lines = [];
  tab.on('console', (message) => lines.push(message.text()));
  await tab.goto(base + '/sound.html?arg=--loops&arg=' + loops);
  const status = await exitStatus(tab);
  await new Promise((r) => setTimeout(r, 1500)); // what was queued plays out
  const {rate, left, right} = await tappedAudio(tab);
  for (const l of lines) console.log(l);
  if (status !== 0) fail('the sound page ended with ' + status);
  if (!left.length) throw new Error('no audio reached the page\'s output');
  const mono = left.map((v, i) => (v + right[i]) / 2);
  const start = mono.findIndex((v) => Math.abs(v) > 0.01);
  console.log('audio: ' + (left.length / rate).toFixed(2) + ' s at ' + rate + ' Hz captured, sound from ' +
              (start / rate).toFixed(3) + ' s');
  if (start < 0) throw new Error('the page\'s output stayed silent');
  const at = (seconds) => start + Math.round(seconds * rate);
  const tones = {C4: 261.63, E4: 329.63, G4: 392.0, A5: 880.0, E6: 1318.51};
  let bad = 0;
  const expect = (what, ok, text) => {
    console.log((ok ? '  ok ' : '  WRONG ') + what + ': ' + text);
    if (!ok) ++bad;
  };
  // The chord, in its middle half second.
  const first = at(0.25), count = Math.round(0.5 * rate);
  const chord = {};
  for (const name of Object.keys(tones)) {
    chord[name] = [level(left, rate, tones[name], first, count), level(right, rate, tones[name], first, count)];
  }
  const show = (name) => name + ' ' + chord[name].map((v) => v.toFixed(3)).join('/');
  for (const name of ['C4', 'E4', 'G4']) expect('chord ' + name, Math.max(...chord[name]) > 0.05, show(name));
  expect('C4 on the left', chord.C4[0] > 1.5 * chord.C4[1], show('C4'));
  expect('G4 on the right', chord.G4[1] > 1.5 * chord.G4[0], show('G4'));
  for (const name of ['A5', 'E6']) expect('no ' + name + ' in the chord', Math.max(...chord[name]) < 0.01, show(name));
  // The music: 40 ms windows from the chord's end on, each A5, E6 or neither.
  const step = Math.round(0.02 * rate), window = 2 * step;
  const runs = [];
  for (let i = at(1.0); i + window <= mono.length; i += step) {
    const a = level(mono, rate, tones.A5, i, window), e = level(mono, rate, tones.E6, i, window);
    const chordLeft = level(mono, rate, tones.E4, i, window);
    const kind = a > 0.08 && e < 0.03 ? 'A5' : e > 0.08 && a < 0.03 ? 'E6' : a < 0.01 && e < 0.01 ? '-' : '?';
    if (chordLeft > 0.02) runs.push({kind: 'chord', n: 1});
    else if (runs.length && runs[runs.length - 1].kind === kind) runs[runs.length - 1].n++;
    else runs.push({kind, n: 1});
  }
  // The chord may ring past its second when the page's turns come late (a loaded machine):
  // the music is what follows its last window.
  let tail = 0;
  while (runs.length && runs[0].kind === 'chord') tail += runs.shift().n;
  console.log('music (after ' + (tail * 0.02).toFixed(2) + ' s more of the chord): ' +
              runs.map((r) => r.kind + '×' + r.n).join(' '));
  const notes = runs.filter((r) => (r.kind === 'A5' || r.kind === 'E6') && r.n * 0.02 >= 0.15);
  expect('music', notes.length === 2 * loops && notes.every((r, i) => r.kind === (i % 2 ? 'E6' : 'A5')) &&
                  notes.every((r) => Math.abs(r.n * 0.02 - 0.25) <= 0.05),
         notes.length + ' notes of about 0.25 s taking turns, ' + 2 * loops + ' expected');
  expect('nothing but the two notes in the music', !runs.some((r) => r.kind === 'chord' || r.kind === '?' && r.n > 2),
         'windows of other sound: ' + runs.filter((r) => r.kind === '?' || r.kind === 'chord').length);
  await tab.close();
  if (bad) fail(bad + ' of the page\'s sound checks failed');
  else console.log('browser-test: the page played the chord and ' + loops + ' loops of the music');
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
  const {tab, lines, errors} = await open(browser, base, 'input', [], [], [], null, false, fakeGamepads);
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
    else if (command === 'pads') await pads(session.browser, base);
    else if (command === 'sound') await sound(session.browser, base, Number(rest[0] || 3));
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
