// Opens the device's web test page in headless Chromium and prints its document once the
// page's program has written its last line ("end: …"), or after two minutes.
//   node webpage_test.cjs <page.html>
// The browser's virtual clock (--dump-dom) does not wait for WebAssembly to compile, so
// on a loaded machine it printed the page before its program had run; this waits for the
// page's own state instead.
"use strict";
const { chromium, openPage } = require("../../../../testdata/web/chromium.cjs");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const url = "file://" + process.argv[2];
  const browser = chromium(url, []);
  let dom = "";
  try {
    const { evaluate } = await openPage(browser, url);
    const deadline = Date.now() + 120000;
    const done = `Array.from(document.querySelectorAll("pre.vorn")).some((p) => p.textContent.startsWith("end:"))`;
    while (Date.now() < deadline && !(await evaluate(done).catch(() => false))) await sleep(100);
    dom = (await evaluate("document.documentElement.outerHTML").catch(() => "")) || "";
  } finally {
    await browser.close();
  }
  process.stdout.write(dom);
}

main().catch((e) => {
  process.stdout.write(String(e && e.stack ? e.stack : e));
  process.exit(1);
});
