// Unit test of the web audio reactor and its worklet processor, run by webaudio_test.cpp:
//   node reactor_test.js <audio-mixer.wasm> <audio_worker.js>
// Exits 0 when every check holds and prints each failure otherwise.
"use strict";
const fs = require("fs");
const vm = require("vm");

const [wasmPath, workerPath] = process.argv.slice(2);
const mixerModule = new WebAssembly.Module(fs.readFileSync(wasmPath));
let failures = 0;
function check(ok, what) {
  if (!ok) {
    failures++;
    console.log("FAIL: " + what);
  }
}
function near(a, b) {
  return Math.abs(a - b) < 1e-6;
}

// A reactor imports nothing: it must run in a worklet without any glue.
check(WebAssembly.Module.imports(mixerModule).length === 0, "the reactor imports nothing");

function fresh() {
  const inst = new WebAssembly.Instance(mixerModule, {});
  if (inst.exports._initialize) inst.exports._initialize();
  return inst.exports;
}
function push(m, frames) {
  const s = new Float32Array(m.memory.buffer, m.vorn_audio_staging(), frames.length);
  s.set(frames);
  return m.vorn_audio_push(frames.length / 2);
}
function render(m, n) {
  return Array.from(new Float32Array(m.memory.buffer, m.vorn_audio_render(n), 2 * n));
}

// Frames come out planar, in order, at unit gain.
{
  const m = fresh();
  check(push(m, [0.1, -0.1, 0.2, -0.2, 0.3, -0.3]) === 3, "push takes three frames");
  const out = render(m, 3);
  check(near(out[0], 0.1) && near(out[1], 0.2) && near(out[2], 0.3), "left channel first: " + out);
  check(near(out[3], -0.1) && near(out[5], -0.3), "then the right channel: " + out);
  check(m.vorn_audio_queued() === 0 && m.vorn_audio_underruns() === 0, "nothing left, no underrun");
}

// A dry queue plays silence after what it had and counts the underrun.
{
  const m = fresh();
  push(m, [0.5, 0.5]);
  const out = render(m, 4);
  check(near(out[0], 0.5) && out[1] === 0 && out[3] === 0 && out[7] === 0, "silence after the last frame: " + out);
  check(m.vorn_audio_underruns() === 1, "one underrun counted");
}

// Muting ramps to zero over one quantum (no click), and stays at zero after it.
{
  const m = fresh();
  const frames = new Array(2 * 8).fill(1);
  push(m, frames);
  push(m, frames);
  m.vorn_audio_gain(0);
  const first = render(m, 8);
  check(first[0] > 0 && first[0] < 1 && near(first[7], 0), "the ramp falls across the quantum: " + first.slice(0, 8));
  for (let i = 1; i < 8; i++) check(first[i] <= first[i - 1], "the ramp never rises");
  const second = render(m, 8);
  check(second.every((v) => v === 0), "muted after the ramp");
  m.vorn_audio_gain(NaN);
  check(render(m, 2).every((v) => v === 0), "a NaN gain mutes");
}

// A full ring drops its oldest frames, so the newest are played.
{
  const m = fresh();
  const cap = m.vorn_audio_capacity();
  const chunk = m.vorn_audio_chunk();
  let value = 0;
  for (let pushed = 0; pushed < cap + chunk; pushed += chunk) {
    const f = new Float32Array(2 * chunk);
    for (let i = 0; i < chunk; i++) f[2 * i] = f[2 * i + 1] = ++value;
    push(m, f);
  }
  check(m.vorn_audio_queued() === cap, "the ring holds its capacity");
  check(m.vorn_audio_dropped() === chunk, "one chunk dropped, got " + m.vorn_audio_dropped());
  const out = render(m, 1);
  check(out[0] === chunk + 1, "the oldest kept frame plays first: " + out[0]);
  check(push(m, new Float32Array(2 * (chunk + 10))) === chunk, "a push is clamped to the staging size");
}

// The worklet processor: frames posted to its port come out of process().
{
  let Processor = null;
  const sandbox = {
    WebAssembly,
    Float32Array,
    Math,
    AudioWorkletProcessor: class {
      constructor() {
        this.port = { onmessage: null };
      }
    },
    registerProcessor: (name, cls) => {
      check(name === "vorn-audio", "registers vorn-audio");
      Processor = cls;
    },
  };
  vm.runInNewContext(fs.readFileSync(workerPath, "utf8"), sandbox);
  check(Processor !== null, "the worker registers its processor");
  if (Processor) {
    const p = new Processor({ processorOptions: { module: mixerModule } });
    const frames = new Float32Array(2 * 128);
    for (let i = 0; i < 128; i++) {
      frames[2 * i] = i / 128;
      frames[2 * i + 1] = -i / 128;
    }
    p.port.onmessage({ data: { type: "frames", data: frames } });
    const outputs = [[new Float32Array(128), new Float32Array(128)]];
    check(p.process([], outputs) === true, "process keeps the node alive");
    check(near(outputs[0][0][64], 0.5) && near(outputs[0][1][64], -0.5), "the posted frames are played");
    p.port.onmessage({ data: { type: "gain", value: 0 } });
    p.process([], outputs);
    p.process([], outputs);
    check(outputs[0][0].every((v) => v === 0), "muted through the port");
    const silent = new Processor({ processorOptions: {} });
    check(silent.process([], outputs) === true, "a processor without a module stays silent");
  }
}

if (failures) {
  console.log(failures + " failure(s)");
  process.exit(1);
}
console.log("ok");
