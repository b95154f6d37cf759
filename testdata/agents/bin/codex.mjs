// A stand-in for the Codex command line in its app-server mode: it answers the set-up
// requests (initialize, config/read, thread/start, mcpServerStatus/list, model/list,
// mcpServer/tool/call through the editor's endpoint) and replays, for each turn, the
// recorded fixture its input names (in VORN_FAKE_FIXTURES), with $THREAD, $TURN and
// $TOKEN put in. Directives with a "fake" key: call (an editor tool call as an mcpToolCall
// item), ask (a question to the user, which the editor answers), complete (the turn's
// end), sleep. Knobs: VORN_FAKE_CODEX_VERSION, VORN_FAKE_CODEX_SANDBOX,
// VORN_FAKE_CODEX_SERVERS (user servers), VORN_FAKE_CODEX_OTHER (a user server left on),
// VORN_FAKE_CODEX_DEAF (turn/interrupt is never answered), VORN_FAKE_CODEX_CURSOR,
// VORN_FAKE_CODEX_TOOLS (the editor server's tools when no endpoint is reached).
import { connect, fixture, lines, note, out, sleep } from "./common.mjs";

const args = process.argv.slice(2);
if (args[0] === "--version") {
  console.log(process.env.VORN_FAKE_CODEX_VERSION ?? "codex-cli 0.166.0");
  process.exit(0);
}
note({ args, cwd: process.cwd(), token: process.env.VORN_CODEX_MCP_TOKEN ?? "" });

const userServers = (process.env.VORN_FAKE_CODEX_SERVERS ?? "").split(",").filter(Boolean);
let client = null,
  server = "",
  turns = 0,
  current = "",
  nextId = 1000;
const waiting = new Map();
const thread = "th-1";

function models() {
  return [
    {
      id: "gpt-fake",
      model: " gpt-fake ",
      displayName: "GPT Fake",
      description: "the fake model",
      inputModalities: ["text", "image"],
      supportedReasoningEfforts: [{ reasoningEffort: "low" }, { reasoningEffort: "" }, { reasoningEffort: "high" }],
    },
    { id: "hidden-one", model: "hidden-one", hidden: true },
    { id: "gpt-fake", model: "", displayName: "duplicate" },
    { id: " only-id ", model: "  ", displayName: "Only Id" },
  ];
}

async function request(method, params) {
  const id = nextId++;
  out({ id, method, params });
  return new Promise((r) => waiting.set(id, r));
}

async function replay(name, turn) {
  const steps = fixture(name, process.env.VORN_CODEX_MCP_TOKEN ?? "") ?? [
    { method: "item/completed", params: { threadId: "$THREAD", turnId: "$TURN", item: { type: "agentMessage", id: "m1", text: "echo: " + name } } },
    { fake: "complete", status: "completed" },
  ];
  for (const s0 of steps) {
    const s = JSON.parse(JSON.stringify(s0).replaceAll("$THREAD", thread).replaceAll("$TURN", turn));
    if (current !== turn) return;
    if (!s.fake) {
      out(s);
    } else if (s.fake === "call") {
      const item = { type: "mcpToolCall", id: s.id, server: s.server ?? server, tool: s.tool, arguments: s.args };
      out({ method: "item/started", params: { threadId: thread, turnId: turn, item } });
      let result;
      try {
        result = await client.callTool({ name: s.tool, arguments: s.args }, undefined, { timeout: 600000 });
      } catch (e) {
        item.error = { message: e.message };
      }
      out({ method: "item/completed", params: { threadId: thread, turnId: turn, item: { ...item, result, status: "completed" } } });
    } else if (s.fake === "ask") {
      const answer = await request("item/tool/requestUserInput", { threadId: thread, turnId: turn, itemId: s.item, questions: s.questions });
      note({ answer });
    } else if (s.fake === "complete") {
      current = "";
      out({ method: "turn/completed", params: { threadId: thread, turn: { id: turn, status: s.status, durationMs: 42, error: s.error } } });
    } else if (s.fake === "sleep") {
      await sleep(s.ms);
    }
  }
}

lines(async (m) => {
  if (m.method === undefined) {
    waiting.get(m.id)?.(m.result ?? m.error);
    waiting.delete(m.id);
    return;
  }
  const reply = (result) => out({ id: m.id, result });
  switch (m.method) {
    case "initialize":
      return reply({ userAgent: "fake" });
    case "initialized":
      return;
    case "config/read": {
      const mcp = {};
      for (const s of userServers) mcp[s] = { command: "x" };
      return reply({ config: { mcp_servers: mcp } });
    }
    case "thread/start": {
      note({ thread: m.params });
      for (const [name, s] of Object.entries(m.params.config.mcp_servers))
        if (s.enabled) {
          server = name;
          client = await connect(s.url, process.env[s.bearer_token_env_var]).catch(() => null);
        }
      const sandbox = process.env.VORN_FAKE_CODEX_SANDBOX ?? "readOnly";
      return reply({ thread: { id: thread, environments: [] }, model: "gpt-fake", sandbox: { type: sandbox } });
    }
    case "mcpServerStatus/list": {
      const tools = {};
      const offline = (process.env.VORN_FAKE_CODEX_TOOLS ?? "").split(",").filter(Boolean);
      if (client) for (const t of (await client.listTools()).tools) tools[t.name] = { name: t.name };
      else for (const t of offline) tools["k_" + t] = { name: t };
      const data = userServers.map((s) => ({ name: s, runtimeStatus: s === process.env.VORN_FAKE_CODEX_OTHER ? "connected" : "disabled" }));
      data.push({ name: server, runtimeStatus: client || offline.length ? "connected" : "failed", tools });
      return reply({ data, nextCursor: "" });
    }
    case "mcpServer/tool/call": {
      try {
        return reply(await client.callTool({ name: m.params.tool, arguments: m.params.arguments }));
      } catch (e) {
        return out({ id: m.id, error: { code: -32000, message: e.message } });
      }
    }
    case "model/list": {
      const cursor = process.env.VORN_FAKE_CODEX_CURSOR ?? "";
      return reply({ data: models(), nextCursor: cursor });
    }
    case "turn/start": {
      const turn = `turn-${++turns}`;
      current = turn;
      note({ turn: m.params });
      reply({ turn: { id: turn } });
      // As the real program does: the turn's start comes before any of its items.
      out({ method: "turn/started", params: { threadId: thread, turn: { id: turn } } });
      replay(m.params.input[0].text, turn);
      return;
    }
    case "turn/interrupt":
      if (process.env.VORN_FAKE_CODEX_DEAF) return;
      if (current === m.params.turnId) {
        current = "";
        out({ method: "turn/completed", params: { threadId: thread, turn: { id: m.params.turnId, status: "interrupted", durationMs: 5 } } });
      }
      return reply({});
    default:
      return out({ id: m.id, error: { code: -32601, message: "unknown method " + m.method } });
  }
});
