#include "vorn/app/agentui/backend/backend.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vorn::app::agentui::backend {
namespace {

using namespace std::chrono_literals;

// Without VORN_TESTDATA the path is relative, so the tests then depend on the folder they are run
// from.
std::string testdata() {
  const char* d = std::getenv("VORN_TESTDATA");
  return std::string(d != nullptr ? d : "testdata") + "/agents";
}

// A PNG of that size, header only (the back ends read no further).
std::string pngOf(uint32_t w, uint32_t h, size_t pad = 0) {
  // The length is given because the literal holds zero bytes that would otherwise end it: 8 bytes
  // of signature, 4 of chunk length and 4 of "IHDR" make 16.
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // Width and height go out high byte first, as PNG stores them: 4096 becomes 00 00 10 00.
  for (uint32_t v : {w, h})
    for (int k = 3; k >= 0; --k) s += char((v >> (8 * k)) & 0xff);
  // Five bytes finish the IHDR data and four stand where its checksum goes, so an image without
  // padding is 16 + 8 + 9 = 33 bytes long.
  s += std::string(5 + 4, '\0');
  s += std::string(pad, '\0');
  return s;
}

Json imageItem(const std::string& png, std::string mime = "image/png") {
  return Json{{"type", "image"}, {"data", Base64(png)}, {"mimeType", mime}};
}

TEST(AgentBackend, ProvidersAndHelpers) {
  auto claude = ForProvider(""), codex = ForProvider("codex");
  ASSERT_TRUE(claude) << claude.error().Text();
  ASSERT_TRUE(codex) << codex.error().Text();
  EXPECT_EQ((*claude)->Name(), "claude");
  EXPECT_EQ((*codex)->Name(), "codex");
  // Provider names are matched with their letter case, unlike the JSON members checked below.
  EXPECT_EQ(ForProvider("Codex").error().Text(), "unknown agent provider \"Codex\"");
  EXPECT_EQ(Redact("a TOK b TOK", "TOK"), "a [redacted] b [redacted]");
  EXPECT_EQ(Unbase64(Base64("hello")), "hello");
  // This is "hello" without its closing '='; the next line has a '=' in the middle. Both must be
  // refused and not decoded in part.
  EXPECT_FALSE(Unbase64("aGVsbG8"));
  EXPECT_FALSE(Unbase64("aG=sbG8="));
  Json j{{"Type", "x"}};
  EXPECT_EQ(StrOf(j, "type"), "x") << "members match without regard to case";
}

TEST(AgentBackend, ToolImagesKeepOnlyWhatFits) {
  const std::string ok = pngOf(4096, 4096);
  struct row {
    const char* name;
    Json content;
    size_t want;
  };
  // The limits are tested on both sides. 4096 x 4096 and 16384 x 1024 are each exactly 16,777,216
  // pixels and pass; 4096 x 4097 is 4096 pixels over. A width of 16385 fails although the image
  // has few pixels, and the padded image is 33 + 5,242,848 = 5,242,881 bytes, one more than 5 MiB.
  const std::vector<row> rows = {
      {"a plain string", Json("text"), 0},
      {"MCP and source forms alike",
       Json::array({imageItem(ok), Json{{"type", "image"},
                                        {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", Base64(ok)}}}}}),
       2},
      {"a fourth is dropped", Json::array({imageItem(ok), imageItem(ok), imageItem(ok), imageItem(ok)}), 3},
      {"JPEG is dropped", Json::array({imageItem(ok, "image/jpeg")}), 0},
      {"too many bytes", Json::array({imageItem(pngOf(10, 10, 5242881 - 33))}), 0},
      {"too wide", Json::array({imageItem(pngOf(16385, 1))}), 0},
      {"over 16 Mi pixels", Json::array({imageItem(pngOf(4096, 4097))}), 0},
      {"wide and low", Json::array({imageItem(pngOf(16384, 1024))}), 1},
      {"zero height", Json::array({imageItem(pngOf(10, 0))}), 0},
  };
  for (const auto& r : rows) EXPECT_EQ(toolImages(r.content.dump()).size(), r.want) << r.name;
  EXPECT_EQ(toolImages(Json{{"content", Json::array({imageItem(ok)})}}.dump()).size(), 1u) << "a whole result";
}

TEST(ClaudeBackend, ArgumentsAndConfiguration) {
  Config c;
  c.MCPURL = "http://127.0.0.1:1/mcp";
  c.Token = "t0k";
  auto a = ClaudeArgs(c, "/tmp/f.json");
  // The count is fixed because other checks rely on positions: the conversation tests below find
  // the MCP file's path at index 8.
  ASSERT_EQ(a.size(), 13u);
  EXPECT_EQ(a[10], "") << "an empty argument leaves no built-in tools";
  EXPECT_EQ(a[11], "--allowedTools");
  EXPECT_EQ(a[12], "mcp__vorn");
  c.System = "be brief";
  c.Model = "m";
  a = ClaudeArgs(c, "/tmp/f.json");
  // Options that are set follow the thirteen fixed arguments; Effort is empty here and adds
  // nothing.
  EXPECT_EQ(std::vector<std::string>(a.begin() + 13, a.end()),
            (std::vector<std::string>{"--append-system-prompt", "be brief", "--model", "m"}));
  // The members stand in alphabetical order because nlohmann::json sorts object keys, so the text
  // can be compared exactly.
  EXPECT_EQ(ClaudeMCPConfig(c),
            R"({"mcpServers":{"vorn":{"headers":{"Authorization":"Bearer t0k"},"type":"http","url":"http://127.0.0.1:1/mcp"}}})"
            "\n");
}

TEST(ClaudeBackend, DecodeLines) {
  // Writes the kinds as one digit each, so a whole sequence compares as a string: "43" is an error
  // followed by done.
  auto kinds = [](const std::vector<Event>& es) {
    std::string s;
    for (const auto& e : es) s += std::to_string(int(e.Kind));
    return s;
  };
  auto r = ClaudeDecode(
      R"({"type":"result","is_error":true,"result":"bad","total_cost_usd":0.5,"duration_ms":7,"modelUsage":{"a":{"contextWindow":200000},"b":{"contextWindow":1000000}}})");
  // A failed result gives two events, the error first, so that done still closes the turn and
  // carries cost and window.
  ASSERT_EQ(kinds(r), "43");
  EXPECT_EQ(r[0].Err.Text(), "bad");
  // Two models are listed, with windows of 200000 and 1000000; the event carries the larger.
  EXPECT_EQ(r[1].Window, 1000000);
  EXPECT_EQ(r[1].Cost, 0.5);
  EXPECT_EQ(kinds(ClaudeDecode(R"({"type":"result","is_error":false})")), "3");
  auto a = ClaudeDecode(
      R"({"type":"assistant","parent_tool_use_id":"p","message":{"usage":{"input_tokens":5},"content":[{"type":"text","text":"hi"},{"type":"tool_use","id":"t1","name":"mcp__vorn__scene_tree","input":{"file":"a"}},{"type":"tool_use","id":"t2","name":"scene_tree","input":{}}]}})");
  // The line has a usage block, but parent_tool_use_id marks it as coming from inside a tool call,
  // so no usage event is made from it.
  ASSERT_EQ(kinds(a), "011") << "no usage from inside a tool call";
  // The "mcp__vorn__" prefix is taken off, and a name that comes without it is kept as it is; both
  // calls end up as scene_tree.
  EXPECT_EQ(a[1].Tool, "scene_tree");
  EXPECT_EQ(a[1].Args, R"({"file":"a"})");
  EXPECT_EQ(a[2].Tool, "scene_tree");
  auto u = ClaudeDecode(
      R"({"type":"assistant","message":{"model":"m","usage":{"input_tokens":5,"cache_creation_input_tokens":6,"cache_read_input_tokens":7,"output_tokens":100},"content":[]}})");
  ASSERT_EQ(kinds(u), "5");
  // The tokens are 5 + 6 + 7 = 18: plain, cache-creation and cache-read input count, the 100
  // output tokens do not.
  EXPECT_EQ(u[0].Tokens, 18);
  auto t = ClaudeDecode(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","is_error":true,"content":[{"type":"text","text":"a"},{"type":"image","data":"x"},{"type":"text","text":"b"}]}]}})");
  ASSERT_EQ(kinds(t), "2");
  // The text parts are joined with nothing between them, and the image part between the two adds
  // no text.
  EXPECT_EQ(t[0].Result, "ab");
  EXPECT_TRUE(t[0].Failed);
  // A tool result line has the call's ID but no tool name, so Tool stays empty.
  EXPECT_EQ(t[0].Tool, "");
  EXPECT_EQ(kinds(ClaudeDecode(R"({"type":"system","subtype":"compact_boundary","compact_metadata":{"pre_tokens":9}})")), "6");
  EXPECT_TRUE(ClaudeDecode("not json").empty());
  EXPECT_TRUE(ClaudeDecode(R"({"type":"system","subtype":"other"})").empty());
}

TEST(ClaudeBackend, ConnectionFacts) {
  struct row {
    const char* line;
    const char* state;
    int64_t tools;
  };
  // The count takes in the editor's own tools only: the first row lists three tools, but "Bash"
  // lacks the mcp__vorn__ prefix, which leaves 2. That row also shows that a connected server is
  // not enough when an expected tool is absent. A status answer carries no tool list, hence
  // "inventory unverified".
  const row rows[] = {
      {R"({"type":"system","subtype":"init","tools":["mcp__vorn__scene_tree","mcp__vorn__script_read","Bash"],"mcp_servers":[{"name":"vorn","status":"connected"}]})",
       "missing tools", 2},
      {R"({"type":"system","subtype":"init","tools":["mcp__vorn__scene_tree","mcp__vorn__script_read","mcp__vorn__editor_scene_context"],"mcp_servers":[{"name":"vorn","status":"connected"}]})",
       "tools listed", 3},
      {R"({"type":"system","subtype":"init","mcp_servers":[{"name":"vorn","status":"failed"}]})", "disconnected", 0},
      {R"({"type":"control_response","response":{"subtype":"success","request_id":"vorn-status","response":{"mcpServers":[{"name":"vorn","status":"connected"}]}}})",
       "connected; inventory unverified", 0},
      {R"({"type":"control_response","response":{"subtype":"error","request_id":"vorn-status"}})", "status unavailable", 0},
  };
  for (const auto& r : rows) {
    // ClaudeFacts updates the record it is given, so each row starts with a fresh one.
    Connection c;
    ClaudeFacts(r.line, c);
    EXPECT_EQ(c.State, r.state) << r.line;
    EXPECT_EQ(c.Tools, r.tools) << r.line;
  }
}

// Drains a conversation's queue until it ends; the events in order.
std::vector<Event> drain(Conversation& c, std::chrono::seconds limit = 30s) {
  std::vector<Event> out;
  auto scope = wait::Scope::Under(nullptr, limit);
  auto q = c.Events();
  while (auto e = q.Pop(scope.get())) out.push_back(std::move(*e));
  // Pop also returns nothing when the time limit runs out; Ended tells a closed queue from a
  // conversation that hung.
  EXPECT_TRUE(q.Ended()) << "the queue closed";
  return out;
}

struct fakeEnv {
  std::string record;
  fakeEnv() {
    // The process ID in the name keeps test processes that run at the same time from sharing a
    // record.
    record = (std::filesystem::temp_directory_path() / ("vorn-fake-" + std::to_string(::getpid()) + ".jsonl")).string();
    std::filesystem::remove(record);
    ::setenv("VORN_FAKE_FIXTURES", "", 1);
    ::setenv("VORN_FAKE_RECORD", record.c_str(), 1);
    ::unsetenv("VORN_MCP_CLIENT");
  }
  ~fakeEnv() { std::filesystem::remove(record); }
  void fixtures(const std::string& which) { ::setenv("VORN_FAKE_FIXTURES", (testdata() + "/" + which).c_str(), 1); }
  // Gives one JSON value for each line recorded so far. It reads the file anew at each call, so a
  // test calls it again after the program has done more.
  std::vector<Json> notes() const {
    std::vector<Json> out;
    std::ifstream in(record);
    for (std::string l; std::getline(in, l);) out.push_back(Json::parse(l));
    return out;
  }
};

Config fakeConfig(const std::string& program) {
  Config c;
  c.Command = testdata() + "/bin/" + program;
  c.Dir = std::filesystem::temp_directory_path().string();
  c.MCPURL = "http://127.0.0.1:9/mcp";
  // A recognisable text, so the tests can search the arguments for it and see where it travels.
  c.Token = "secret-token-1234";
  return c;
}

TEST(ClaudeBackend, AProgramThatFailsEndsTheConversationWithItsErrorText) {
  fakeEnv env;
  env.fixtures("claude");
  auto b = NewClaude();
  auto version = b->Available(fakeConfig("claude"));
  ASSERT_TRUE(version) << version.error().Text();
  EXPECT_EQ(*version, "2.1.0 (Claude Code)");
  // The text sent chooses what the program does. A program that explains itself gives its own
  // words, "boom"; one that fails silently gives its exit status instead.
  const std::pair<const char*, const char*> rows[] = {{"crash", "boom"}, {"silent-fail", "exit status 1"}};
  for (auto [fixture, text] : rows) {
    auto c = b->Start(fakeConfig("claude"));
    ASSERT_TRUE(c) << c.error().Text();
    ASSERT_TRUE((*c)->Send(fixture));
    auto events = drain(**c);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().Kind, EventUsage) << "the init line";
    EXPECT_EQ(events.back().Kind, EventError);
    EXPECT_EQ(events.back().Err.Text(), text);
  }
  // Both programs wrote to the same record, so the first note belongs to the "crash" run.
  auto notes = env.notes();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0]["timeout"], "660000");
  const std::string conf = notes[0]["args"][8];
  EXPECT_FALSE(std::filesystem::exists(conf)) << "the MCP file goes with the conversation";
}

TEST(ClaudeBackend, ResultErrorsAreRedactedAndCloseIsFinal) {
  fakeEnv env;
  env.fixtures("claude");
  auto c = NewClaude()->Start(fakeConfig("claude"));
  ASSERT_TRUE(c) << c.error().Text();
  ASSERT_TRUE((*c)->Images()->SendImages("error", {pngOf(1, 1)}));
  auto q = (*c)->Events();
  auto scope = wait::Scope::Under(nullptr, 30s);
  std::vector<Event> got;
  // Reads three events and stops, since an error result leaves the conversation open; draining
  // here would wait until the time limit.
  while (got.size() < 3)
    if (auto e = q.Pop(scope.get())) got.push_back(std::move(*e));
    else break;
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].Err.Text(), "the key [redacted] was refused");
  EXPECT_EQ(got[2].Kind, EventDone);
  (*c)->Diag()->Check();
  auto notes = env.notes();
  ASSERT_FALSE(notes.empty());
  const std::string conf = notes[0]["args"][8];
  // The file has to last as long as the conversation; after Close the same path must be gone.
  EXPECT_TRUE(std::filesystem::exists(conf));
  EXPECT_FALSE((*c)->Close());
  EXPECT_FALSE((*c)->Close()) << "a second close does nothing";
  EXPECT_FALSE(std::filesystem::exists(conf));
  EXPECT_EQ((*c)->Send("x").error().Text(), "the conversation is closed");
  // The queue closes when the conversation's last task has ended, so draining it first lets the
  // record be read again after that work is over.
  drain(**c);
  notes = env.notes();
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[1]["images"], 1) << "the image went with the message";
}

