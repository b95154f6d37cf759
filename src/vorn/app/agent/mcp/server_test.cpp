/*
 * Drives the MCP server in memory and checks its JSON-RPC replies, plus the heap it holds and its
 * handling of calls that overlap. There are two ways in: serve() feeds a whole input text to
 * mcp::Serve and splits the output into replies, while mcp::Responder answers message by message
 * and needs no initialize first. Replies of the stream tests are checked by position, so a message
 * added to or taken from an input shifts the indices of the checks after it. Where a project is
 * needed, the test makes its own agenttest::Small and a kit over it, and the two fakes here, a
 * documentation registry and a blocking tool, stand in for the real systems.
 */
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/app/agent/run.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count of the bytes in use (its allocator replaces malloc's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace agent = vorn::app::agent;
namespace mcp = vorn::app::agent::mcp;
using agent::Json;

namespace {

// Serves the input text to the end and gives the replies, one JSON value a line.
struct Served {
  // In the order the server wrote them; notifications leave no entry, so an index here is not the
  // index of the message.
  std::vector<Json> replies;
  // Holds an error when the server stopped on bad input; the replies written before that are still
  // in the list.
  vorn::core::errs::Status status;
};

// Runs the server to the end of the input before it looks at the output, so a test sees the
// finished exchange. A line that is not JSON makes the parse throw, which fails the test: nothing
// but replies may reach the output stream.
Served serve(const std::string& in, std::shared_ptr<agent::Kit> kit) {
  std::istringstream is(in);
  std::ostringstream os;
  mcp::Options o;
  o.Kit = std::move(kit);
  o.Version = "test";
  Served s;
  s.status = mcp::Serve(is, os, o);
  std::istringstream lines(os.str());
  for (std::string line; std::getline(lines, line);) s.replies.push_back(Json::parse(line));
  return s;
}

}  // namespace

// Twelve messages give ten replies: the two without an id, notifications/initialized and the
// unknown no/such, are notifications and get no answer, not even an error.
TEST(AgentMCP, ProtocolCore) {
  agenttest::Small proj;
  auto kit = agenttest::KitFor(proj);
  // Only the first message ends in a line feed; the others follow each other directly. The reader
  // must therefore find the end of a message from the JSON itself and not from line ends, and must
  // accept trailing blanks as a clean end.
  const std::string in =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      R"({"jsonrpc":"2.0","id":"two","method":"initialize","params":{"protocolVersion":"1999-01-01"}})"
      R"([{"jsonrpc":"2.0","id":3,"method":"ping"}])"
      R"({"jsonrpc":"2.0","id":4,"method":""})"
      R"({"jsonrpc":"2.0","id":null,"method":"ping"})"
      R"({"jsonrpc":"2.0","method":"no/such"})"
      R"({"jsonrpc":"2.0","id":5,"method":"no/such"})"
      R"({"jsonrpc":"2.0","id":6,"method":"notifications/cancelled","params":{"requestId":1}})"
      R"({"jsonrpc":"2.0","id":12345678901234567,"method":"ping"})"
      R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})"
      R"({"jsonrpc":"2.0","id":8,"method":"resources/templates/list"})"
      "  \n";
  auto s = serve(in, kit);
  ASSERT_TRUE(s.status.has_value()) << s.status.error().Text();
  ASSERT_EQ(s.replies.size(), 10u);
  EXPECT_EQ(s.replies[0]["id"], 1);
  EXPECT_EQ(s.replies[0]["result"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(s.replies[0]["result"]["serverInfo"]["name"], "vorn");
  EXPECT_EQ(s.replies[0]["result"]["capabilities"]["resources"]["subscribe"], true);
  EXPECT_EQ(s.replies[1]["id"], "two");
  // A version the server does not know, here 1999-01-01, is no error: the server answers with one
  // of its own and leaves the decision to the client.
  EXPECT_EQ(s.replies[1]["result"]["protocolVersion"], "2025-06-18");
  // A batch, that is an array of requests, is refused as a whole. The ping inside it is not run
  // and its id 3 is not used, so the answer carries a null id.
  EXPECT_EQ(s.replies[2]["id"], nullptr);
  EXPECT_EQ(s.replies[2]["error"]["code"], -32600);
  EXPECT_EQ(s.replies[3]["id"], 4);
  EXPECT_EQ(s.replies[3]["error"]["code"], -32600);
  // An id that is present but null still makes the message a request, so it is answered; only a
  // missing id makes a notification.
  EXPECT_EQ(s.replies[4]["id"], nullptr);
  EXPECT_EQ(s.replies[4]["result"], Json::object());
  // The same unknown method was sent twice, and this is the answer to the one with id 5.
  EXPECT_EQ(s.replies[5]["error"]["code"], -32601);
  EXPECT_EQ(s.replies[5]["error"]["message"], "unknown method no/such");
  // A method that returns nothing is answered with an empty result.
  EXPECT_EQ(s.replies[6]["id"], 6);
  EXPECT_EQ(s.replies[6]["result"], Json::object());
  // Large ids travel unchanged.
  EXPECT_EQ(s.replies[7]["id"].get<int64_t>(), 12345678901234567);
  // A reference into the reply, valid as long as s.replies is not changed.
  const Json& tools = s.replies[8]["result"]["tools"];
  bool tree = false;
  for (const auto& t : tools)
    if (t["name"] == "scene_tree") {
      // Remembered so that the test fails when the tool is missing; without the flag the checks
      // inside the loop would simply not run.
      tree = true;
      EXPECT_EQ(t["annotations"]["readOnlyHint"], true);
      EXPECT_TRUE(t["description"].get<std::string>().ends_with("\nCLI: vorn scene tree <file> [--node v]"));
    }
  EXPECT_TRUE(tree);
  // Without a documentation system and a play-test runner their tools are not offered.
  for (const auto& t : tools)
    for (const char* absent : {"docs_search", "docs_read", "scene_run"}) EXPECT_NE(t["name"], absent);
  EXPECT_EQ(s.replies[9]["result"]["resourceTemplates"].size(), 2u);
}

// Once the text cannot be parsed there is no sure start of a next message, so the server answers
// with a parse error and ends with an error status.
TEST(AgentMCP, MalformedOrCutInputEndsTheServer) {
  agenttest::Small proj;
  auto kit = agenttest::KitFor(proj);
  // The first input has a broken literal, the second ends inside a string. Both start with a good
  // ping, which shows that messages before the damage are still answered.
  for (const std::string in : {R"({"jsonrpc":"2.0","id":1,"method":"ping"} {"id": tru})",
                               R"({"jsonrpc":"2.0","id":1,"method":"ping"} {"id": 2, "method": "pi)"}) {
    auto s = serve(in, kit);
    EXPECT_FALSE(s.status.has_value()) << in;
    ASSERT_EQ(s.replies.size(), 2u) << in;
    // The id 2 of the damaged message is not used, even where its text was readable: the message
    // never became a value.
    EXPECT_EQ(s.replies[1]["id"], nullptr);
    EXPECT_EQ(s.replies[1]["error"]["code"], -32700);
  }
}

// What the protocol does not allow is refused with its code: ids that are not a string, a
// number or null, requests before initialize, subscriptions to what is not a resource of
// the project.
TEST(AgentMCP, LooseRequestsAreRefused) {
  agenttest::Small proj;
  auto kit = agenttest::KitFor(proj);
  // One message and what it must lead to; the rows form a single conversation, so their order
  // counts.
  struct row {
    std::string msg;
    int code;  // 0: a result; -1: no answer
    std::string message;
  };
  // The tools/list with id 1 is refused only because it stands before the initialize with id 3;
  // the same request with id 5 succeeds after it. Ping is answered at any time. A file URI is
  // percent-decoded before its path is checked, so ..%2F..%2Fetc%2Fpasswd is refused as
  // ../../etc/passwd. Unsubscribing from something unknown is no error, unlike subscribing to it.
  const row rows[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", -32600, "the server is not initialized; send initialize first"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", -1, ""},
      {R"({"jsonrpc":"2.0","id":2,"method":"ping"})", 0, ""},
      {R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{}})", 0, ""},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", -32600, "invalid request"},
      {R"({"jsonrpc":"2.0","id":[4],"method":"ping"})", -32600, "invalid request"},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", -32600, "invalid request"},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})", 0, ""},
      {R"({"jsonrpc":"2.0","id":6,"method":"resources/subscribe","params":{"uri":"vorn://file/..%2F..%2Fetc%2Fpasswd"}})",
       -32002, "vfs.bad_path: the path is outside the project path=../../etc/passwd"},
      {R"({"jsonrpc":"2.0","id":7,"method":"resources/subscribe","params":{"uri":"file:///etc/passwd"}})", -32002,
       "not a vorn resource"},
      {R"({"jsonrpc":"2.0","id":8,"method":"resources/subscribe","params":{"uri":"vorn://elsewhere/x"}})", -32002,
       "unknown resource vorn://elsewhere/x"},
      {R"({"jsonrpc":"2.0","id":9,"method":"resources/subscribe","params":{"uri":"vorn://file/scenes/main.vnscene"}})", 0, ""},
      {R"({"jsonrpc":"2.0","id":10,"method":"resources/unsubscribe","params":{"uri":"vorn://elsewhere/x"}})", 0, ""},
  };
  std::string in;
  for (const row& r : rows) in += r.msg + "\n";
  auto s = serve(in, kit);
  ASSERT_TRUE(s.status.has_value()) << s.status.error().Text();
  // The index of the next reply; it moves on only for rows that expect an answer.
  size_t at = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.msg);
    if (r.code == -1) continue;
    // Stops the test when replies run out, before the index below would read past the end.
    ASSERT_LT(at, s.replies.size());
    const Json& got = s.replies[at++];
    if (r.code == 0) {
      EXPECT_TRUE(got.contains("result")) << got.dump();
      continue;
    }
    EXPECT_EQ(got["error"]["code"], r.code) << got.dump();
    EXPECT_EQ(got["error"]["message"], r.message) << got.dump();
    if (r.message == "invalid request") EXPECT_EQ(got["id"], nullptr) << "an id that cannot be echoed is answered as null";
  }
  // Catches replies too many, such as an answer to the notification row, which the loop itself
  // would not see.
  EXPECT_EQ(at, s.replies.size());
}

