// The playground page: the snippet comes from the address's fragment ("#code=" and the
// percent-encoded script) or the text box; Run hands it to the playground module, which
// builds it as main.vns and answers the lines of the run. Bench starts the sprite bench
// on the canvas with the chosen count ("#bench=" and a count in the fragment starts it at
// once) and shows its counters twice a second. The body records the state for the reader
// and for tests: data-ready once the module started, data-runs after each run,
// data-bench-frames and data-bench-sprites while the bench draws, data-bench-failed when
// it cannot.
"use strict";
(function () {
  const body = document.body, code = document.getElementById("code");
  const run = document.getElementById("run"), status = document.getElementById("status");
  const output = document.getElementById("output");
  const bench = document.getElementById("bench"), benchStats = document.getElementById("bench-stats");
  const benchCount = document.getElementById("bench-count");
  const version = body.dataset.version;
  const size = Number(body.dataset.wasmGzip || body.dataset.wasmSize || 0);
  if (size > 0) status.textContent = "Loading the playground (" + (size / 1048576).toFixed(1) + " MB)…";
  const hash = new URLSearchParams(location.hash.slice(1));
  if (hash.has("code")) code.value = hash.get("code");
  const fail = (m) => {
    body.dataset.failed = m;
    status.textContent = m;
  };
  if (typeof WebAssembly !== "object") return fail("this browser has no WebAssembly");
  let mod = null, started = false, runs = 0;
  // Ready once main started the playground and the module's promise has come back, in
  // whichever order the two arrive.
  const ready = () => {
    if (!mod || !started || body.dataset.ready) return;
    body.dataset.ready = "1";
    status.textContent = "Ready";
    run.disabled = false;
    bench.disabled = false;
    if (hash.has("code")) run.click();
    if (hash.has("bench")) {
      benchCount.value = hash.get("bench");
      bench.click();
    }
  };
  globalThis.vornFail = fail;
  globalThis.vornStarted = () => {
    started = true;
    ready();
  };
  run.addEventListener("click", () => {
    if (!mod) return;
    const p = mod.ccall("vorn_play_run", "number", ["string", "number"], [code.value, 120]);
    output.textContent = mod.UTF8ToString(p);
    mod._free(p);
    body.dataset.runs = String(++runs);
  });
  let statsTimer = 0;
  const benchFail = (m) => {
    body.dataset.benchFailed = m;
    benchStats.textContent = m;
  };
  const showStats = () => {
    const p = mod.ccall("vorn_play_stats", "number", [], []);
    const st = JSON.parse(mod.UTF8ToString(p));
    mod._free(p);
    if (st.error) return benchFail(st.error);
    if (!st.running) return;
    body.dataset.benchFrames = String(st.frames);
    body.dataset.benchSprites = String(st.sprites);
    benchStats.textContent = st.sprites + " sprites, " + st.frameMs.toFixed(2) + " ms a frame, " +
      st.drawCalls + " draw calls (" + st.renderer + ")";
  };
  bench.addEventListener("click", () => {
    if (!mod) return;
    delete body.dataset.benchFailed;
    const count = Math.max(1, Math.min(16384, Math.floor(Number(benchCount.value) || 1)));
    const animate = document.getElementById("bench-animate").checked ? 1 : 0;
    const material = document.getElementById("bench-material").checked ? 1 : 0;
    const p = mod.ccall("vorn_play_bench", "number", ["number", "number", "number"], [count, animate, material]);
    const err = mod.UTF8ToString(p);
    mod._free(p);
    if (err) return benchFail(err);
    if (!statsTimer) statsTimer = setInterval(showStats, 500);
  });
  VornPlayground({ canvas: document.getElementById("game"), locateFile: (f) => f + "?v=" + version })
    .then((m) => {
      mod = m;
      ready();
    })
    .catch((e) => fail(String((e && e.message) || e)));
})();