TEST(ClaudeBackend, ALineOverSixteenMebibytesStopsTheProgram) {
  fakeEnv env;
  env.fixtures("claude");
  auto c = NewClaude()->Start(fakeConfig("claude"));
  ASSERT_TRUE(c) << c.error().Text();
  ASSERT_TRUE((*c)->Send("flood"));
  auto events = drain(**c);
  ASSERT_GE(events.size(), 2u);
  // The error is looked for in the last place but one because another event follows it before the
  // queue closes.
  EXPECT_NE(events[events.size() - 2].Err.Text().find("longer than"), std::string::npos);
}

TEST(CodexBackend, VersionCheck) {
  // An empty second text means the version is accepted. 1.0.0 passes although its middle number is
  // below 166, so the major number decides first. A "v" before the number is refused as too old,
  // while a missing "codex-cli" is refused as unrecognized.
  const std::pair<const char*, const char*> rows[] = {
      {"codex-cli 0.166.0\n", ""},
      {"codex-cli 1.0.0", ""},
      {"codex-cli 0.165.9", "Codex CLI 0.166.0 or newer is required; found codex-cli 0.165.9"},
      {"codex-cli v0.166.0", "Codex CLI 0.166.0 or newer is required; found codex-cli v0.166.0"},
      {"0.166.0", "unrecognized Codex version: 0.166.0"},
  };
  for (auto [out, err] : rows) {
    auto v = CodexVersion(out);
    EXPECT_EQ(v ? "" : v.error().Text(), err) << out;
  }
  fakeEnv env;
  ::setenv("VORN_FAKE_CODEX_VERSION", "codex-cli 0.100.0", 1);
  // The same check, this time on what a started program prints.
  auto a = NewCodex()->Available(fakeConfig("codex"));
  ::unsetenv("VORN_FAKE_CODEX_VERSION");
  EXPECT_EQ(a.error().Text(), "Codex CLI 0.166.0 or newer is required; found codex-cli 0.100.0");
  Config none = fakeConfig("codex");
  none.Token.clear();
  // Without a token Start itself refuses, whereas the refusals in the next test arrive as events
  // after a successful Start.
  EXPECT_EQ(NewCodex()->Start(none).error().Text(), "Codex needs the editor's authenticated MCP bridge");
}

