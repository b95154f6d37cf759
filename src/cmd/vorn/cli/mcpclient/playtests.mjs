// Plays the agent asking for playtests on the editor's MCP endpoint while the test on the
// editor's side answers the permission dialogs: denied, allowed for the conversation,
// allowed always, and asked again once the user revoked the permission.
//   node playtests.mjs <endpoint URL> <token>
// Each step prints one line on standard error; any mismatch throws.
import assert from "node:assert/strict";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token] = process.argv.slice(2);
const step = (what) => console.error(`playtests: ${what}`);
const client = new Client({ name: "vorn-playtests-peer", version: "1.0.0" });
await client.connect(
  new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }),
);
const text = (r) => r.content.map((c) => c.text ?? "").join("");
const run = async (what, declined) => {
  const r = await client.callTool({ name: "scene_run", arguments: { frames: 3 } }, undefined, { timeout: 600000 });
  if (declined) {
    assert.equal(r.isError, true, text(r));
    assert.match(text(r), /user declined project operation/);
  } else {
    assert.equal(r.isError, false, text(r));
    assert.equal(r.structuredContent.value.frames, 3);
  }
  step(what);
};

await run("denied", true);
await run("allowed for the conversation", false);
await run("ran again without asking", false);
await run("allowed always after the conversation's permission was dropped", false);
await run("ran on the stored permission alone", false);
await run("denied once the user revoked the permission", true);
process.exit(0);
