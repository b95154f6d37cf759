// The audio worklet's half of the game's web audio: the processor "vorn-audio" runs the
// reactor module (handed over compiled, in the processor options) and renders each
// 128-frame quantum from the frames the page posts to it.
"use strict";

class VornAudioProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const module = options && options.processorOptions && options.processorOptions.module;
    this.mixer = null;
    this.received = 0;
    if (module) {
      // A reactor: nothing to import; _initialize runs its static constructors.
      const instance = new WebAssembly.Instance(module, {});
      if (instance.exports._initialize) instance.exports._initialize();
      this.mixer = instance.exports;
      this.chunk = this.mixer.vorn_audio_chunk();
    }
    this.port.onmessage = (e) => this.receive(e.data);
  }

  receive(msg) {
    if (!this.mixer || !msg) return;
    if (msg.type === "gain") {
      this.mixer.vorn_audio_gain(msg.value);
    } else if (msg.type === "reset") {
      this.mixer.vorn_audio_reset();
    } else if (msg.type === "stats") {
      // What the ring holds and has lost, for the page (and the runtime's tests).
      if (this.port.postMessage)
        this.port.postMessage({
          type: "stats",
          received: this.received,
          queued: this.mixer.vorn_audio_queued(),
          underruns: this.mixer.vorn_audio_underruns(),
          dropped: this.mixer.vorn_audio_dropped(),
        });
    } else if (msg.type === "frames") {
      const data = msg.data;
      this.received += data.length / 2;
      for (let off = 0; off < data.length / 2; off += this.chunk) {
        const n = Math.min(this.chunk, data.length / 2 - off);
        const staging = new Float32Array(this.mixer.memory.buffer, this.mixer.vorn_audio_staging(), n * 2);
        staging.set(data.subarray(off * 2, (off + n) * 2));
        this.mixer.vorn_audio_push(n);
      }
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.mixer || !out || out.length === 0) return true;
    const n = out[0].length;
    const ptr = this.mixer.vorn_audio_render(n);
    const planar = new Float32Array(this.mixer.memory.buffer, ptr, n * 2);
    out[0].set(planar.subarray(0, n));
    if (out.length > 1) out[1].set(planar.subarray(n, 2 * n));
    return true;
  }
}

registerProcessor("vorn-audio", VornAudioProcessor);
