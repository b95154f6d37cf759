// Drives the editor's own MCP endpoint (the agent bridge) with the official SDK client, as
// the panel's agent would, while the test plays the user on the editor's side: it applies,
// rejects or leaves each card by the value the call sets, and answers the questions.
//   node bridge.mjs <endpoint URL> <token>
// Each step prints one line; any mismatch throws, so the exit status is not zero.
import assert from "node:assert/strict";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token] = process.argv.slice(2);
const step = (what) => console.log(`bridge: ${what}`);
const client = new Client({ name: "vorn-bridge-peer", version: "1.0.0" });

// A read through the relay from a running editor: the proxy offers the kit's tools and
// none of the editor-only ones, and answers with the editor's live scene.
if (url === "relay-read") {
  const { StdioClientTransport } = await import("@modelcontextprotocol/sdk/client/stdio.js");
  const [, exe, dir] = process.argv.slice(2);
  await client.connect(new StdioClientTransport({ command: exe, args: ["mcp"], cwd: dir, stderr: "inherit" }));
  const { tools } = await client.listTools();
  assert.ok(tools.some((t) => t.name === "scene_tree"));
  assert.ok(!tools.some((t) => t.name === "editor_scene_context" || t.name === "ask_user"), "no editor-only tools");
  const r = await client.callTool({ name: "scene_tree", arguments: { file: "scenes/main.vnscene" } });
  assert.equal(r.isError, false, JSON.stringify(r));
  assert.ok(JSON.stringify(r.structuredContent).includes("Sprite"));
  step("the running editor answered through its proxy");
  process.exit(0);
}

// The relay: `vorn mcp` in a project an editor holds passes the calls to the editor.
if (url === "relay") {
  const { StdioClientTransport } = await import("@modelcontextprotocol/sdk/client/stdio.js");
  const [, exe, dir] = process.argv.slice(2);
  await client.connect(new StdioClientTransport({ command: exe, args: ["mcp"], cwd: dir, stderr: "inherit" }));
  const r = await client.callTool(
    { name: "scene_set", arguments: { file: "scenes/main.vnscene", node: "Sprite", path: "transform.position", value: "[10, 10]" } },
    undefined,
    { timeout: 600000 },
  );
  assert.equal(r.isError, false, JSON.stringify(r));
  step("the relay's write was applied in the editor");
  process.exit(0);
}

await client.connect(
  new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }),
);
step("initialized");

const { tools } = await client.listTools();
const names = tools.map((t) => t.name);
for (const want of ["scene_tree", "scene_set", "editor_scene_context", "ask_user", "editor_undo"])
  assert.ok(names.includes(want), `tool ${want} listed`);
assert.equal(tools.find((t) => t.name === "ask_user").annotations.readOnlyHint, true);
assert.equal(tools.find((t) => t.name === "editor_save_document").annotations.readOnlyHint, false);
step(`listed ${tools.length} tools`);

const file = "scenes/main.vnscene";
const set = (value, opts) =>
  client.callTool(
    { name: "scene_set", arguments: { file, node: "Sprite", path: "transform.position", value } },
    undefined,
    { timeout: 600000, ...opts },
  );
const text = (r) => r.content.map((c) => c.text ?? "").join("");

const ctx = JSON.parse(text(await client.callTool({ name: "editor_scene_context", arguments: { details: true } })));
assert.equal(ctx.document, file);
assert.ok(ctx.nodes.length >= 2);
step("read the scene context");

// Applied by the user: the tool result is the real run's output.
const applied = await set("[1, 1]");
assert.equal(applied.isError, false, text(applied));
step("an applied card answers with its output");

const rejected = await set("[2, 2]");
assert.equal(rejected.isError, true);
assert.equal(text(rejected), "the user rejected this change; ask before trying it again");
step("a rejected card answers that the user said no");

const expired = await set("[3, 3]");
assert.equal(text(expired), "no answer within the time limit, nothing was applied");
step("an unanswered card expires");

const changed = await set("[4, 4]");
assert.equal(text(changed), "document changed while awaiting approval; inspect it and ask again");
step("a document that changed while the card waited is refused");

const answer = await client.callTool({
  name: "ask_user",
  arguments: { question: "Which colour?", options: [{ label: "Red" }, { label: "Blue", detail: "cold" }] },
});
assert.equal(text(answer), "The user chose: Blue. They added: dark");
step("a question is answered");

await client.callTool({ name: "ask_user", arguments: { question: "Plan only?", options: [{ label: "Yes" }] } });
const planned = await set("[8, 8]");
assert.equal(text(planned), "the user turned on Plan only: describe the changes and their order instead of making them");
step("Plan only refuses writes");

await client.callTool({ name: "ask_user", arguments: { question: "Auto-apply?", options: [{ label: "Yes" }] } });
const added = await client.callTool({ name: "scene_add_node", arguments: { file, name: "AutoNode" } });
assert.equal(added.isError, false, text(added));
const removal = await client.callTool({ name: "scene_remove_node", arguments: { file, node: "AutoNode" } });
assert.equal(text(removal), "the user rejected this change; ask before trying it again");
step("auto-apply applies an addition and a removal still waits");
await client.callTool({ name: "ask_user", arguments: { question: "Manual again?", options: [{ label: "Yes" }] } });

// The agent gives up on a waiting call: the card goes with it.
const abort = new AbortController();
const gone = set("[5, 5]", { signal: abort.signal }).then(
  () => "answered",
  () => "aborted",
);
setTimeout(() => abort.abort(), 2000);
assert.equal(await gone, "aborted");
step("a cancelled request rejects its card");

// The conversation is reset while two cards wait: both are rejected, the old token is refused.
const both = await Promise.all([set("[6, 6]"), set("[7, 7]")]);
for (const r of both) assert.equal(text(r), "the user rejected this change; ask before trying it again");
step("closing the conversation rejects every waiting card");
await assert.rejects(client.callTool({ name: "scene_tree", arguments: { file } }), (e) => e.code === 401);
step("the old token is refused after the reset");
process.exit(0);
