// End-to-end test of the documentation site's web programs in headless Chromium, run by
// docsweb_e2e_test.cpp:
//   node webpages_test.cjs <site folder> try <page>       the try page's player
//   node webpages_test.cjs <site folder> play <address>   the playground's Run
//   node webpages_test.cjs <site folder> bench <address>  the playground's sprite bench
// Serves the site on the loopback address, opens the page in Chromium driven through the
// DevTools protocol over a pipe, waits for a state (never for a fixed time) and prints one
// JSON line: what the page recorded and what the server was asked for.
"use strict";
const http = require("http");
const fs = require("fs");
const path = require("path");
const { chromium, openPage } = require("../../../../testdata/web/chromium.cjs");

const [site, mode, page] = process.argv.slice(2);
const requests = [];
const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".wasm": "application/wasm",
};
const server = http.createServer((req, res) => {
  const url = new URL(req.url, "http://x");
  let rel = decodeURIComponent(url.pathname).replace(/^\/+/, "");
  if (rel === "" || rel.endsWith("/")) rel += "index.html";
  requests.push(rel + url.search);
  const file = path.join(site, rel);
  if (rel.includes("..") || !fs.existsSync(file)) {
    res.writeHead(404);
    return res.end("not found");
  }
  res.writeHead(200, { "Content-Type": types[path.extname(rel)] || "application/octet-stream", "Cache-Control": "no-cache" });
  res.end(fs.readFileSync(file));
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = "http://127.0.0.1:" + server.address().port + "/";
  const browser = chromium(base, []);
  const { evaluate } = await openPage(browser, base + page);
  const deadline = Date.now() + 120000;
  let state = null;
  if (mode === "try") {
    // The button is in the page before try.js has run (the script comes after it and may
    // still be loading): a click before the whole document has loaded reaches no handler.
    while (Date.now() < deadline &&
           !(await evaluate(`document.readyState === "complete" && !!document.querySelector("button.try-start")`).catch(() => false)))
      await sleep(100);
    await evaluate(`document.querySelector("button.try-start").click()`);
    while (Date.now() < deadline) {
      state = await evaluate(`({started: document.body.dataset.tryStarted || null, failed: document.body.dataset.tryFailed || null,
        status: (document.querySelector(".try-status") || {}).textContent || ""})`).catch(() => null);
      if (state && (state.started || state.failed)) break;
      await sleep(100);
    }
  } else if (mode === "bench") {
    // The address asks for the bench ("#bench=" and a count); its counters come twice a second.
    while (Date.now() < deadline) {
      state = await evaluate(`({ready: document.body.dataset.ready || null, failed: document.body.dataset.failed || document.body.dataset.benchFailed || null,
        frames: document.body.dataset.benchFrames || null, sprites: document.body.dataset.benchSprites || null,
        stats: (document.getElementById("bench-stats") || {}).textContent || ""})`).catch(() => null);
      if (state && (state.failed || (state.sprites && Number(state.sprites) > 0 && Number(state.frames) > 10))) break;
      await sleep(100);
    }
  } else {
    while (Date.now() < deadline) {
      state = await evaluate(`({ready: document.body.dataset.ready || null, failed: document.body.dataset.failed || null,
        runs: document.body.dataset.runs || null, output: (document.getElementById("output") || {}).textContent || ""})`).catch(() => null);
      if (state && (state.runs || state.failed)) break;
      await sleep(100);
    }
  }
  await browser.close();
  server.close();
  console.log(JSON.stringify({ state, requests }));
}

main().catch((e) => {
  console.log(JSON.stringify({ error: String(e && e.stack ? e.stack : e) }));
  process.exit(1);
});
