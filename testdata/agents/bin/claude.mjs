// A stand-in for the Claude Code command line: it speaks the stream-JSON lines of the
// recorded fixtures in VORN_FAKE_FIXTURES. Each user message names a fixture (its text);
// a fixture's lines are written as they are, except the directives with a "fake" key:
//   call   a tool_use line, the tool called on the editor's endpoint, the tool_result line
//   stderr / exit / sleep / flood / deaf (ignore the interrupt)
import { readFileSync } from "node:fs";
import { connect, fixture, lines, note, out, sleep } from "./common.mjs";

const args = process.argv.slice(2);
if (args[0] === "--version") {
  console.log("2.1.0 (Claude Code)");
  process.exit(0);
}
const conf = JSON.parse(readFileSync(args[args.indexOf("--mcp-config") + 1], "utf8"));
const server = conf.mcpServers.vorn;
const token = server.headers.Authorization.replace(/^Bearer /, "");
note({ args, cwd: process.cwd(), timeout: process.env.MCP_TOOL_TIMEOUT, config: conf });

const client = await connect(server.url, token).catch((e) => {
  process.stderr.write(`cannot reach the editor: ${e.message}\n`);
  return null;
});
const tools = client ? (await client.listTools()).tools.map((t) => "mcp__vorn__" + t.name) : [];
out({
  type: "system",
  subtype: "init",
  session_id: "fake-session",
  model: "fake-model",
  tools,
  mcp_servers: [{ name: "vorn", status: client ? "connected" : "failed" }],
});

async function replay(steps) {
  for (const s of steps) {
    if (!s.fake) {
      out(s);
      continue;
    }
    if (s.fake === "call") {
      out({
        type: "assistant",
        message: { content: [{ type: "tool_use", id: s.id, name: "mcp__vorn__" + s.tool, input: s.args }] },
      });
      let content, isError;
      try {
        const r = await client.callTool({ name: s.tool, arguments: s.args }, undefined, { timeout: 600000 });
        content = r.content;
        isError = !!r.isError;
      } catch (e) {
        content = e.message;
        isError = true;
      }
      out({ type: "user", message: { content: [{ type: "tool_result", tool_use_id: s.id, content, is_error: isError }] } });
    } else if (s.fake === "stderr") {
      process.stderr.write(s.text);
    } else if (s.fake === "exit") {
      process.exit(s.code);
    } else if (s.fake === "sleep") {
      await sleep(s.ms);
    } else if (s.fake === "flood") {
      out("x".repeat(s.bytes));
    } else if (s.fake === "deaf") {
      process.on("SIGINT", () => note("interrupted"));
    }
  }
}

lines(async (msg) => {
  if (msg.type === "control_request") {
    const list = client ? (await client.listTools()).tools.map((t) => ({ name: "mcp__vorn__" + t.name })) : [];
    out({
      type: "control_response",
      response: {
        subtype: "success",
        request_id: msg.request_id,
        response: { mcpServers: [{ name: "vorn", status: client ? "connected" : "failed", tools: list }] },
      },
    });
    return;
  }
  const text = msg.message.content[0].text;
  note({ user: text, images: msg.message.content.length - 1 });
  const steps = fixture(text, token);
  if (steps) return replay(steps);
  out({ type: "assistant", message: { content: [{ type: "text", text: "echo: " + text }] } });
  out({ type: "result", subtype: "success", is_error: false, result: "", total_cost_usd: 0, duration_ms: 1 });
});