TEST(CodexBackend, TheThreadMustBeEditorOnly) {
  struct row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    const char* error;
  };
  // Each row changes one condition, and the expected text is the whole message. The third row
  // names the server that stayed on; the last lists two tools, and its message names the absent
  // one and the count.
  const std::vector<row> rows = {
      {"no endpoint", {}, "Codex could not connect to the editor's MCP bridge"},
      {"a writable sandbox", {{"VORN_FAKE_CODEX_SANDBOX", "workspaceWrite"}},
       "Codex did not acknowledge editor-only access; update Codex CLI to 0.166.0 or newer"},
      {"another server on", {{"VORN_FAKE_CODEX_SERVERS", "mine,theirs"}, {"VORN_FAKE_CODEX_OTHER", "theirs"}},
       "Codex left another MCP server enabled (theirs); refusing to bypass editor history"},
      {"a tool missing", {{"VORN_FAKE_CODEX_TOOLS", "scene_tree,script_read"}},
       "the Vorn MCP is connected but project_validate is missing from this thread's catalog (2 tools). Reconnect or "
       "start a new Agent session; Auto-apply does not grant tool access"},
  };
  for (const auto& r : rows) {
    fakeEnv env;
    ::setenv("VORN_FAKE_CODEX_SERVERS", "mine", 1);
    // Set after the common value, so that the row with "mine,theirs" replaces "mine".
    for (auto [k, v] : r.env) ::setenv(k, v, 1);
    auto c = NewCodex()->Start(fakeConfig("codex"));
    // Start succeeds in each row: the thread is checked afterwards, and the refusal is the last
    // event before the queue closes.
    ASSERT_TRUE(c) << r.name << ": " << c.error().Text();
    auto events = drain(**c);
    for (auto [k, v] : r.env) ::unsetenv(k);
    ::unsetenv("VORN_FAKE_CODEX_SERVERS");
    ASSERT_FALSE(events.empty()) << r.name;
    EXPECT_EQ(events.back().Err.Text(), r.error) << r.name;
    auto notes = env.notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0]["token"], "secret-token-1234") << "the token travels in the environment";
    EXPECT_EQ(notes[0]["args"].dump().find("secret-token"), std::string::npos) << "never on the command line";
    // The thread's settings are compared only where the record has them.
    if (notes.size() > 1 && notes[1].contains("thread")) {
      const Json& t = notes[1]["thread"];
      EXPECT_EQ(t["sandbox"], "read-only");
      // The server configured outside the editor is switched off in the thread's own
      // configuration.
      EXPECT_EQ(t["config"]["mcp_servers"]["mine"]["enabled"], false) << r.name;
    }
  }
}

