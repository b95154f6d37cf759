// Drives vorn's MCP server with the official TypeScript SDK client, as an agent would.
//   node client.mjs stdio <vorn executable> <project folder>
//   node client.mjs http <endpoint URL> <token> <project folder>
// Each step prints one line; any mismatch throws, so the exit status is not zero.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { ResourceUpdatedNotificationSchema } from "@modelcontextprotocol/sdk/types.js";

const [mode, ...rest] = process.argv.slice(2);
let transport, project;
if (mode === "stdio") {
  const [exe, dir] = rest;
  project = dir;
  transport = new StdioClientTransport({
    command: exe,
    args: ["mcp", "--watch", "--interval", "50ms"],
    cwd: dir,
    stderr: "inherit",
  });
} else if (mode === "http") {
  const [url, token, dir] = rest;
  project = dir;
  transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
} else {
  console.error("usage: client.mjs stdio <exe> <project> | http <url> <token> <project>");
  process.exit(2);
}

const sceneRel = "scenes/main.vnscene";
const sceneURI = `vorn://file/${sceneRel}`;
const scenePath = join(project, sceneRel);
const step = (what) => console.log(`${mode}: ${what}`);

const client = new Client({ name: "vorn-sdk-peer", version: "1.0.0" });
await client.connect(transport);
assert.equal(client.getServerVersion()?.name, "vorn");
assert.ok(client.getServerCapabilities()?.tools, "the server offers tools");
step("initialized");

const { tools } = await client.listTools();
const names = new Set(tools.map((t) => t.name));
for (const want of ["scene_tree", "scene_add_node", "scene_set"]) assert.ok(names.has(want), `tool ${want} listed`);
const addNode = tools.find((t) => t.name === "scene_add_node");
assert.equal(addNode.inputSchema.type, "object");
assert.equal(addNode.annotations?.readOnlyHint, false);
step(`listed ${tools.length} tools`);

// A write as a dry run changes nothing on disk; the same write for real does.
const node = `SdkPeer${mode}`;
const before = readFileSync(scenePath, "utf8");
const dry = await client.callTool({ name: "scene_add_node", arguments: { file: sceneRel, name: node, "dry-run": true } });
assert.equal(dry.isError, false, JSON.stringify(dry));
assert.equal(dry.structuredContent?.dryRun, true);
assert.equal(readFileSync(scenePath, "utf8"), before, "a dry run wrote the scene");
const real = await client.callTool({ name: "scene_add_node", arguments: { file: sceneRel, name: node } });
assert.equal(real.isError, false, JSON.stringify(real));
assert.deepEqual(real.structuredContent?.files, [sceneRel]);
assert.ok(readFileSync(scenePath, "utf8").includes(node), "the scene holds the new node");
step("scene write: dry run, then for real");

// A failing command is a tool result with the error flag, not a protocol error.
const bad = await client.callTool({ name: "scene_get", arguments: { file: sceneRel, node: "Nobody" } });
assert.equal(bad.isError, true);
step("failed command reported as a tool error");

const { resources } = await client.listResources();
assert.ok(resources.some((r) => r.uri === sceneURI), `${sceneURI} listed`);
const read = await client.readResource({ uri: sceneURI });
assert.ok(read.contents[0].text.includes(node), "the resource holds the new node");
const { resourceTemplates } = await client.listResourceTemplates();
assert.ok(resourceTemplates.some((t) => t.uriTemplate === "vorn://file/{path}"));
step("resources listed and read");

if (mode === "stdio") {
  // The watch tells a subscriber when the subscribed scene changes on disk.
  const updated = new Promise((resolve) =>
    client.setNotificationHandler(ResourceUpdatedNotificationSchema, (n) => {
      if (n.params.uri === sceneURI) resolve();
    }),
  );
  await client.subscribeResource({ uri: sceneURI });
  let done = false;
  updated.then(() => (done = true));
  const until = Date.now() + 30000;
  while (!done && Date.now() < until) {
    writeFileSync(scenePath, readFileSync(scenePath, "utf8") + "\n");
    await new Promise((r) => setTimeout(r, 300));
  }
  assert.ok(done, "no notifications/resources/updated within 30 s");
  step("subscription notified of the change");
}

await client.close();
step("ok");
