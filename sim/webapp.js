// A stand-in for the board's web application, in one process: the mixer state
// server (socket.io 2.x on 127.0.0.1, port 80 unless --port says otherwise)
// that knobwire connects to, and the drawing client of lumenvas (WebSocket on
// 127.0.0.1:8011) that shows the mixer screen and takes its touches.
//
//   node sim/webapp.js [--port N] [--display URL|none] [--stamp]
//
// Standard output, one line each: "listening", "bridge connected <origin>",
// "bridge disconnected", "from bridge <json>", "to bridge <json>",
// "display connected", "display disconnected", "touch <event>", "error: <why>".
// With --stamp, the "from bridge", "to bridge" and "touch" lines end with a tab
// and the monotonic clock in nanoseconds, and each frame sent is reported as
// "frame N" with its time the same way.
// Standard input, one command a line (see "help"): a bad command is reported,
// never fatal.
'use strict';

const http = require('http');
const readline = require('readline');
const socketio = require('socket.io');
const WebSocket = require('ws');
const { initialState, faderLawToValue } = require('./mixer_state');
const { drawScreen, hitTest, partsOf, positionAt } = require('./mixer_screen');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}
const port = Number(option('--port', '80'));
const displayUrl = option('--display', 'ws://127.0.0.1:8011/');
const stamp = process.argv.includes('--stamp');
const now = () => (stamp ? '\t' + process.hrtime.bigint() : '');

const state = initialState();
const server = http.createServer();
const io = socketio(server, { serveClient: false });

function report(error) { console.log('error: ' + (error && error.message ? error.message : String(error))); }

// A change made here (screen, console): kept, shown and sent to every bridge.
function change(pairs) {
  Object.assign(state, pairs);
  console.log('to bridge ' + JSON.stringify(pairs) + now());
  io.emit('message', pairs);
  scheduleDraw(Object.keys(pairs));
}

function isInitRequest(arg) {
  if (typeof arg === 'string') {
    try { arg = JSON.parse(arg); } catch (e) { return false; }
  }
  return arg !== null && typeof arg === 'object' && arg.cmd === 'INIT';
}

// Keys the surface sends that ask the application to act: a pad press toggles
// the blink of that pad's slot in the current bank; a bank button selects a bank.
function actOnSurfaceKey(key, value) {
  const pad = /^P\.(\d+)\.press$/.exec(key);
  if (pad) {
    const slot = 'B.' + state.bank + '.' + pad[1] + '.blink';
    if (slot in state) change({ [slot]: state[slot] ? 0 : 1 });
    return true;
  }
  if (key === 'bank.select') {
    const bank = Math.trunc(Number(value));
    if (bank >= 0 && bank < 4) change({ bank });
    return true;
  }
  return false;
}

function fromBridge(socket, arg) {
  if (isInitRequest(arg)) {
    socket.emit('message', { cmd: 'INIT', data: state });
    console.log('from bridge INIT' + now());
    return;
  }
  if (arg === null || typeof arg !== 'object' || Array.isArray(arg)) {
    console.log('error: not a flat object from the bridge: ' + JSON.stringify(arg));
    return;
  }
  console.log('from bridge ' + JSON.stringify(arg) + now());
  const kept = {};
  for (const [key, value] of Object.entries(arg)) {
    if (typeof value !== 'number' && typeof value !== 'string') continue;
    if (!actOnSurfaceKey(key, value)) kept[key] = value;
  }
  // The bridge's own values are not sent back to it; other clients see them.
  Object.assign(state, kept);
  if (Object.keys(kept).length > 0) socket.broadcast.emit('message', kept);
  scheduleDraw(Object.keys(kept));
}

io.on('connection', (socket) => {
  console.log('bridge connected ' + (socket.handshake.headers.origin || ''));
  socket.on('message', (arg) => {
    try { fromBridge(socket, arg); } catch (e) { report(e); }
  });
  socket.on('error', report);
  socket.on('disconnect', () => console.log('bridge disconnected'));
});
server.on('error', (e) => { report(e); process.exit(1); });

// --- Drawing client ----------------------------------------------------------

let display = null;
let drawPending = false;
let wholeScreen = true;    // the next frame redraws everything
const dirty = new Set();  // else these parts
let frames = 0;
let drag = null;  // the strip whose fader a finger holds

// Changes that come together are shown in one frame, drawn once the
// current event has been handled.
function scheduleDraw(keys) {
  if (keys === undefined) wholeScreen = true; else for (const key of keys) for (const part of partsOf(key)) dirty.add(part);
  if (drawPending || (!wholeScreen && dirty.size === 0)) return;
  drawPending = true;
  setImmediate(() => {
    drawPending = false;
    if (display === null || display.readyState !== WebSocket.OPEN) return;
    const frame = drawScreen(state, ++frames, wholeScreen ? undefined : [...dirty]);
    wholeScreen = false;
    dirty.clear();
    display.send(JSON.stringify(frame));
    if (stamp) console.log('frame ' + frames + now());
  });
}