// A Codex conversation on the recorded fixtures; c is null when it did not start (why
// says the error), and each test asserts it first.
struct codexFixture {
  // Declared first, so it is built before the program starts and destroyed after c; the record
  // file therefore outlives the conversation.
  fakeEnv env;
  std::unique_ptr<Conversation> c;
  std::string why;
  explicit codexFixture(bool deaf = false) {
    env.fixtures("codex");
    ::setenv("VORN_FAKE_CODEX_TOOLS", "scene_tree,script_read,project_validate", 1);
    if (deaf) ::setenv("VORN_FAKE_CODEX_DEAF", "1", 1);
    auto s = NewCodex()->Start(fakeConfig("codex"));
    if (s) c = std::move(*s);
    else why = s.error().Text();
  }
  ~codexFixture() {
    ::unsetenv("VORN_FAKE_CODEX_TOOLS");
    ::unsetenv("VORN_FAKE_CODEX_DEAF");
  }
  // Events up to the end of the turn (a done or an error event).
  std::vector<Event> turn() {
    std::vector<Event> out;
    auto scope = wait::Scope::Under(nullptr, 30s);
    auto q = c->Events();
    while (auto e = q.Pop(scope.get())) {
      out.push_back(std::move(*e));
      // Stops right at the end event, so whatever follows stays queued for the next call or for
      // drain.
      if (out.back().Kind == EventDone || out.back().Kind == EventError) break;
    }
    return out;
  }
};

