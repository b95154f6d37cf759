// Plays the agent on the editor's own MCP endpoint for the late editor tools: the tool list,
// a contact sheet and a refused crop, two playtests whose shots are compared, an export and
// its launch. The test on the editor's side allows every permission.
//   node tools.mjs <endpoint URL> <token> <asset IDs, comma-separated>
// Each step prints one line on standard error; any mismatch throws.
import assert from "node:assert/strict";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, ids] = process.argv.slice(2);
const step = (what) => console.error(`tools: ${what}`);
const client = new Client({ name: "vorn-tools-peer", version: "1.0.0" });
await client.connect(
  new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }),
);
const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 600000 });
const text = (r) => r.content.map((c) => c.text ?? "").join("");
const pngs = (r) => r.content.filter((c) => c.type === "image" && c.mimeType === "image/png");

const { tools } = await client.listTools();
const editorOnly = [
  "editor_scene_context", "editor_material_source", "ask_user", "asset_generate_variants", "scene_compare_frames",
  "asset_view", "asset_contact_sheet", "editor_view_capture", "project_create_empty", "editor_save_document",
  "editor_undo", "editor_redo", "project_save_documents", "project_export_game", "project_run_export",
];
assert.deepEqual(tools.slice(-editorOnly.length).map((t) => t.name), editorOnly);
const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
assert.equal(byName.asset_view.annotations.readOnlyHint, true);
assert.equal(byName.project_run_export.annotations.readOnlyHint, false);
assert.deepEqual(byName.scene_compare_frames.inputSchema.required, ["before", "after"]);
step("listed the editor-only tools in order");

const assets = ids.split(",");
const sheet = await call("asset_contact_sheet", { assets });
assert.equal(sheet.isError, false, text(sheet));
assert.equal(pngs(sheet).length, 1);
assert.equal(sheet.structuredContent.value.columns, assets.length);
const crop = await call("asset_view", { asset: assets[0], rect: [0, 0, 0, 1] });
assert.equal(crop.isError, true);
assert.match(text(crop), /crop must fit the image and the 1024px limit/);
step("saw a contact sheet; a bad crop is an error result");

const shots = [];
for (let i = 0; i < 2; i++) {
  const run = await call("scene_run", { frames: 4, shot: "2" });
  assert.equal(run.isError, false, text(run));
  assert.equal(pngs(run).length, 1);
  shots.push(run.structuredContent.value.shots[0].captureID);
}
const pair = await call("scene_compare_frames", { before: shots[1], after: shots[0] });
assert.equal(pair.isError, false, text(pair));
assert.equal(pngs(pair).length, 2);
assert.equal(pair.structuredContent.value.before, shots[1]);
const stale = await call("scene_compare_frames", { before: "0".repeat(64), after: shots[0] });
assert.equal(stale.isError, true);
assert.match(text(stale), /capture missing or expired/);
step("compared two playtest shots");

const exported = await call("project_export_game", { target: "linux" });
assert.equal(exported.isError, false, text(exported));
assert.match(exported.structuredContent.value.Out, /\/exports\/agent-linux-/);
const launched = await call("project_run_export", {});
assert.equal(launched.isError, false, text(launched));
assert.equal(launched.structuredContent.value.target, "linux");
step("exported and launched the sealed export");
process.exit(0);