// One conversation in which a dry run, the real edit and later reads of the same scene follow each
// other, so the replies also show that calls take effect in the order sent.
TEST(AgentMCP, ToolCallsAndResources) {
  agenttest::Small proj;
  auto kit = agenttest::KitFor(proj);
  Json set = {{"jsonrpc", "2.0"},
              {"id", 1},
              {"method", "tools/call"},
              {"params",
               {{"name", "scene_set"},
                {"arguments",
                 {{"file", "scenes/main.vnscene"},
                  {"node", "Player"},
                  {"path", "SpriteRenderer.tint"},
                  {"value", "#00ff00ff"},
                  {"dry-run", true}}}}}};
  // The same edit without dry-run, made from a copy so that the two calls cannot differ in
  // anything else.
  Json real = set;
  real["id"] = 2;
  real["params"]["arguments"].erase("dry-run");
  std::string in = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})" + set.dump() + real.dump();
  in += R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"scene_get","arguments":{"file":"scenes/main.vnscene"}}})";
  in += R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"no_tool"}})";
  in += R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"scene_validate","arguments":{"file":"scenes/main.vnscene"}}})";
  in += R"({"jsonrpc":"2.0","id":6,"method":"resources/list"})";
  in += R"({"jsonrpc":"2.0","id":7,"method":"resources/read","params":{"uri":"vorn://file/scenes/main.vnscene"}})";
  in += R"({"jsonrpc":"2.0","id":8,"method":"resources/read","params":{"uri":"vorn://file/.vorn/editor.lock"}})";
  in += R"({"jsonrpc":"2.0","id":9,"method":"resources/read","params":{"uri":"vorn://file/..%2F..%2Fetc%2Fpasswd"}})";
  in += R"({"jsonrpc":"2.0","id":10,"method":"resources/read","params":{"uri":"vorn://project/manifest"}})";
  in += R"({"jsonrpc":"2.0","id":11,"method":"resources/subscribe","params":{}})";
  in += R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"docs_search","arguments":{"query":"x"}}})";
  auto s = serve(in, kit);
  ASSERT_TRUE(s.status.has_value()) << s.status.error().Text();
  ASSERT_EQ(s.replies.size(), 13u);
  EXPECT_EQ(s.replies[0]["id"], 0);
  // Drops the answer to initialize. From here replies[i] belongs to the request with id i + 1, so
  // replies[2] answers id 3.
  s.replies.erase(s.replies.begin());

  // Bound after the erase above, which moves the elements and would leave an earlier reference at
  // the wrong reply.
  const Json& dry = s.replies[0]["result"];
  EXPECT_EQ(dry["isError"], false);
  EXPECT_EQ(dry["structuredContent"]["dryRun"], true);
  EXPECT_EQ(dry["structuredContent"]["changes"][0]["after"], "#00ff00ff");
  // The result is given twice, as structured content and as the same JSON in text, for clients
  // that read only text; the two must agree.
  EXPECT_EQ(Json::parse(dry["content"][0]["text"].get<std::string>()), dry["structuredContent"]);

  EXPECT_EQ(s.replies[1]["result"]["structuredContent"]["files"], Json::array({"scenes/main.vnscene"}));
  // Looks at the project file itself: the real call has written the value, not only reported it.
  EXPECT_NE(proj.get("scenes/main.vnscene").find("tint=#00ff00ff"), std::string::npos);

  // Argument errors and failures are tool results, not protocol errors.
  EXPECT_EQ(s.replies[2]["result"]["isError"], true);
  // The text uses the command's name, scene.get, while the tool is called scene_get.
  EXPECT_EQ(s.replies[2]["result"]["content"][0]["text"], "scene.get needs node");
  // A tool that does not exist is a protocol error, in contrast to a known tool with bad
  // arguments.
  EXPECT_EQ(s.replies[3]["error"]["code"], -32602);
  EXPECT_EQ(s.replies[3]["error"]["message"], "unknown tool no_tool");
  // An output with an error problem: isError and no structured content.
  EXPECT_EQ(s.replies[4]["result"]["isError"], true);
  EXPECT_FALSE(s.replies[4]["result"].contains("structuredContent"));

  // Searches the whole list, because the place of the file in it is not part of what is tested.
  bool listed = false;
  for (const auto& r : s.replies[5]["result"]["resources"])
    listed = listed || r["uri"] == "vorn://file/scenes/main.vnscene";
  EXPECT_TRUE(listed) << s.replies[5].dump(2);
  // The file is read here after the server has ended, so the text includes the new tint; the
  // resource read came after the edit in the input and must show the same.
  EXPECT_EQ(s.replies[6]["result"]["contents"][0]["text"], proj.get("scenes/main.vnscene"));
  EXPECT_EQ(s.replies[7]["error"]["code"], -32002);
  // The lock file lies inside the project, so the refusal rests on its hidden directory and not on
  // the path leaving the project.
  EXPECT_NE(s.replies[7]["error"]["message"].get<std::string>().find("hidden"), std::string::npos);
  EXPECT_EQ(s.replies[8]["error"]["code"], -32002);
  EXPECT_NE(s.replies[8]["error"]["message"].get<std::string>().find("outside the project"), std::string::npos);
  EXPECT_EQ(s.replies[9]["result"]["contents"][0]["text"], proj.get("project.vorn"));
  EXPECT_EQ(s.replies[10]["error"]["message"], "uri is needed");
  // With no Docs in the options the documentation tools do not exist, so a call gets the same
  // answer as any unknown tool.
  EXPECT_EQ(s.replies[11]["error"]["message"], "unknown tool docs_search");
}

