// The stand-in servers against bad input on their consoles and sockets, and
// the web application's state, screen and touch handling. Runs inside a
// private board (ports 80, 8011 and 8081 are its own).
//   node standins_test.js SIM_DIR
'use strict';

const assert = require('assert');
const { spawn } = require('child_process');
const path = require('path');

const simDir = path.resolve(process.argv[2]);
const ioClient = require(path.join(simDir, 'node_modules/socket.io-client'));
const WebSocket = require(path.join(simDir, 'node_modules/ws'));
const { parameterKeys, initialState } = require(path.join(simDir, 'mixer_state'));
const { layout, stripX, knobY, drawScreen } = require(path.join(simDir, 'mixer_screen'));

function start(script, args) {
  const child = spawn('node', [path.join(simDir, script), ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  child.output = '';
  child.stdout.on('data', (d) => { child.output += d; });
  child.stderr.on('data', (d) => { child.output += d; });
  child.exitCode = null;
  child.on('exit', (code, signal) => { child.exited = code === null ? signal : code; });
  return child;
}

async function until(what, test, ms = 5000) {
  const end = Date.now() + ms;
  while (!test()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

function connectBridge(port) {
  const socket = ioClient('http://127.0.0.1:' + port, { transports: ['websocket'], reconnection: false });
  socket.messages = [];
  socket.on('message', (m) => socket.messages.push(m));
  return socket;
}

// Raw Engine.IO frames, as a broken client would send them.
async function sendRawFrames(port, frames) {
  const ws = new WebSocket('ws://127.0.0.1:' + port + '/socket.io/?EIO=3&transport=websocket');
  await new Promise((r, j) => { ws.on('open', r); ws.on('error', j); });
  for (const f of frames) ws.send(f);
  await new Promise((r) => setTimeout(r, 200));
  ws.terminate();
}

const badConsoleLines = ['emit {bad', 'emit', 'raw', 'raw 9x', 'raw x', 'answer {bad', 'set', 'set k', 'get',
  'bt maybe', 'bank 9', 'frame 1', '\u0000\u00ff', 'x'.repeat(100000), '   '];
const badSocketArguments = [null, [], 'text', 42, { a: { b: 1 } }, { cmd: 5 }, { cmd: 'INIT' }, { 'P.x.press': 1 },
  { 'bank.select': 'x' }, { 'P.99.press': 1 }, { __proto__: null, constructor: 1 }, 'x'.repeat(200000)];
const badRawFrames = ['42[broken', '4', '9', '', '42["message"]', '42["other",{"a":1}]', '2', '0{}', '\u0000'];

async function mixerServerSurvives() {
  const server = start('mixer_server.js', ['8081']);
  await until('listening', () => server.output.includes('listening'));
  const bridge = connectBridge(8081);
  await until('connect', () => bridge.connected);
  for (const line of badConsoleLines) server.stdin.write(line + '\n');
  for (const arg of badSocketArguments) bridge.emit('message', arg);
  await sendRawFrames(8081, badRawFrames);
  server.stdin.write('emit {"still":"alive"}\n');
  await until('the emit after the bad input', () => bridge.messages.some((m) => m && m.still === 'alive'));
  assert.strictEqual(server.exited, undefined, server.output);
  assert.match(server.output, /error: .*emit \{bad/);
  bridge.close();
  server.kill();
}

async function webappSurvivesAndServes() {
  // The test plays the display server: it takes the frames and sends touches.
  const displayServer = new WebSocket.Server({ host: '127.0.0.1', port: 8011 });
  const frames = [];
  let display = null;
  displayServer.on('connection', (ws) => {
    display = ws;
    ws.on('message', (m) => frames.push(JSON.parse(m)));
  });
  const app = start('webapp.js', []);
  await until('listening', () => app.output.includes('listening'));
  await until('the first frame', () => frames.length > 0);

  // A frame is one array of drawing commands that ends the frame.
  const frame = frames[frames.length - 1];
  assert.ok(Array.isArray(frame) && frame.length > 100);
  assert.deepStrictEqual(frame[frame.length - 1], { call: 'drawFrame' });
  assert.ok(frame.slice(0, -1).every((c) => c.obj === 'ctx' && typeof c.call === 'string' && Array.isArray(c.args)));

  const bridge = connectBridge(80);
  await until('connect', () => bridge.connected);
  bridge.emit('message', '{"cmd":"INIT","id":0,"args":{}}');
  await until('the INIT answer', () => bridge.messages.length > 0);
  const init = bridge.messages.shift();
  assert.strictEqual(init.cmd, 'INIT');
  for (const key of parameterKeys()) assert.strictEqual(typeof init.data[key], 'number', key);
  assert.strictEqual(parameterKeys().length, 500);
  assert.strictEqual(new Set(parameterKeys()).size, 500);
  for (const key of ['bank', 'B.3.5.colorhex', 'settings.bt.enabled', 'K.4.key']) assert.ok(key in init.data, key);

  for (const line of badConsoleLines) app.stdin.write(line + '\n');
  for (const arg of badSocketArguments) bridge.emit('message', arg);
  await sendRawFrames(80, badRawFrames);
  for (const text of ['DOWN_a_b', 'garbage', 'MOVE_1_2', 'UP_-5_-5', 'DOWN_99999999999999999999_1', 'x'.repeat(100000)]) {
    display.send(text);
  }
  display.send(Buffer.from([0xff, 0x00, 0xfe]));

  // Touches: mute of strip 0 toggles it; a drag on strip 2's fader sets its level.
  bridge.messages.length = 0;
  const x = stripX(0) + layout.stripWidth / 2;
  display.send('DOWN_' + x + '_' + (layout.mute.y + 5));
  display.send('UP_' + x + '_' + (layout.mute.y + 5));
  const x2 = stripX(2) + layout.stripWidth / 2;
  display.send('DOWN_' + x2 + '_' + Math.round(knobY(-10)));
  display.send('MOVE_' + x2 + '_' + (layout.fader.top + 0.25 * (layout.fader.bottom - layout.fader.top)));
  display.send('UP_' + x2 + '_' + layout.fader.top);
  await until('the touch changes', () => bridge.messages.some((m) => m['i.2.mix'] === 10));
  assert.deepStrictEqual(bridge.messages[0], { 'i.0.mute': 1 });
  assert.ok(bridge.messages.some((m) => m['i.2.mix'] === 1.46), JSON.stringify(bridge.messages));

  // Changes from the bridge are kept and shown, never sent back to it.
  bridge.messages.length = 0;
  const before = frames.length;
  bridge.emit('message', { 'i.3.mix': -20 });
  await until('a new frame', () => frames.length > before);
  bridge.emit('message', '{"cmd":"INIT","id":0,"args":{}}');
  await until('the INIT answer', () => bridge.messages.length > 0);
  assert.strictEqual(bridge.messages.length, 1);
  assert.strictEqual(bridge.messages[0].data['i.3.mix'], -20);
  assert.strictEqual(bridge.messages[0].data['i.0.mute'], 1);

  assert.strictEqual(app.exited, undefined, app.output);
  bridge.close();
  app.kill();
  displayServer.close();
}

// The meter's fill is drawn only where there is some: the display draws an
// empty rectangle as a line, which a silent strip must not show.
function silentMeterDrawsNothing() {
  const state = Object.assign(initialState(), { 'i.0.mix': -200, 'i.1.mix': -10 });
  const fills = (strip) => {
    const frame = drawScreen(state, 1, [strip]);
    const meterX = stripX(strip) + 8;
    return frame.filter((c, n) => c.call === 'fillRect' && c.args[0] === meterX && frame[n - 1].args[0] === '#30d060');
  };
  assert.deepStrictEqual(fills(0), []);
  assert.strictEqual(fills(1).length, 1);
  assert.ok(fills(1)[0].args[3] > 0);
}

(async () => {
  silentMeterDrawsNothing();
  await mixerServerSurvives();
  await webappSurvivesAndServes();
  console.log('ok');
  process.exit(0);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