TEST(CodexBackend, ATurnStreamsTextUsageAndCompactionAndEndsOnce) {
  codexFixture f;
  ASSERT_TRUE(f.c) << f.why;
  ASSERT_TRUE(f.c->Send("stream"));
  // The first message's turn has not ended, so a second is refused and not queued.
  EXPECT_EQ(f.c->Send("again").error().Text(), "Codex is still answering; stop it before sending another message");
  auto events = f.turn();
  std::string kinds;
  for (const auto& e : events) kinds += std::to_string(int(e.Kind));
  // In order: 5 usage, 0 0 two deltas, 0 the whole message, 5 usage, 6 compaction, 4 the error. A
  // failed turn ends with that error alone; no done event follows it.
  ASSERT_EQ(kinds, "5000564") << "set-up usage, two deltas, the whole message, usage, compaction, the failed turn";
  EXPECT_TRUE(events[1].Delta);
  EXPECT_EQ(events[1].MessageID, "m1");
  EXPECT_EQ(events[3].Text, "Whole");
  EXPECT_EQ(events[4].Tokens, 1234);
  EXPECT_EQ(events[4].Window, 400000);
  EXPECT_EQ(events.back().Err.Text(), "rate limited for [redacted]") << "the last error notification, redacted";
  EXPECT_EQ(f.c->Diag()->Connection().State, "tools listed");
  EXPECT_EQ(f.c->Diag()->Connection().Thread, "th-1");
  // A command item outside the bridge closes the conversation.
  ASSERT_TRUE(f.c->Send("shell"));
  auto shell = f.turn();
  ASSERT_FALSE(shell.empty());
  EXPECT_EQ(shell.back().Err.Text(), "Codex attempted project access outside the editor bridge");
  drain(*f.c);  // the error comes first, the close right after it
  EXPECT_EQ(f.c->Send("x").error().Text(), "the Codex conversation is closed");
}