// The instructions name only tools the server offers: every word of the form a_b is one
// of the listed tools, whatever the server has.
TEST(AgentMCP, TheInstructionsNameOnlyTheToolsOffered) {
  agenttest::Small proj;
  auto kit = agenttest::KitFor(proj);
  // A copy of the kit, so that setting a runner here leaves the first case without one.
  auto withRunner = std::make_shared<agent::Kit>(*kit);
  // The runner is never asked to play anything: that it is set is enough for scene_run to be
  // offered.
  withRunner->opt.Run = [](const vorn::project::Project&, const agent::RunRequest&)
      -> vorn::core::errs::Result<std::shared_ptr<agent::RunReport>> { return nullptr; };
  // What the server is given, and the tool names its instructions must and must not contain.
  struct Case {
    std::shared_ptr<agent::Kit> kit;
    bool docs;
    std::vector<std::string> named, unnamed;
  };
  const Case cases[] = {
      {kit, false, {"schema_show", "scene_apply", "project_validate", "art_read", "asset_pixels", "asset_svg"},
       {"docs_search", "scene_run"}},
      {withRunner, true, {"docs_search", "docs_read", "scene_run", "art_apply"}, {}},
  };
  for (const auto& c : cases) {
    mcp::Options o;
    o.Kit = c.kit;
    // The builder yields a null registry. The documentation tools are offered because a builder is
    // set, whatever it would return.
    if (c.docs) o.Docs = [] { return vorn::core::errs::Result<std::shared_ptr<const mcp::DocRegistry>>(nullptr); };
    auto respond = mcp::Responder(o);
    // Every request made through this has an id, so there is a reply to dereference.
    auto ask = [&](const std::string& method) {
      Json req{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", Json::object()}};
      return Json::parse(*respond(req.dump()))["result"];
    };
    const std::string text = ask("initialize")["instructions"];
    std::set<std::string> listed;
    const Json tools = ask("tools/list");
    for (const auto& t : tools["tools"]) listed.insert(t["name"].get<std::string>());
    // Takes any lower-case word with an underscore for a tool name, so other words of that form in
    // the instructions would fail the test. The expression needs a name of its own because the
    // iterators keep a pointer to it.
    std::regex tool("[a-z]+_[a-z_]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), tool); it != std::sregex_iterator(); ++it)
      EXPECT_TRUE(listed.contains(it->str())) << it->str() << " is named but not offered:\n" << text;
    // Guards the loop above, which would also pass on instructions that name no tool at all.
    for (const auto& n : c.named) EXPECT_NE(text.find(n), std::string::npos) << n << "\n" << text;
    for (const auto& n : c.unnamed) EXPECT_EQ(text.find(n), std::string::npos) << n << "\n" << text;
    EXPECT_EQ(listed.contains("scene_run"), bool(c.kit->opt.Run));
    EXPECT_EQ(listed.contains("docs_read"), c.docs);
  }
}

TEST(AgentMCP, DefinitionsDescribeEveryTool) {
  const std::string d = mcp::Definitions();
  // The first line feed splits the two parts, so the instructions must not contain one: otherwise
  // the rest would not parse as the tool list.
  auto nl = d.find('\n');
  ASSERT_NE(nl, std::string::npos);
  Json tools = Json::parse(d.substr(nl + 1));
  // Every catalogue command but the play test, which needs a runner.
  EXPECT_EQ(tools.size(), agent::Commands().size() - 1);
  // Texts made as values escape the three markup characters.
  EXPECT_EQ(d.find('<', nl), std::string::npos);
}

namespace {

// Three pages in two groups (a third group without roots), searched by title.
class fakeDocs final : public mcp::DocRegistry {
 public:
  // Chosen for the edges of a hit: empty parents and summaries, which are left out of the answer,
  // and kind 42, which has no name and is shown as kind42.
  std::vector<mcp::DocEntry> all{
      {.ID = "guide/start", .Parent = "", .Kind = 0, .Title = "Getting started", .Summary = "first steps", .Body = "Hello."},
      {.ID = "ref/sprite", .Parent = "", .Kind = 3, .Title = "Sprite", .Summary = "", .Body = "A sprite."},
      {.ID = "ev/hit", .Parent = "events", .Kind = 6, .Title = "Sprite hit", .Summary = "", .Body = ""},
      {.ID = "x/odd", .Parent = "ref/sprite", .Kind = 42, .Title = "Sprite oddity", .Summary = "s", .Body = ""},
  };
  // Matches the title with case and keeps the order of the list, so the expected hits are fixed.
  // The limit cuts only when it is above zero.
  std::vector<mcp::DocEntry> Search(std::string_view q, int64_t limit) const override {
    std::vector<mcp::DocEntry> out;
    for (const auto& e : all)
      if (!q.empty() && e.Title.find(q) != std::string::npos) out.push_back(e);
    if (limit > 0 && int64_t(out.size()) > limit) out.resize(size_t(limit));
    return out;
  }
  // Takes an id with or without the prefix: "ref:ref/sprite" loses its first four characters and
  // finds ref/sprite.
  std::optional<mcp::DocEntry> Resolve(std::string_view ref) const override {
    if (ref.starts_with("ref:")) ref.remove_prefix(4);
    for (const auto& e : all)
      if (e.ID == ref) return e;
    return std::nullopt;
  }
  // Only one page has composed text. For the others the empty answer makes the server put the page
  // together from title and body.
  std::string Compose(std::string_view id) const override {
    return id == "guide/start" ? "# Getting started\n\nComposed.\n" : "";
  }
  // The group without roots is there to show that the index leaves out its heading.
  std::vector<mcp::DocGroup> Groups() const override { return {{"guide", "Guide"}, {"empty", "Empty"}, {"ref", "Reference"}}; }
  std::vector<mcp::DocEntry> GroupRoots(std::string_view g) const override {
    if (g == "guide") return {all[0]};
    if (g == "ref") return {all[1]};
    return {};
  }
};

}  // namespace

TEST(AgentMCP, DocumentationToolsAndPages) {
  agenttest::Small proj;
  // Counts the runs of the builder; the check near the end wants one for all the calls together.
  int built = 0;
  mcp::Options o;
  o.Kit = agenttest::KitFor(proj);
  o.Docs = [&]() -> vorn::core::errs::Result<std::shared_ptr<const mcp::DocRegistry>> {
    ++built;
    return std::make_shared<fakeDocs>();
  };
  // Captured by reference, so a later change reaches the responder that already exists: the bound
  // is asked for again at each search.
  int64_t bound = 0;
  o.DocResults = [&] { return bound; };
  auto respond = mcp::Responder(o);
  auto ask = [&](const std::string& method, const Json& params) {
    Json req{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
    return Json::parse(*respond(req.dump()));
  };
  auto search = [&](const Json& args) {
    return ask("tools/call", {{"name", "docs_search"}, {"arguments", args}})["result"];
  };

  // No limit and a bound of 0 give every hit: three of the four titles contain "Sprite".
  Json r = search({{"query", "Sprite"}});
  EXPECT_EQ(r["isError"], false);
  const Json want = Json::parse(R"({"results":[
      {"id":"ref/sprite","title":"Sprite","kind":"type"},
      {"id":"ev/hit","title":"Sprite hit","kind":"event","parent":"events"},
      {"id":"x/odd","title":"Sprite oddity","kind":"kind42","parent":"ref/sprite","summary":"s"}]})");
  EXPECT_EQ(r["structuredContent"], want);
  EXPECT_EQ(Json::parse(r["content"][0]["text"].get<std::string>()), want);
  EXPECT_EQ(search({{"query", "Sprite"}, {"limit", 2}})["structuredContent"]["results"].size(), 2u);
  // With a bound of 1 a search that names no limit gets one hit, while an explicit limit of 0
  // still gets all three.
  bound = 1;
  EXPECT_EQ(search({{"query", "Sprite"}})["structuredContent"]["results"].size(), 1u);
  EXPECT_EQ(search({{"query", "Sprite"}, {"limit", 0}})["structuredContent"]["results"].size(), 3u);
  EXPECT_EQ(search({{"query", "nothing"}})["structuredContent"]["results"], Json::array());
  // A wrong type of argument comes back as a tool result with isError, so the caller can read the
  // reason and try again.
  Json bad = search({{"query", "Sprite"}, {"limit", "many"}});
  EXPECT_EQ(bad["isError"], true);
  EXPECT_EQ(bad["content"][0]["text"], "limit takes a whole number");

  struct row {
    std::string id, text;
    bool isError;
  };
  // One page with composed text, one built from its entry and reached by a prefixed reference, and
  // one that does not exist.
  const row pages[] = {
      {"guide/start", "# Getting started\n\nComposed.\n", false},
      {"ref:ref/sprite", "# Sprite\n\nA sprite.", false},
      {"nope", "no documentation page nope", true},
  };
  for (const auto& p : pages) {
    Json got = ask("tools/call", {{"name", "docs_read"}, {"arguments", {{"id", p.id}}}})["result"];
    EXPECT_EQ(got["content"][0]["text"], p.text) << p.id;
    EXPECT_EQ(got["isError"], p.isError) << p.id;
  }
  // The index follows the order of the groups and adds a colon and the summary only where there is
  // one.
  Json idx = ask("resources/read", {{"uri", "vorn://docs/index"}})["result"]["contents"][0];
  EXPECT_EQ(idx["mimeType"], "text/markdown");
  EXPECT_EQ(idx["text"],
            "# Vorn documentation\n\nRead a page as vorn://docs/<id> or with docs_read; search with docs_search.\n"
            "\n## Guide\n\n- `guide/start` Getting started: first steps\n"
            "\n## Reference\n\n- `ref/sprite` Sprite\n");
  // The slash inside an id is sent as %2F and must be decoded before the lookup.
  EXPECT_EQ(ask("resources/read", {{"uri", "vorn://docs/ref%2Fsprite"}})["result"]["contents"][0]["text"],
            "# Sprite\n\nA sprite.");
  EXPECT_EQ(ask("resources/read", {{"uri", "vorn://docs/nope"}})["error"]["message"], "no documentation page nope");
  EXPECT_EQ(built, 1);

  // Without a documentation system every documentation answer says so.
  mcp::Options none;
  none.Kit = o.Kit;
  auto bare = mcp::Responder(none);
  Json req{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "resources/read"}, {"params", {{"uri", "vorn://docs/index"}}}};
  Json got = Json::parse(*bare(req.dump()));
  EXPECT_EQ(got["error"]["code"], -32002);
  EXPECT_EQ(got["error"]["message"], "documentation is not available");
}

