// What the fake agent programs share: the MCP client of the editor's endpoint (the
// official SDK, from the folder VORN_MCP_CLIENT names), fixture reading and line output.
import { readFileSync, existsSync, appendFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

export const fixtures = process.env.VORN_FAKE_FIXTURES ?? "";

export function out(obj) {
  process.stdout.write((typeof obj === "string" ? obj : JSON.stringify(obj)) + "\n");
}

export function note(what) {
  if (process.env.VORN_FAKE_RECORD) appendFileSync(process.env.VORN_FAKE_RECORD, JSON.stringify(what) + "\n");
}

// The fixture's lines with $TOKEN put in, or null when there is none of that name.
export function fixture(name, token) {
  const path = join(fixtures, name + ".jsonl");
  if (!fixtures || !/^[a-z0-9-]+$/.test(name) || !existsSync(path)) return null;
  return readFileSync(path, "utf8")
    .split("\n")
    .filter((l) => l.trim() !== "")
    .map((l) => JSON.parse(l.replaceAll("$TOKEN", token)));
}

export async function connect(url, token) {
  const dir = process.env.VORN_MCP_CLIENT;
  if (!dir || !url) return null;
  const sdk = (p) => pathToFileURL(join(dir, "node_modules/@modelcontextprotocol/sdk/dist/esm", p)).href;
  const { Client } = await import(sdk("client/index.js"));
  const { StreamableHTTPClientTransport } = await import(sdk("client/streamableHttp.js"));
  const client = new Client({ name: "fake-agent", version: "1.0.0" });
  await client.connect(
    new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }),
  );
  return client;
}

// Reads standard input line by line; calls fn with each parsed object, in order.
export function lines(fn) {
  let buf = "";
  let chain = Promise.resolve();
  process.stdin.setEncoding("utf8");
  process.stdin.on("data", (d) => {
    buf += d;
    let nl;
    while ((nl = buf.indexOf("\n")) >= 0) {
      const line = buf.slice(0, nl);
      buf = buf.slice(nl + 1);
      if (line.trim() === "") continue;
      const msg = JSON.parse(line);
      chain = chain.then(() => fn(msg));
    }
  });
  process.stdin.on("end", () => chain.then(() => process.exit(0)));
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
