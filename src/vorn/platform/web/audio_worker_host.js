// The page's half of the game's web audio: it compiles the audio reactor module while the
// game downloads, and once the runtime starts its sound it runs the reactor in an audio
// worklet ("audio-worker.js") and hands it the mixed frames.
"use strict";

// Called by the loader with the reactor's and the worker script's URLs; resolves to the
// configuration the runtime starts its audio with, or null when this browser has no
// audio worklets (the game then runs silent).
function VornPrepareAudioWorker(moduleURL, workerURL) {
  const Ctx = globalThis.AudioContext || globalThis.webkitAudioContext;
  if (!Ctx || typeof AudioWorkletNode === "undefined" || typeof WebAssembly === "undefined") {
    return Promise.resolve(null);
  }
  return fetch(moduleURL)
    .then((r) => {
      if (!r.ok) throw new Error(moduleURL + ": HTTP " + r.status);
      return r.arrayBuffer();
    })
    .then((bytes) => WebAssembly.compile(bytes))
    .then((module) => ({ module: module, workerURL: workerURL }));
}

// Starts the audio of a prepared configuration: resolves to the output the runtime
// writes to, with push(Float32Array of interleaved stereo frames), setGain(number),
// setMuted(bool), muted(), setPaused(bool), stats() (a promise of the worklet ring's
// counts: received, queued, underruns, dropped) and close().
function vornStartAudio(config, sampleRate) {
  if (!config) return Promise.resolve(null);
  const Ctx = globalThis.AudioContext || globalThis.webkitAudioContext;
  const ctx = new Ctx(sampleRate ? { sampleRate: sampleRate } : undefined);
  return ctx.audioWorklet.addModule(config.workerURL).then(() => {
    const node = new AudioWorkletNode(ctx, "vorn-audio", {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { module: config.module },
    });
    node.connect(ctx.destination);
    let muted = globalThis.vornSoundDefault === false;
    let gain = 1;
    const send = () => node.port.postMessage({ type: "gain", value: muted ? 0 : gain });
    send();
    // Browsers start audio only after a user gesture: resume on the first one.
    const resume = () => {
      if (ctx.state === "suspended" && !paused) ctx.resume();
    };
    for (const ev of ["pointerdown", "keydown", "touchstart"]) {
      globalThis.addEventListener(ev, resume, { capture: true, passive: true });
    }
    let paused = false;
    const waiting = [];
    node.port.onmessage = (e) => {
      if (e.data && e.data.type === "stats") waiting.splice(0).forEach((r) => r(e.data));
    };
    return {
      sampleRate: ctx.sampleRate,
      push(frames) {
        node.port.postMessage({ type: "frames", data: frames }, [frames.buffer]);
      },
      setGain(g) {
        gain = g;
        send();
      },
      setMuted(m) {
        muted = !!m;
        send();
      },
      muted() {
        return muted;
      },
      setPaused(p) {
        if (paused === !!p) return;
        paused = !!p;
        if (paused) ctx.suspend();
        else ctx.resume();
      },
      stats() {
        return new Promise((r) => {
          waiting.push(r);
          node.port.postMessage({ type: "stats" });
        });
      },
      close() {
        node.disconnect();
        return ctx.close();
      },
    };
  });
}

globalThis.VornPrepareAudioWorker = VornPrepareAudioWorker;
globalThis.vornStartAudio = vornStartAudio;
