// The mixer state the stand-in web application owns: every parameter key the
// bridge knows, with a value, plus the keys of banks, pads, buttons and
// Bluetooth. Also the fader law, so that a level can be shown as a position.
'use strict';

const eqBlock = ['eq.b1.freq', 'eq.b1.gain', 'eq.b1.q', 'eq.b1.slope', 'eq.b2.freq', 'eq.b2.gain', 'eq.b2.q',
  'eq.b2.slope', 'eq.b3.freq', 'eq.b3.gain', 'eq.b3.q', 'eq.b3.slope', 'eq.hp.freq', 'eq.hp.gain', 'eq.hp.q'];
const gateBlock = ['gate.thresh', 'gate.depth', 'gate.attack', 'gate.hold', 'gate.release'];
const compBlock = ['comp.thresh', 'comp.gain', 'comp.ratio', 'comp.attack', 'comp.hold', 'comp.release'];
const dsBlock = ['ds.thresh', 'ds.freq', 'ds.q', 'ds.range'];
const sendsBlock = ['aux.0.value', 'aux.0.value2', 'aux.1.value', 'aux.1.value2', 'aux.2.value', 'aux.2.value2',
  'aux.3.value', 'aux.3.value2', 'fx.0.value', 'fx.1.value'];

// The parameter keys in the bridge's table order.
function parameterKeys() {
  const keys = [];
  const add = (prefix, suffixes) => { for (const s of suffixes) keys.push(prefix + '.' + s); };
  add('settings.brightness', ['screen', 'dim', 'lit', 'k', 'pad', 'button']);
  for (let n = 0; n < 4; ++n) add('i.' + n, ['mix', 'pan', 'gain', ...eqBlock, ...gateBlock, ...compBlock, ...dsBlock, ...sendsBlock]);
  for (let n = 0; n < 3; ++n) add('p.' + n, ['mix', 'pan', 'trim', ...eqBlock, ...compBlock, ...gateBlock, ...sendsBlock]);
  add('s', ['mix', 'pan', ...eqBlock, ...compBlock, ...gateBlock, ...sendsBlock]);
  for (let n = 0; n < 4; ++n) add('a.' + n, ['mix', 'pan']);
  add('f.0', ['mix', 'pan', 'time', 'feedback', 'lpf']);
  add('f.1', ['mix', 'pan', 'predelay', 'time', 'lpf']);
  add('m', ['mix', 'pan', 'delay', ...eqBlock, ...compBlock, ...gateBlock]);
  for (let b = 0; b < 4; ++b) for (let s = 0; s < 6; ++s) add('B.' + b + '.' + s, ['startTime', 'endTime', 'fadeIn', 'fadeOut', 'trim']);
  return keys;
}

// A plausible starting value for a key, by its last components.
function defaultValue(key) {
  const control = key.replace(/^(settings\.brightness|[ipa]\.\d+|[sm]|f\.\d|B\.\d\.\d)\./, '');
  const table = {
    mix: -10, pan: 0.5, gain: 30, trim: 0, 'eq.b1.freq': 120, 'eq.b2.freq': 1000, 'eq.b3.freq': 8000, 'eq.hp.freq': 80,
    'eq.hp.q': 1.0249428926, 'gate.thresh': -50, 'gate.depth': -40, 'gate.attack': 1, 'gate.hold': 50,
    'gate.release': 200, 'comp.thresh': -20, 'comp.gain': 0, 'comp.ratio': 3, 'comp.attack': 10, 'comp.hold': 0,
    'comp.release': 150, 'ds.thresh': -30, 'ds.freq': 6000, 'ds.q': 1, 'ds.range': -6, time: 500, feedback: 30,
    lpf: 8000, predelay: 10, delay: 0, startTime: 0, endTime: 3000, fadeIn: 10, fadeOut: 10,
  };
  if (key.startsWith('settings.brightness.')) return 0.8;
  if (/^eq\.b\d\.gain$/.test(control)) return 0;
  if (/^eq\.b\d\.q$/.test(control)) return 1;
  if (/^eq\.b\d\.slope$/.test(control)) return 12;
  if (control === 'eq.hp.gain') return 0;
  if (/^(aux|fx)\.\d\.value$/.test(control)) return -200;
  if (/^aux\.\d\.value2$/.test(control)) return 0;
  if (key.startsWith('B.') && control === 'trim') return -6;
  return control in table ? table[control] : 0;
}

const padColours = ['#e04040', '#e0a020', '#40c040', '#20a0e0', '#8060e0', '#e040b0'];

// The whole state the server answers INIT with.
function initialState() {
  const state = {};
  for (const key of parameterKeys()) state[key] = defaultValue(key);
  state.bank = 0;
  for (let b = 0; b < 4; ++b) {
    for (let s = 0; s < 6; ++s) {
      state['B.' + b + '.' + s + '.colorhex'] = padColours[(s + b) % padColours.length];
      state['B.' + b + '.' + s + '.blink'] = 0;
    }
  }
  for (const strip of ['i.0', 'i.1', 'i.2', 'i.3', 'p.0', 'p.1', 'p.2', 's', 'm', 'a.0', 'a.1', 'a.2', 'a.3']) {
    state[strip + '.mute'] = 0;
    state[strip + '.solo'] = 0;
  }
  // What the five encoders turn, and their ring colours.
  const encoders = ['i.0.pan', 'i.1.pan', 'i.0.gain', 'm.comp.ratio', '-m.delay'];
  encoders.forEach((target, n) => {
    state['K.' + n + '.key'] = target;
    state['K.' + n + '.color'] = '#ffffff';
  });
  Object.assign(state, { 'settings.bt.enabled': 0, btStatus: 0, bt: 0, btPairedName: '', hw_rec: 0, hw_amix: 0, amix: 0, lock: 0 });
  return state;
}

// The bridge's fader law: position 0…1 to decibels, and back by bisection.
function faderLawToValue(t) {
  if (!(t >= 0)) return -200;
  if (t > 1) return 10.000000000000057;
  const p = (((-54.28829155946011 * t + 185.11460729522545) * t - 261.6726216708534) * t + 212.46963343266762) * t -
      71.62332749757951;
  let g = Math.exp(p * 0.1151292546497023);
  if (t < 0.055) g *= Math.sin(t * 28.559933214452666);
  return g < 1e-10 ? -200 : 20 * Math.log10(g);
}

function faderLawToPosition(value) {
  const target = Math.min(10, Math.max(-200, value));
  let low = 0;
  let high = 1;
  for (let pass = 0; pass < 60; ++pass) {
    const mid = (low + high) / 2;
    if (target >= faderLawToValue(mid)) low = mid; else high = mid;
  }
  return (low + high) / 2;
}

module.exports = { parameterKeys, initialState, faderLawToValue, faderLawToPosition };