TEST(CodexBackend, AnInterruptEndsTheTurnAndADeafProgramIsClosed) {
  {
    codexFixture f;
    ASSERT_TRUE(f.c) << f.why;
    ASSERT_TRUE(f.c->Send("wait"));
    auto q = f.c->Events();
    auto scope = wait::Scope::Under(nullptr, 30s);
    // Waiting for the first text makes sure the turn is running when Cancel is called.
    while (auto e = q.Pop(scope.get()))
      if (e->Kind == EventText) break;
    f.c->Cancel();
    auto events = f.turn();
    ASSERT_FALSE(events.empty());
    // An interrupted turn ends with a done event marked as failed, not with an error, and the next
    // message is accepted.
    EXPECT_EQ(events.back().Kind, EventDone);
    EXPECT_EQ(events.back().Text, "interrupted");
    EXPECT_TRUE(events.back().Failed);
    ASSERT_TRUE(f.c->Send("stream")) << "the conversation goes on";
  }
  // This program does not answer the interrupt, so the back end has to end the conversation
  // itself.
  codexFixture f(true);
  ASSERT_TRUE(f.c) << f.why;
  ASSERT_TRUE(f.c->Send("wait"));
  auto q = f.c->Events();
  auto scope = wait::Scope::Under(nullptr, 30s);
  while (auto e = q.Pop(scope.get()))
    if (e->Kind == EventText) break;
  const auto t0 = wait::Clock::now();
  f.c->Cancel();
  auto rest = drain(*f.c);
  // The bound is 100 ms below the three seconds, which leaves room for timer differences; an
  // earlier end would mean the program was not given its time.
  EXPECT_GE(wait::Clock::now() - t0, 2900ms) << "the watchdog waits three seconds";
  ASSERT_FALSE(rest.empty());
  // The user sees the same "interrupted" event as with an obedient program; the difference is that
  // later messages are refused.
  EXPECT_EQ(rest.back().Text, "interrupted");
  auto late = f.c->Send("x");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Text(), "the Codex conversation is closed");
}