namespace {

// The heap bytes in use, as the allocator counts them.
size_t mcpHeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  // Large blocks are mapped on their own and are not part of uordblks, so both counts are needed.
  // The fields are size_t, unlike the int fields of mallinfo, which can wrap.
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

}  // namespace

// Every call opens a session that publishes the project's script types again: the
// registry must not keep the types of the calls before.
TEST(AgentMCP, RepeatedCallsKeepMemoryBounded) {
  agenttest::Small proj;
  // Sixteen scripts with four variables each make the types of one session large enough that
  // keeping them after every call would show clearly in the count.
  for (int i = 0; i < 16; ++i) {
    const std::string n = std::to_string(i);
    proj.put("scripts/gen/s" + n + ".vns", "package gen\n\nscript S" + n +
                                               " {\n\t@export(min = 0, max = 9)\n\tvar speed float = 4\n\tvar name string\n"
                                               "\tvar tags []int\n\tvar on bool\n}\n");
  }
  // Made after the scripts are written, because a new kit reads them at once.
  auto kit = agent::NewKit(proj.proj, {});
  ASSERT_TRUE(kit.has_value()) << kit.error().Text();
  mcp::Options o;
  o.Kit = *kit;
  auto respond = mcp::Responder(o);
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"scene_tree","arguments":{"file":"scenes/main.vnscene"}}})";
  // ASSERT macros need a function that returns nothing, and a failure leaves only this lambda, not
  // the test.
  auto callOnce = [&] {
    auto reply = respond(call);
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(Json::parse(*reply)["result"]["isError"], false) << *reply;
  };
  // Lets whatever is set up once or grows to a steady size do so before the first measurement;
  // otherwise it would count as growth.
  for (int i = 0; i < 20; ++i) callOnce();
  const size_t warm = mcpHeapInUse();
  for (int i = 0; i < 200; ++i) callOnce();
  const size_t after = mcpHeapInUse();
  // The allowance is 262144 bytes over 200 calls, about 1310 bytes a call, which leaves room for
  // noise in the allocator but not for a set of script types. The difference in the message is
  // worked out only on failure, when after is above warm, so it cannot wrap.
  EXPECT_LT(after, warm + (256u << 10)) << "grew by " << (after - warm) / 200 << " bytes a call";
}

