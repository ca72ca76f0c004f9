// The mixer screen the stand-in web application draws on the display server:
// nine channel strips (fader, meter, pan, mute, solo) under a header with the
// bank, Bluetooth and screen brightness. Pure functions of the state, so the
// touch handling and the tests share one layout.
//
//   node sim/mixer_screen.js --layout    prints the layout as JSON
'use strict';

const { faderLawToPosition } = require('./mixer_state');

const strips = [
  { key: 'i.0', label: 'In 1' },
  { key: 'i.1', label: 'In 2' },
  { key: 'i.2', label: 'In 3' },
  { key: 'i.3', label: 'In 4' },
  { key: 'p.0', label: 'Line 1' },
  { key: 'p.1', label: 'Line 2' },
  { key: 'p.2', label: 'Line 3' },
  { key: 's', label: 'USB' },
  { key: 'm', label: 'Main' },
];

const layout = {
  width: 1024,
  height: 600,
  stripLeft: 20,
  stripPitch: 110,
  stripWidth: 100,
  header: { height: 56, bluetooth: { x: 560, y: 0, w: 300, h: 56 }, brightness: { x: 870, y: 0, w: 154, h: 56 } },
  pan: { y: 92, h: 10 },
  mute: { y: 112, h: 34 },
  solo: { y: 152, h: 34 },
  fader: { top: 216, bottom: 536, knobHeight: 24, knobWidth: 56 },
  knobColour: '#f0c000',
  value: { y: 568 },
  // Each frame's number, low 24 bits as the colour of a 4 by 4 square in the
  // bottom-right corner, so that a reader of the screen knows which frame it sees.
  frameTag: { x: 1020, y: 596, size: 4 },
  strips: strips.map((s) => s.key),
};

function stripX(n) { return layout.stripLeft + n * layout.stripPitch; }

// The knob's centre for a level in decibels.
function knobY(level) {
  const { top, bottom } = layout.fader;
  return bottom - faderLawToPosition(level) * (bottom - top);
}

function positionAt(y) {
  const { top, bottom } = layout.fader;
  return Math.min(1, Math.max(0, (bottom - y) / (bottom - top)));
}

function call(name, ...args) { return { obj: 'ctx', call: name, args }; }

