// The playground page: the snippet comes from the address's fragment ("#code=" and the
// percent-encoded script) or the text box; Run hands it to the playground module, which
// builds it as main.vns and answers the lines of the run. The body records the state for
// the reader and for tests: data-ready once the module started, data-runs after each run.
"use strict";
(function () {
  const body = document.body, code = document.getElementById("code");
  const run = document.getElementById("run"), status = document.getElementById("status");
  const output = document.getElementById("output");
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
    if (hash.has("code")) run.click();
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
  VornPlayground({ locateFile: (f) => f + "?v=" + version })
    .then((m) => {
      mod = m;
      ready();
    })
    .catch((e) => fail(String((e && e.message) || e)));
})();