// A named pipe with no writer makes an ordinary open wait for ever: read as a resource, as
// a transaction file or as a script, it is refused at once.
TEST(AgentMCP, NamedPipesAreRefusedNotWaitedOn) {
  // Turns an endless wait into a failure: if an open blocks, SIGALRM ends the process after 60
  // seconds. The destructor clears the alarm on every way out, so it cannot go off during a later
  // test.
  struct watchdog {
    watchdog() { ::alarm(60); }
    ~watchdog() { ::alarm(0); }
  } guard;
  agenttest::Small proj;
  // Written for its directory, which has to exist before mkfifo can place the pipe in it.
  proj.put("notes/keep.txt", "");
  ASSERT_EQ(::mkfifo((proj.root + "/notes/pipe.txt").c_str(), 0600), 0);
  mcp::Options o;
  o.Kit = agenttest::KitFor(proj);
  // A pipe among the scripts after the kit was made: every call's session rescans them.
  ASSERT_EQ(::mkfifo((proj.root + "/scripts/pipe.vns").c_str(), 0600), 0);
  // The kit above had to be made before the pipe, since making one with the pipe in place fails,
  // as shown here.
  auto late = agent::NewKit(proj.proj, {});
  ASSERT_FALSE(late.has_value()) << "a kit made now reads the scripts at once";
  EXPECT_NE(late.error().Text().find("not a regular file"), std::string::npos) << late.error().Text();
  auto respond = mcp::Responder(o);
  auto ask = [&](const Json& msg) { return Json::parse(*respond(msg.dump())); };
  const Json read = ask({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "resources/read"}, {"params", {{"uri", "vorn://file/notes/pipe.txt"}}}});
  // A resource that cannot be read is a protocol error, while the tool calls below report the same
  // refusal inside their result.
  EXPECT_EQ(read["error"]["code"], -32002);
  EXPECT_NE(read["error"]["message"].get<std::string>().find("not a regular file"), std::string::npos) << read.dump();
  struct row {
    std::string tool;
    Json args;
  };
  const row rows[] = {
      {"scene_apply", {{"file", "scenes/main.vnscene"}, {"tx-file", "notes/pipe.txt"}}},
      {"script_read", {{"file", "scripts/pipe.vns"}}},
  };
  for (const row& r : rows) {
    const Json got = ask({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}, {"params", {{"name", r.tool}, {"arguments", r.args}}}});
    EXPECT_EQ(got["result"]["isError"], true) << r.tool;
    EXPECT_NE(got.dump().find("not a regular file"), std::string::npos) << got.dump();
  }
}