function number(value, fallback) {
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

function drawHeader(state, out) {
  const h = layout.header;
  out.push(call('textAlign', 'left'));
  out.push(call('fillStyle', '#1c2230'), call('fillRect', 0, 0, layout.width, h.height));
  out.push(call('fillStyle', '#ffffff'), call('font', '600 24px ProximaNova'), call('textBaseline', 'middle'),
      call('textAlign', 'left'), call('fillText', 'Mixer', 20, 28));
  out.push(call('font', '400 18px ProximaNova'), call('fillStyle', '#a0b0c8'),
      call('fillText', 'Bank ' + (number(state.bank, 0) + 1), 140, 28));
  for (let slot = 0; slot < 6; ++slot) {
    const colour = String(state['B.' + number(state.bank, 0) + '.' + slot + '.colorhex'] || '#404040');
    const blink = number(state['B.' + number(state.bank, 0) + '.' + slot + '.blink'], 0);
    out.push(call('fillStyle', colour), call('fillRoundRect', 230 + slot * 34, 16, 26, 24, blink ? 12 : 4));
  }
  const bt = h.bluetooth;
  const on = number(state['settings.bt.enabled'], 0) === 1;
  const linked = number(state.btStatus, 0) === 2;
  out.push(call('fillStyle', linked ? '#3080ff' : on ? '#a0b0c8' : '#505868'), call('font', '24px MaterialIcons'),
      call('fillText', linked ? '\ue1a8' : on ? '\ue1a7' : '\ue1a9', bt.x, 28));
  const name = String(state.btPairedName || '');
  out.push(call('font', '400 18px ProximaNova'), call('fillStyle', '#ffffff'),
      call('fillText', linked && name ? name : on ? 'Bluetooth on' : 'Bluetooth off', bt.x + 32, 28));
  const br = h.brightness;
  out.push(call('fillStyle', '#a0b0c8'), call('font', '24px MaterialIcons'), call('fillText', '\ue1ae', br.x, 28),
      call('font', '400 18px ProximaNova'), call('fillStyle', '#ffffff'),
      call('fillText', Math.round(number(state['settings.brightness.screen'], 0) * 100) + ' %', br.x + 32, 28));
}

function drawStrip(state, n, out) {
  const { key, label } = strips[n];
  const x = stripX(n);
  const w = layout.stripWidth;
  const level = number(state[key + '.mix'], -200);
  out.push(call('textBaseline', 'middle'), call('fillStyle', '#0b0e14'), call('fillRect', x, 64, w, 530),
      call('fillStyle', '#161a22'), call('fillRoundRect', x, 64, w, 530, 6));
  out.push(call('fillStyle', '#ffffff'), call('font', '500 16px ProximaNova'), call('textAlign', 'center'),
      call('fillText', label, x + w / 2, 78));
  // Pan: a bar with a marker.
  const pan = Math.min(1, Math.max(0, number(state[key + '.pan'], 0.5)));
  out.push(call('fillStyle', '#303848'), call('fillRect', x + 10, layout.pan.y, w - 20, layout.pan.h),
      call('fillStyle', '#40c0ff'), call('fillRect', x + 10 + pan * (w - 26), layout.pan.y, 6, layout.pan.h));
  for (const [what, box, colour] of [['mute', layout.mute, '#e04040'], ['solo', layout.solo, '#e0c020']]) {
    const lit = number(state[key + '.' + what], 0) !== 0;
    out.push(call('fillStyle', lit ? colour : '#2a303c'), call('fillRoundRect', x + 10, box.y, w - 20, box.h, 5),
        call('fillStyle', lit ? '#101010' : '#c0c8d8'), call('font', '600 16px ProximaNova'),
        call('fillText', what === 'mute' ? 'M' : 'S', x + w / 2, box.y + box.h / 2));
  }
  // Fader slot, meter beside it, knob at the level.
  const f = layout.fader;
  out.push(call('fillStyle', '#05070a'), call('fillRect', x + w / 2 - 3, f.top, 6, f.bottom - f.top));
  const meter = Math.max(0, faderLawToPosition(level) - 0.08);
  out.push(call('fillStyle', '#0c2a14'), call('fillRect', x + 8, f.top, 8, f.bottom - f.top));
  // The display draws an empty rectangle as a line; a silent meter shows nothing.
  if (meter > 0) {
    out.push(call('fillStyle', '#30d060'), call('fillRect', x + 8, f.bottom - meter * (f.bottom - f.top), 8, meter * (f.bottom - f.top)));
  }
  const y = knobY(level);
  out.push(call('fillStyle', layout.knobColour),
      call('fillRoundRect', x + (w - f.knobWidth) / 2, y - f.knobHeight / 2, f.knobWidth, f.knobHeight, 4),
      call('fillStyle', '#202020'), call('fillRect', x + (w - f.knobWidth) / 2 + 4, y - 1, f.knobWidth - 8, 2));
  out.push(call('fillStyle', '#ffffff'), call('font', '400 16px ProximaNova'),
      call('fillText', level <= -96 ? '-inf dB' : level.toFixed(1) + ' dB', x + w / 2, layout.value.y));
}

function tagColour(frame) {
  return '#' + (frame & 0xffffff).toString(16).padStart(6, '0');
}

// The parts of the screen a key shows on: 'header' or a strip's index.
function partsOf(key) {
  if (/^(bank|B\.\d+\.\d+\.(colorhex|blink)|settings\.(bt\.enabled|brightness\.screen)|btStatus|btPairedName)$/.test(key)) {
    return ['header'];
  }
  const n = strips.findIndex((s) => key.startsWith(s.key + '.') && /\.(mix|pan|mute|solo)$/.test(key));
  return n < 0 ? [] : [n];
}

// Frame number `frame`, ending with "drawFrame": the given parts ('header',
// strip indexes) over what the screen shows already, or with no parts given
// the whole screen. The display keeps its picture from frame to frame, so a
// change costs only the pixels of its part.
function drawScreen(state, frame, parts) {
  const out = [];
  if (parts === undefined) {
    out.push(call('fillStyle', '#0b0e14'), call('fillRect', 0, 0, layout.width, layout.height));
    parts = ['header', ...strips.keys()];
  }
  for (const part of parts) {
    if (part === 'header') drawHeader(state, out); else drawStrip(state, part, out);
  }
  const tag = layout.frameTag;
  out.push(call('textAlign', 'left'), call('fillStyle', tagColour(frame)), call('fillRect', tag.x, tag.y, tag.size, tag.size),
      { call: 'drawFrame' });
  return out;
}

// What a touch at (x, y) lands on: {strip, control: 'fader'|'mute'|'solo'} or null.
function hitTest(x, y) {
  const n = Math.floor((x - layout.stripLeft) / layout.stripPitch);
  if (n < 0 || n >= strips.length || x - stripX(n) > layout.stripWidth) return null;
  const key = strips[n].key;
  if (y >= layout.mute.y && y < layout.mute.y + layout.mute.h) return { strip: key, control: 'mute' };
  if (y >= layout.solo.y && y < layout.solo.y + layout.solo.h) return { strip: key, control: 'solo' };
  if (y >= layout.fader.top - 20 && y <= layout.fader.bottom + 20) return { strip: key, control: 'fader' };
  return null;
}

module.exports = { layout, strips, stripX, knobY, positionAt, partsOf, drawScreen, hitTest };

if (require.main === module && process.argv.includes('--layout')) {
  console.log(JSON.stringify(Object.assign({ stripX: strips.map((s, n) => stripX(n)) }, layout)));
}
