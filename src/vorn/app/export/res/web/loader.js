// The loader of an exported web game: it downloads the runtime module and the game data
// listed in data/files.json with progress, retries stalled downloads, hands the data to
// the runtime (window.vornData) and starts it through the support script's runtime
// object (wasm_exec.js, Emscripten's glue, which defines VornRuntime).
"use strict";
(function () {
  const started = performance.now();
  const html = document.documentElement;
  const build = html.getAttribute("data-build") || "";
  const v = "?v=" + encodeURIComponent(build);
  const $ = (id) => document.getElementById(id);
  const loader = $("loader"), bar = $("bar"), status = $("status"), errorBox = $("error");
  const canvas = $("game");
  let failed = false, done = false;

  window.vornSoundDefault = html.getAttribute("data-sound") !== "off";
  window.vornAudioWorkerConfig = null;

  function fail(message) {
    failed = true;
    if (!loader.isConnected) document.body.appendChild(loader);
    loader.classList.remove("done");
    loader.classList.add("failed");
    bar.classList.remove("indeterminate");
    status.textContent = "The game cannot start";
    errorBox.textContent = String(message);
  }
  window.vornFail = fail;
  const failWith = (e) => fail(e && e.message ? e.message : e);

  // The runtime writes its log to standard error, one record a line ("1.500 INFO  [engine]
  // started"): each goes to the console at its own level. Anything else there (a crash
  // report) is an error.
  function consoleFor(line) {
    const m = /^\s*\d+(?:\.\d+)?\s+(TRACE|DEBUG|INFO|WARN|ERROR|FATAL)\b/.exec(line);
    switch (m ? m[1] : "ERROR") {
      case "TRACE":
      case "DEBUG": return console.debug;
      case "INFO": return console.info;
      case "WARN": return console.warn;
      default: return console.error;
    }
  }

  window.vornStarted = function () {
    if (done || failed) return;  // a failure screen stays
    done = true;
    window.vornBoot = Math.round(performance.now() - started);
    loader.classList.add("done");
    setTimeout(() => {
      if (!failed && loader.isConnected) loader.remove();
    }, 300);
    const fs = $("fullscreen");
    const el = document.documentElement;
    const request = el.requestFullscreen || el.webkitRequestFullscreen;
    if (request && (document.fullscreenEnabled || document.webkitFullscreenEnabled)) {
      fs.hidden = false;
      fs.onclick = () => {
        request.call(el);
        canvas.focus();
      };
      const sync = () => {
        fs.hidden = !!(document.fullscreenElement || document.webkitFullscreenElement);
      };
      document.addEventListener("fullscreenchange", sync);
      document.addEventListener("webkitfullscreenchange", sync);
    }
    if (typeof window.vornAudioMute === "function") {
      const mute = $("mute");
      const sync = () => {
        const m = !!window.vornAudioMute();
        mute.classList.toggle("muted", m);
        mute.title = m ? "Unmute" : "Mute";
        mute.setAttribute("aria-label", mute.title);
      };
      mute.hidden = false;
      mute.onclick = () => {
        window.vornAudioMute(!window.vornAudioMute());
        sync();
        canvas.focus();
      };
      sync();
    }
    canvas.focus();
  };

  if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function") {
    fail("this browser has no WebAssembly");
    return;
  }

  const MB = 1048576;
  let total = 1, wire = 1, received = 0;
  function progress(delta) {
    received += delta;
    if (failed) return;  // downloads still in flight must not overwrite the failure
    bar.style.width = Math.min(100, (received * 100) / total) + "%";
    const shown = (received * wire) / total;
    status.textContent = (shown / MB).toFixed(1) + " MB of " + (wire / MB).toFixed(1) + " MB";
  }

  const STALL = 8000, TRIES = 3;
  // One download: streamed for progress; a request that delivers nothing for STALL ms is
  // aborted and made again bypassing the cache, at most TRIES times in all.
  async function download(url, counted) {
    for (let attempt = 1; ; attempt++) {
      const ctrl = new AbortController();
      let timer = 0;
      const arm = () => {
        clearTimeout(timer);
        timer = setTimeout(() => ctrl.abort(), STALL);
      };
      let got = 0;
      try {
        arm();
        const res = await fetch(url, { signal: ctrl.signal, cache: attempt === 1 ? "default" : "reload" });
        if (!res.ok) {
          clearTimeout(timer);
          throw Object.assign(new Error(url + ": HTTP " + res.status), { final: true });
        }
        const parts = [];
        if (res.body && res.body.getReader) {
          const reader = res.body.getReader();
          for (;;) {
            arm();
            const { done: end, value } = await reader.read();
            if (end) break;
            parts.push(value);
            got += value.length;
            if (counted) progress(value.length);
          }
        } else {
          const buf = new Uint8Array(await res.arrayBuffer());
          parts.push(buf);
          got = buf.length;
          if (counted) progress(got);
        }
        clearTimeout(timer);
        const out = new Uint8Array(got);
        let off = 0;
        for (const p of parts) {
          out.set(p, off);
          off += p.length;
        }
        return out;
      } catch (e) {
        clearTimeout(timer);
        if (counted && got) progress(-got);
        const stalled = ctrl.signal.aborted && !e.final;
        if (!stalled || attempt >= TRIES) {
          if (stalled) throw new Error(url + ": no data for " + STALL / 1000 + " s, " + TRIES + " tries");
          throw e;
        }
      }
    }
  }

  // Up to limit tasks at a time, results in order.
  async function pooled(items, limit, fn) {
    const results = new Array(items.length);
    let next = 0;
    const worker = async () => {
      while (next < items.length) {
        const i = next++;
        results[i] = await fn(items[i]);
      }
    };
    await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
    return results;
  }

  async function main() {
    const audio =
      typeof window.VornPrepareAudioWorker === "function"
        ? Promise.resolve(window.VornPrepareAudioWorker("audio-mixer.wasm" + v, "audio-worker.js" + v)).catch(() => null)
        : Promise.resolve(null);
    const list = JSON.parse(new TextDecoder().decode(await download("data/files.json" + v, false)));
    const dataSize = list.manifest.size + list.files.reduce((n, f) => n + f.size, 0);
    total = Math.max(1, list.wasm + dataSize);
    wire = Math.max(1, (list.wasmGzip || list.wasm) + dataSize);
    progress(0);
    const wasm = download("game.wasm" + v, true);
    const manifest = download("data/" + list.manifest.path + v, true);
    const files = pooled(list.files, 6, (f) => download("data/" + f.path, true));
    const [wasmBytes, manifestBytes, fileBytes] = await Promise.all([wasm, manifest, files]);
    const byPath = {};
    list.files.forEach((f, i) => {
      byPath[f.path] = fileBytes[i];
    });
    window.vornData = { manifest: manifestBytes, files: byPath };
    window.vornAudioWorkerConfig = await audio;
    status.textContent = "Starting…";
    bar.classList.add("indeterminate");
    if (typeof window.VornRuntime !== "function") throw new Error("wasm_exec.js did not define the runtime");
    const ended = (code) => {
      if (!failed && !done) fail("the game exited during start-up" + (code ? " (status " + code + ")" : ""));
    };
    await window.VornRuntime({
      canvas: canvas,
      arguments: [],
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasmBytes, imports).then(
          (r) => receive(r.instance, r.module),
          failWith
        );
        return {};
      },
      print: (t) => console.log(t),
      printErr: (t) => consoleFor(t)(t),
      onAbort: (what) => {
        if (!failed) fail(what || "the game stopped");
      },
      onExit: ended,
      quit: (code, err) => {
        if (err && !failed && !(err.name === "ExitStatus")) failWith(err);
        else ended(code);
      },
    });
  }

  main().catch(failWith);
})();