function setFader(strip, y) {
  const level = faderLawToValue(positionAt(y));
  change({ [strip + '.mix']: level < -96 ? -200 : Math.round(level * 100) / 100 });
}

function onTouch(text) {
  const event = /^(DOWN|MOVE|UP)_(-?\d+)_(-?\d+)$/.exec(text);
  if (!event) {
    console.log('error: not a touch event: ' + JSON.stringify(text.slice(0, 200)));
    return;
  }
  console.log('touch ' + text + now());
  const [, kind, x, y] = [event[0], event[1], Number(event[2]), Number(event[3])];
  if (kind === 'DOWN') {
    const hit = hitTest(x, y);
    if (hit === null) return;
    if (hit.control === 'fader') {
      drag = hit.strip;
      setFader(drag, y);
    } else {
      const key = hit.strip + '.' + hit.control;
      change({ [key]: state[key] ? 0 : 1 });
    }
  } else if (drag !== null) {
    setFader(drag, y);
    if (kind === 'UP') drag = null;
  }
}

function connectDisplay() {
  const socket = new WebSocket(displayUrl, { perMessageDeflate: false });
  socket.on('open', () => {
    display = socket;
    console.log('display connected');
    scheduleDraw();  // the whole screen
  });
  socket.on('message', (data) => {
    try { onTouch(data.toString()); } catch (e) { report(e); }
  });
  socket.on('error', () => {});  // a refused attempt is retried on close
  socket.on('close', () => {
    if (display === socket) {
      display = null;
      drag = null;
      console.log('display disconnected');
    }
    setTimeout(connectDisplay, 300);
  });
}

// --- Console -----------------------------------------------------------------

const help = [
  'set KEY VALUE   change a value (VALUE as JSON, else as text) and send it to the bridge',
  'get KEY         print a value',
  'bt on|off       switch Bluetooth',
  'bank N          select bank N (1-4, as on the screen)',
  'emit JSON       send a "message" event with that argument to every bridge, as is',
  'frame           print the number of the last frame sent to the screen',
  'help            this list',
];
const usage = {
  set: 'set KEY VALUE', get: 'get KEY', bt: 'bt on|off', bank: 'bank N (1-4)', emit: 'emit JSON', frame: 'frame',
  help: 'help',
};

function parseValue(text) {
  try { return JSON.parse(text); } catch (e) { return text; }
}

// Why `value` cannot be set at `key`, or null. Keys are the state's, and a
// number stays a number: the bridge and the screen read them so.
function refusal(key, value) {
  if (!Object.prototype.hasOwnProperty.call(state, key)) return 'no such key: ' + key;
  if (typeof state[key] === 'number' && !(typeof value === 'number' && Number.isFinite(value))) {
    return key + ' takes a number';
  }
  if (typeof value !== 'number' && typeof value !== 'string') return key + ' takes a number or a text';
  return null;
}

// Every bad command gets one line saying why, and changes nothing.
function onCommand(line) {
  const [command, ...rest] = line.trim().split(/\s+/);
  const argument = line.trim().slice(command.length).trim();
  if (command === '') return;
  if (!(command in usage)) {
    console.log('error: unknown command: ' + line.slice(0, 80) + ' (try "help")');
  } else if (command === 'set' && rest.length >= 2) {
    const value = parseValue(argument.slice(rest[0].length).trim());
    const why = refusal(rest[0], value);
    if (why) console.log('error: ' + why); else change({ [rest[0]]: value });
  } else if (command === 'get' && rest.length === 1) {
    const known = Object.prototype.hasOwnProperty.call(state, rest[0]);
    console.log(known ? rest[0] + ' = ' + JSON.stringify(state[rest[0]]) : 'error: no such key: ' + rest[0]);
  } else if (command === 'bt' && (argument === 'on' || argument === 'off')) {
    change({ 'settings.bt.enabled': argument === 'on' ? 1 : 0 });
  } else if (command === 'bank' && /^[1-4]$/.test(argument)) {
    change({ bank: Number(argument) - 1 });
  } else if (command === 'emit' && argument !== '') {
    let value;
    try { value = JSON.parse(argument); } catch (e) { console.log('error: emit takes JSON: ' + e.message); return; }
    console.log('to bridge ' + JSON.stringify(value));
    io.emit('message', value);
  } else if (command === 'frame' && argument === '') {
    console.log('frame ' + frames);
  } else if (command === 'help' && argument === '') {
    for (const text of help) console.log(text);
  } else {
    console.log('error: usage: ' + usage[command]);
  }
}

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  try { onCommand(line); } catch (e) { report(e); }
});
// The last guard: whatever slipped past the handlers is reported, not fatal.
process.on('uncaughtException', report);

server.listen(port, '127.0.0.1', () => console.log('listening'));
if (displayUrl !== 'none') connectDisplay();
