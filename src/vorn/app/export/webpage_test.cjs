// End-to-end test of an exported web page in headless Chromium, run by web_e2e_test.cpp:
//   node webpage_test.cjs <site folder> <scenario> [<canvas PNG>]
// Serves the folder on the loopback address (offering the ".gz" copies to a browser that
// accepts gzip), opens the page in Chromium driven through the DevTools protocol over a
// pipe, waits for the page to start or fail, and prints one JSON line: what the page
// showed, the canvas's centre pixel and size, the page's console calls and what the
// server saw. The page's viewport
// is 640 by 360 pixels at a pixel ratio of 1, so the canvas that fills it has that size;
// with a third argument the whole canvas of a started game is written there as PNG.
// Scenarios: "start", "missing" (one artifact answers 404), "stall" (the first request
// for the runtime delivers nothing), "stall3" (every request for it stalls), "nowasm"
// (a browser without WebAssembly).
"use strict";
const http = require("http");
const fs = require("fs");
const path = require("path");
const { chromium, openPage, centrePixel, canvasPNG } = require("../../../../testdata/web/chromium.cjs");

const [site, scenario, shot] = process.argv.slice(2);
const requests = [];
const gz = [];
const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".json": "application/json",
  ".wasm": "application/wasm",
  ".png": "image/png",
};
let missing = null;
const server = http.createServer((req, res) => {
  const url = new URL(req.url, "http://x");
  let rel = decodeURIComponent(url.pathname).replace(/^\/+/, "") || "index.html";
  requests.push(rel);
  // The first artifact of the list, whichever request arrives first (they run in parallel).
  if (scenario === "missing") missing = "data/artifacts/0001";
  if (rel === missing || rel.includes("..")) {
    res.writeHead(404);
    return res.end("not found");
  }
  if (rel === "game.wasm") {
    const tries = requests.filter((r) => r === "game.wasm").length;
    if ((scenario === "stall" && tries === 1) || scenario === "stall3") return; // never answers
  }
  let file = path.join(site, rel);
  const headers = { "Content-Type": types[path.extname(rel)] || "application/octet-stream", "Cache-Control": "no-cache" };
  if (/\bgzip\b/.test(req.headers["accept-encoding"] || "") && fs.existsSync(file + ".gz")) {
    file += ".gz";
    headers["Content-Encoding"] = "gzip";
    gz.push(rel);
  }
  fs.readFile(file, (err, data) => {
    if (err) {
      res.writeHead(404);
      return res.end("not found");
    }
    res.writeHead(200, headers);
    res.end(data);
  });
});

async function main() {
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = "http://127.0.0.1:" + server.address().port + "/";
  const browser = chromium(base, []);
  // Every console call of the page is recorded (level and text), before any script runs.
  const recordConsole = `(() => {
    const calls = [];
    globalThis.vornConsoleCalls = calls;
    for (const level of ["debug", "info", "log", "warn", "error"]) {
      const f = console[level].bind(console);
      console[level] = (...a) => { calls.push([level, a.map(String).join(" ")]); f(...a); };
    }
  })();`;
  // A browser without WebAssembly: the page never sees the object.
  const { evaluate } = await openPage(
    browser,
    base,
    recordConsole + (scenario === "nowasm" ? "delete globalThis.WebAssembly;" : ""),
    [640, 360]
  );
  // Wait for a state, never for a fixed time: started, failed, or the overall limit.
  const deadline = Date.now() + 60000;
  let state = null;
  while (Date.now() < deadline) {
    state = await evaluate(`(() => {
      const l = document.getElementById("loader");
      return {
        ready: document.readyState,
        boot: typeof window.vornBoot === "number" ? window.vornBoot : null,
        failed: !!(l && l.classList.contains("failed")),
        status: l ? document.getElementById("status").textContent : "",
        error: l ? document.getElementById("error").textContent : "",
        loader: !!(l && l.isConnected),
      };
    })()`).catch(() => null);
    if (state && (state.failed || state.boot !== null)) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  if (state && state.boot !== null) {
    // Once the overlay is gone (removed 300 ms after the start), read the canvas back.
    while (Date.now() < deadline && (await evaluate(`!!document.getElementById("loader")`))) {
      await new Promise((r) => setTimeout(r, 50));
    }
    state.loader = await evaluate(`!!document.getElementById("loader")`);
    state.pixel = await evaluate(centrePixel);
    const whole = await evaluate(canvasPNG);
    state.canvas = [whole.width, whole.height];
    if (shot) fs.writeFileSync(shot, Buffer.from(whole.png.slice(whole.png.indexOf(",") + 1), "base64"));
    state.fullscreen = await evaluate(`!document.getElementById("fullscreen").hidden`);
    state.vpad = await evaluate(`!document.getElementById("vpad").hidden`);
  }
  if (state) state.console = await evaluate(`globalThis.vornConsoleCalls || []`);
  await browser.close();
  server.close();
  console.log(JSON.stringify({ state, requests, gz }));
}

main().catch((e) => {
  console.log(JSON.stringify({ error: String(e && e.stack ? e.stack : e) }));
  process.exit(1);
});