// Many clients share one endpoint and their request ids repeat (every command line's first
// call is 1): each call keeps a scope of its own for as long as it runs, and a cancellation
// that could name either of two calls cancels neither.
TEST(AgentMCP, CallsUnderOneIDKeepTheirOwnScopes) {
  // Guards scopes and released, which the test thread and the two calling threads all use.
  std::mutex mu;
  std::condition_variable cv;
  // The scopes belong to the server and are of use only while their call runs, so the test reads
  // one only while its call is still held.
  std::map<std::string, vorn::core::wait::Scope*> scopes;
  std::set<std::string> released;
  // Has no kit: the one extra tool is all this server needs.
  mcp::Options o;
  o.Version = "test";
  o.Tools.push_back({.Name = "hold",
                     .Description = "waits until the test releases it",
                     .Schema = Json{{"type", "object"}},
                     .ReadOnly = true,
                     .Run = [&](const agent::Args& a) -> std::pair<std::string, bool> {
                       const std::string who = a.Str("who");
                       std::unique_lock lk(mu);
                       // Announces that the call is under way and which scope it sees; the test
                       // waits for this entry before it goes on.
                       scopes[who] = mcp::CallScope();
                       cv.notify_all();
                       // The wait gives up the mutex, so the other call can enter and the test can
                       // cancel while this one is held.
                       cv.wait(lk, [&] { return released.contains(who); });
                       return {scopes[who]->Cancelled() ? "cancelled" : "done", false};
                     }});
  // This responder knows no sessions, so both calls run in the shared one, where their equal ids
  // really collide.
  auto respond = mcp::Responder(o);
  // Returns the tool's text, "done" or "cancelled", and blocks until the call is released.
  auto call = [&](const std::string& who) {
    const Json req{{"jsonrpc", "2.0"},
                   {"id", 1},
                   {"method", "tools/call"},
                   {"params", {{"name", "hold"}, {"arguments", {{"who", who}}}}}};
    return Json::parse(*respond(req.dump()))["result"]["content"][0]["text"].get<std::string>();
  };
  auto cancel = [&] {
    (void)respond(Json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 1}}}}.dump());
  };
  auto release = [&](const std::string& who) {
    std::lock_guard lk(mu);
    released.insert(who);
    cv.notify_all();
  };
  // The async policy is needed: a deferred call would start only at get(), and the wait below
  // would never end. From here until both calls are released the checks are EXPECT, because
  // returning early would leave the future's destructor waiting for a held call.
  auto a = std::async(std::launch::async, call, std::string("a"));
  {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return scopes.contains("a"); });
  }
  auto b = std::async(std::launch::async, call, std::string("b"));
  {
    // Both calls must be registered under id 1 before the first cancellation, or it would name
    // just one of them.
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return scopes.contains("b"); });
  }
  cancel();  // either call's: neither
  release("a");
  // Waiting for the result also makes sure that a's call is over, so that id 1 stands for b's call
  // alone when the second cancellation is sent.
  EXPECT_EQ(a.get(), "done");
  {
    std::lock_guard lk(mu);
    EXPECT_FALSE(scopes["b"]->Cancelled()) << "the other client's call goes on";
  }
  // Has to come before the release, since b reads its scope as soon as it wakes.
  cancel();  // now only b's
  release("b");
  EXPECT_EQ(b.get(), "cancelled");
}
