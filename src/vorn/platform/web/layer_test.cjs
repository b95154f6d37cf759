// End-to-end test of the web platform layer in headless Chromium, run by web_e2e_test.cpp:
//   node layer_test.cjs <site folder>
// Serves the folder (the probe page, the probe built by Emscripten against the layer, the
// audio worker's scripts and reactor) on the loopback address, waits for the probe to call
// vornStarted, then sends keys, mouse buttons, a wheel turn, a resize and the touch pad's
// buttons through the DevTools protocol and prints one JSON line: the events the probe
// polled after each step, the canvas's centre pixel and what the audio worker's ring got.
"use strict";
const http = require("http");
const fs = require("fs");
const path = require("path");
const { chromium, openPage, centrePixel } = require("../../../../testdata/web/chromium.cjs");

const [site] = process.argv.slice(2);
const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm" };
const server = http.createServer((req, res) => {
  const rel = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/+/, "") || "probe.html";
  if (rel.includes("..")) {
    res.writeHead(404);
    return res.end();
  }
  fs.readFile(path.join(site, rel), (err, data) => {
    if (err) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { "Content-Type": types[path.extname(rel)] || "application/octet-stream" });
    res.end(data);
  });
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const browser = chromium("", ["--autoplay-policy=no-user-gesture-required", "--window-size=800,600"]);
  const out = { steps: {} };
  try {
    const page = await openPage(browser, "http://127.0.0.1:" + server.address().port + "/probe.html");
    await page.send("Emulation.setDeviceMetricsOverride", { width: 800, height: 600, deviceScaleFactor: 1, mobile: false });
    const deadline = Date.now() + 60000;
    // Waits for a state of the page, never for a fixed time.
    const until = async (expr) => {
      while (Date.now() < deadline) {
        const v = await page.evaluate(expr).catch(() => null);
        if (v) return v;
        await sleep(50);
      }
      return null;
    };
    out.started = !!(await until(`typeof window.vornBoot === "number" || window.vornFailed !== undefined`));
    out.failed = await page.evaluate(`window.vornFailed || null`);
    if (!out.started || out.failed) return;
    // The events polled since the last step, once the probe has drawn two more frames.
    const take = async () => {
      const f = await page.evaluate(`window.vornProbe.frames`);
      await until(`window.vornProbe.frames >= ${f + 2}`);
      return page.evaluate(`window.vornProbe.events.splice(0)`);
    };
    out.steps.start = await take();
    out.pixel = await page.evaluate(centrePixel);
    out.size = await page.evaluate(`window.vornProbe.size`);

    const key = (type, o) => page.send("Input.dispatchKeyEvent", Object.assign({ type }, o));
    await key("keyDown", { key: "a", code: "KeyA", text: "a", windowsVirtualKeyCode: 65 });
    await key("keyUp", { key: "a", code: "KeyA", windowsVirtualKeyCode: 65 });
    await key("rawKeyDown", { key: "Shift", code: "ShiftLeft", windowsVirtualKeyCode: 16, modifiers: 8 });
    await key("rawKeyDown", { key: "ArrowLeft", code: "ArrowLeft", windowsVirtualKeyCode: 37, modifiers: 8 });
    await key("keyUp", { key: "ArrowLeft", code: "ArrowLeft", windowsVirtualKeyCode: 37, modifiers: 8 });
    await key("keyUp", { key: "Shift", code: "ShiftLeft", windowsVirtualKeyCode: 16 });
    out.steps.keys = await take();

    const mouse = (type, o) => page.send("Input.dispatchMouseEvent", Object.assign({ type, x: 120, y: 80 }, o));
    await mouse("mouseMoved", {});
    await mouse("mousePressed", { button: "left", clickCount: 1 });
    await mouse("mouseReleased", { button: "left", clickCount: 1 });
    await mouse("mousePressed", { button: "right", clickCount: 1 });
    await mouse("mouseReleased", { button: "right", clickCount: 1 });
    await mouse("mouseWheel", { deltaX: 0, deltaY: 100 });
    out.steps.mouse = await take();

    await page.send("Emulation.setDeviceMetricsOverride", { width: 640, height: 360, deviceScaleFactor: 2, mobile: false });
    await until(`window.vornProbe.size[0] === 1280`);
    out.steps.resize = await take();
    out.resized = await page.evaluate(`[document.getElementById("game").width, document.getElementById("game").height]`);

    await page.evaluate(`(() => { const p = window.vornVirtualPad; p.connected = true;
      p.buttons[0].pressed = true; p.buttons[0].value = 1; p.axes[0] = -1; return true; })()`);
    out.steps.padOn = await take();
    await page.evaluate(`(() => { window.vornVirtualPad.connected = false; return true; })()`);
    out.steps.padOff = await take();

    // The tone the probe writes reaches the worklet's ring.
    out.audio = await until(`(async () => {
      const outs = window.vornAudioOutputs;
      const o = outs && outs[1];
      if (!o) return null;
      const s = await o.stats();
      return s.received > 0 ? s : null;
    })()`);
    // The page hidden and shown again, the window's focus lost and back, all in one task of
    // the page so that no frame falls between them.
    await page.evaluate(`(() => {
      const visible = (hidden) => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
        Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
        document.dispatchEvent(new Event("visibilitychange"));
      };
      visible(true);
      visible(false);
      window.dispatchEvent(new FocusEvent("blur"));
      window.dispatchEvent(new FocusEvent("focus"));
      return true;
    })()`);
    out.steps.lifecycle = await take();

    // A pad of the Gamepad API in the standard mapping (one without it is left alone): its
    // right trigger half-way down is an axis, its Start button a button.
    await page.evaluate(`(() => {
      const buttons = Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
      buttons[7] = { pressed: false, value: 0.5 };
      buttons[9] = { pressed: true, value: 1 };
      const pads = [
        { index: 0, id: "Fake Pad", connected: true, mapping: "standard", buttons, axes: [0, 0, 0, 0.25] },
        { index: 1, id: "Odd Pad", connected: true, mapping: "", buttons, axes: [1, 1] },
      ];
      navigator.getGamepads = () => pads;
      return true;
    })()`);
    out.steps.gamepad = await take();

    // Text pasted into the page is what the game reads from the clipboard; what it copies
    // is the page's next clipboard text.
    await page.evaluate(`(() => {
      const dt = new DataTransfer();
      dt.setData("text/plain", "pasted");
      document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt }));
      return true;
    })()`);
    await page.send("Input.dispatchKeyEvent", { type: "keyDown", key: "c", code: "KeyC", text: "c" });
    await page.send("Input.dispatchKeyEvent", { type: "keyUp", key: "c", code: "KeyC" });
    out.clip = (await take()).filter((e) => e.startsWith("clip"));
    out.clip.push(await page.evaluate(`window.vornClipText`));

    // The game's menu, as the page's touch pad sees it.
    const menu = async (code, key) => {
      await page.send("Input.dispatchKeyEvent", { type: "keyDown", key, code, text: key });
      await page.send("Input.dispatchKeyEvent", { type: "keyUp", key, code });
      await take();
      return page.evaluate(`window.vornGame.menuOpen()`);
    };
    out.menu = [await page.evaluate(`window.vornGame.menuOpen()`), await menu("KeyM", "m"), await menu("KeyN", "n")];

    // A step that returns false ends the browser's frame loop: the end runs once and no
    // frame follows (two display frames later the count stands).
    await page.evaluate(`(() => { window.vornProbe.stop = true; return true; })()`);
    await until(`window.vornProbe.events.includes("done")`);
    const stopped = await page.evaluate(`window.vornProbe.frames`);
    await page.evaluate(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
    out.stopped = [stopped, await page.evaluate(`window.vornProbe.frames`),
                   await page.evaluate(`window.vornProbe.events.filter((e) => e === "done").length`)];

    // What the user folder holds comes back on the next visit, once stored.
    await until(`window.vornUserState === 1 && !window.vornUserSyncing`);
    await page.send("Page.reload", {});
    await until(`typeof window.vornBoot === "number" && window.vornProbe && window.vornProbe.frames > 2`);
    out.steps.revisit = await page.evaluate(`window.vornProbe.events.filter((e) => e.startsWith("user"))`);
    out.mute = await page.evaluate(`typeof window.vornAudioMute === "function" ? [window.vornAudioMute(), window.vornAudioMute(true), window.vornAudioMute()] : null`);
  } finally {
    await browser.close();
    server.close();
    console.log(JSON.stringify(out));
  }
}

main().catch((e) => {
  console.log(JSON.stringify({ error: String(e && e.stack ? e.stack : e) }));
  process.exit(1);
});
