// Headless Chromium driven through the DevTools protocol over a pipe, for the web
// end-to-end tests (the exported page's, src/vorn/app/export/webpage_test.cjs, and the
// web platform layer's, src/vorn/platform/web/layer_test.cjs). chromium(url, extra)
// starts a browser with a fresh profile; send(method, params, sessionId) is one DevTools
// call; close() ends the browser's whole process group and removes the profile.
"use strict";
const fs = require("fs");
const path = require("path");
const os = require("os");
const { spawn } = require("child_process");

function chromium(url, extra) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "vorn-web-"));
  const args = [
    "--headless",
    "--no-sandbox",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--enable-unsafe-swiftshader",
    "--remote-debugging-pipe",
    "--user-data-dir=" + profile,
    ...extra,
    "about:blank",
  ];
  // A group of its own, so its helper processes end with it.
  const child = spawn("chromium", args, { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"], detached: true });
  const out = child.stdio[3], input = child.stdio[4];
  let id = 0, buf = "";
  const pending = new Map();
  input.on("data", (chunk) => {
    buf += chunk.toString("utf8");
    let at;
    while ((at = buf.indexOf("\0")) >= 0) {
      const msg = JSON.parse(buf.slice(0, at));
      buf = buf.slice(at + 1);
      if (msg.id && pending.has(msg.id)) {
        const { resolve, reject } = pending.get(msg.id);
        pending.delete(msg.id);
        msg.error ? reject(new Error(JSON.stringify(msg.error))) : resolve(msg.result);
      }
    }
  });
  const send = (method, params, sessionId) =>
    new Promise((resolve, reject) => {
      const m = { id: ++id, method, params: params || {} };
      if (sessionId) m.sessionId = sessionId;
      pending.set(m.id, { resolve, reject });
      out.write(JSON.stringify(m) + "\0");
    });
  return {
    send,
    // Closes the browser and waits for it to end before its profile goes.
    async close() {
      const exited = new Promise((resolve) => child.once("exit", resolve));
      const group = (signal) => {
        try {
          process.kill(-child.pid, signal);
        } catch (e) {
          // the whole group has ended already
        }
      };
      group("SIGKILL");
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

// A page of the browser to drive: navigates to url and evaluates expressions in it. With
// a size ([width, height]) the page's viewport has that many CSS pixels at a pixel ratio
// of 1, whatever the browser's window is.
async function openPage(browser, url, beforeLoad, size) {
  const { targetId } = await browser.send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await browser.send("Target.attachToTarget", { targetId, flatten: true });
  const send = (method, params) => browser.send(method, params, sessionId);
  const evaluate = async (expr) =>
    (await send("Runtime.evaluate", { expression: expr, returnByValue: true, awaitPromise: true })).result.value;
  await send("Page.enable", {});
  if (size) {
    await send("Emulation.setDeviceMetricsOverride", {
      width: size[0],
      height: size[1],
      deviceScaleFactor: 1,
      mobile: false,
    });
  }
  if (beforeLoad) await send("Page.addScriptToEvaluateOnNewDocument", { source: beforeLoad });
  await send("Page.navigate", { url });
  return { send, evaluate, sessionId };
}

// An expression giving the RGBA bytes of the centre pixel of the page's canvas "game".
const centrePixel = `(() => {
  const g = document.getElementById("game");
  const c = document.createElement("canvas");
  c.width = g.width; c.height = g.height;
  const x = c.getContext("2d");
  x.drawImage(g, 0, 0);
  return Array.from(x.getImageData(g.width >> 1, g.height >> 1, 1, 1).data);
})()`;

// An expression giving the whole canvas "game" as a PNG data URL, with its size.
const canvasPNG = `(() => {
  const g = document.getElementById("game");
  const c = document.createElement("canvas");
  c.width = g.width; c.height = g.height;
  c.getContext("2d").drawImage(g, 0, 0);
  return { width: g.width, height: g.height, png: c.toDataURL("image/png") };
})()`;

module.exports = { chromium, openPage, centrePixel, canvasPNG };