TEST(CodexBackend, ModelCatalog) {
  fakeEnv env;
  auto m = CodexModels(nullptr, testdata() + "/bin/codex", std::filesystem::temp_directory_path().string());
  ASSERT_TRUE(m) << m.error().Text();
  ASSERT_EQ(m->size(), 2u) << "hidden and repeated entries are left out";
  EXPECT_EQ((*m)[0].ID, "gpt-fake");
  EXPECT_EQ((*m)[0].Efforts, (std::vector<std::string>{"low", "high"}));
  EXPECT_EQ((*m)[1].ID, "only-id");
  ::setenv("VORN_FAKE_CODEX_CURSOR", "c1", 1);
  // The program now gives a page cursor it has given before. The request must end with an error
  // and not ask for pages forever.
  auto again = CodexModels(nullptr, testdata() + "/bin/codex", std::filesystem::temp_directory_path().string());
  ::unsetenv("VORN_FAKE_CODEX_CURSOR");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "Codex model catalog repeated a page");
}

// Answers one HTTP request with a canned response.
class cannedServer {
 public:
  explicit cannedServer(std::string response) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one, and getsockname
    // reads it back for the test's URL.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    t_ = std::thread([this, response] {
      // Serves at most two connections, one after the other, with the same answer; that covers the
      // two calls of the second case.
      for (int i = 0; i < 2; ++i) {
        int c = ::accept(fd_, nullptr, nullptr);
        // Reached when the destructor shuts the listening socket down while the thread still
        // waits, as in the 401 case, which makes one call.
        if (c < 0) return;
        char buf[65536];
        std::string req;
        // A request may come in several pieces, so reading goes on until the blank line and, after
        // its 4 bytes, the announced body length have arrived.
        while (req.find("\r\n\r\n") == std::string::npos || req.size() < req.find("\r\n\r\n") + 4 + bodyLen(req)) {
          ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          req.append(buf, size_t(n));
        }
        // Stored before the answer is sent, so the entry is there once the client has its reply.
        requests.push_back(req);
        ::send(c, response.data(), response.size(), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  ~cannedServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Joining comes last: the shutdown above ends a waiting accept, and without it the join would
    // not return.
    t_.join();
  }
  static size_t bodyLen(const std::string& req) {
    const size_t at = req.find("Content-Length: ");
    // 16 is the length of "Content-Length: "; stoul reads the digits and stops at the line end. A
    // request without the header counts as having no body.
    return at == std::string::npos ? 0 : size_t(std::stoul(req.substr(at + 16)));
  }
  int port = 0;
  std::vector<std::string> requests;

 private:
  int fd_ = -1;
  std::thread t_;
};

TEST(AgentClient, StatusErrorsAndIds) {
  {
    cannedServer s("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
    Client c;
    c.URL = "http://127.0.0.1:" + std::to_string(s.port) + "/mcp";
    c.Token = "tok";
    // For an answer other than 200 the error carries the status line's code and words, not a body.
    EXPECT_EQ(c.CallRawContext(nullptr, "ask_user", Json::object()).error().Text(), "mcp: 401 Unauthorized");
  }
  const std::string body = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"exactly this"}})";
  cannedServer s("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  Client c;
  c.URL = "http://127.0.0.1:" + std::to_string(s.port) + "/mcp";
  c.Token = "tok";
  EXPECT_EQ(c.CallRawContext(nullptr, "ask_user", Json::object()).error().Text(), "exactly this");
  // The canned answer still says id 1 while this call sends id 2, so the check asks only that the
  // call fails, not for a particular text.
  EXPECT_FALSE(c.CallRawContext(nullptr, "ask_user", Json::object()));
  ASSERT_EQ(s.requests.size(), 2u);
  EXPECT_NE(s.requests[0].find(R"("id":1)"), std::string::npos);
  // One client numbers its calls upward from 1, so the second request differs from the first in
  // its id.
  EXPECT_NE(s.requests[1].find(R"("id":2)"), std::string::npos);
  EXPECT_NE(s.requests[0].find("Authorization: Bearer tok"), std::string::npos);
}

}  // namespace
}  // namespace vorn::app::agentui::backend
