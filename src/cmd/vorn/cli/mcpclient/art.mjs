// Plays the agent on the editor's own MCP endpoint for the art side: reads, captures and
// changes a pixel-art document as one undoable batch, asks the registered generator for
// a variant and imports it. The test on the editor's side applies every card and allows
// every question.
//   node art.mjs <endpoint URL> <token> <.vnart file>
// Each step prints one line on standard error; any mismatch throws.
import assert from "node:assert/strict";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, file] = process.argv.slice(2);
const step = (what) => console.error(`art: ${what}`);
const client = new Client({ name: "vorn-art-peer", version: "1.0.0" });
await client.connect(
  new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }),
);
const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });
const text = (r) => r.content.map((c) => c.text ?? "").join("");

const { tools } = await client.listTools();
for (const want of ["art_read", "art_capture", "art_apply", "asset_generate_variants", "asset_import_variant"])
  assert.ok(tools.some((t) => t.name === want), `tool ${want} listed`);
const gen = tools.find((t) => t.name === "asset_generate_variants");
assert.equal(gen.annotations.readOnlyHint, false);
assert.deepEqual(gen.inputSchema.required, ["prompt", "maxCents"]);
step("listed the art tools");

const read = await call("art_read", { file, section: "cels" });
assert.equal(read.isError, false, text(read));
const { revision, items } = read.structuredContent.value;
assert.equal(typeof revision, "string");
step(`read revision ${revision}`);

const shot = await call("art_capture", { file });
assert.equal(shot.isError, false, text(shot));
assert.ok(shot.content.some((c) => c.type === "image" && c.mimeType === "image/png" && c.data.length > 0));
step("captured the current frame");

const operations = [
  {
    kind: "rectangle",
    cel: items[0].id,
    points: [{ X: 0, Y: 0 }, { X: 7, Y: 7 }],
    filled: true,
    brush: { size: 1, paint: { color: { R: 0, G: 180, B: 0, A: 255 } } },
  },
];
const applied = await call("art_apply", { file, revision, label: "Green", operations });
assert.equal(applied.isError, false, text(applied));
assert.notEqual(applied.structuredContent.value.revision, revision);
step("an applied batch answers with the new revision");
const stale = await call("art_apply", { file, revision, label: "Again", operations });
assert.equal(stale.isError, true);
assert.equal(text(stale), "art: document revision changed");
step("a batch at an old revision is refused");

const variants = await call("asset_generate_variants", { prompt: "a cat", maxCents: 5 });
assert.equal(variants.isError, false, text(variants));
const [variant] = variants.structuredContent.value.variantIDs;
assert.match(variant, /^[0-9a-f]{64}$/);
assert.ok(variants.content.some((c) => c.type === "image"));
const imported = await call("asset_import_variant", { variant, path: "assets/cat.png" });
assert.equal(imported.isError, false, text(imported));
step("a generated variant was imported");
process.exit(0);
