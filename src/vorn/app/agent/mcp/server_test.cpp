#include <sstream>

#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/app/agent/mcp/server.hpp"

namespace agent = vorn::app::agent;
namespace mcp = vorn::app::agent::mcp;
using agent::Json;

namespace {

// Serves the input text to the end and gives the replies, one JSON value a line.
struct Served {
  std::vector<Json> replies;
  vorn::core::errs::Status status;
};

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

TEST(AgentMCP, ProtocolCore) {
  agenttest::Small proj;
  auto kit = agenttest::KitFor(proj);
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
  EXPECT_EQ(s.replies[0]["result"]["instructions"].get<std::string>().size(), 1056u);
  EXPECT_EQ(s.replies[1]["id"], "two");
  EXPECT_EQ(s.replies[1]["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(s.replies[2]["id"], nullptr);
  EXPECT_EQ(s.replies[2]["error"]["code"], -32600);
  EXPECT_EQ(s.replies[3]["id"], 4);
  EXPECT_EQ(s.replies[3]["error"]["code"], -32600);
  EXPECT_EQ(s.replies[4]["id"], nullptr);
  EXPECT_EQ(s.replies[4]["result"], Json::object());
  EXPECT_EQ(s.replies[5]["error"]["code"], -32601);
  EXPECT_EQ(s.replies[5]["error"]["message"], "unknown method no/such");
  // A method that returns nothing is answered with an empty result.
  EXPECT_EQ(s.replies[6]["id"], 6);
  EXPECT_EQ(s.replies[6]["result"], Json::object());
  // Large ids travel unchanged.
  EXPECT_EQ(s.replies[7]["id"].get<int64_t>(), 12345678901234567);
  const Json& tools = s.replies[8]["result"]["tools"];
  bool tree = false;
  for (const auto& t : tools)
    if (t["name"] == "scene_tree") {
      tree = true;
      EXPECT_EQ(t["annotations"]["readOnlyHint"], true);
      EXPECT_TRUE(t["description"].get<std::string>().ends_with("\nCLI: vorn scene tree <file> [--node v]"));
    }
  EXPECT_TRUE(tree);
  EXPECT_EQ(tools[tools.size() - 1]["name"], "docs_read");
  EXPECT_EQ(s.replies[9]["result"]["resourceTemplates"].size(), 3u);
}

TEST(AgentMCP, MalformedOrCutInputEndsTheServer) {
  agenttest::Small proj;
  auto kit = agenttest::KitFor(proj);
  for (const std::string in : {R"({"jsonrpc":"2.0","id":1,"method":"ping"} {"id": tru})",
                               R"({"jsonrpc":"2.0","id":1,"method":"ping"} {"id": 2, "method": "pi)"}) {
    auto s = serve(in, kit);
    EXPECT_FALSE(s.status.has_value()) << in;
    ASSERT_EQ(s.replies.size(), 2u) << in;
    EXPECT_EQ(s.replies[1]["id"], nullptr);
    EXPECT_EQ(s.replies[1]["error"]["code"], -32700);
  }
}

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
  Json real = set;
  real["id"] = 2;
  real["params"]["arguments"].erase("dry-run");
  std::string in = set.dump() + real.dump();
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
  ASSERT_EQ(s.replies.size(), 12u);

  const Json& dry = s.replies[0]["result"];
  EXPECT_EQ(dry["isError"], false);
  EXPECT_EQ(dry["structuredContent"]["dryRun"], true);
  EXPECT_EQ(dry["structuredContent"]["changes"][0]["after"], "#00ff00ff");
  EXPECT_EQ(Json::parse(dry["content"][0]["text"].get<std::string>()), dry["structuredContent"]);

  EXPECT_EQ(s.replies[1]["result"]["structuredContent"]["files"], Json::array({"scenes/main.vnscene"}));
  EXPECT_NE(proj.get("scenes/main.vnscene").find("tint=#00ff00ff"), std::string::npos);

  // Argument errors and failures are tool results, not protocol errors.
  EXPECT_EQ(s.replies[2]["result"]["isError"], true);
  EXPECT_EQ(s.replies[2]["result"]["content"][0]["text"], "scene.get needs node");
  EXPECT_EQ(s.replies[3]["error"]["code"], -32602);
  EXPECT_EQ(s.replies[3]["error"]["message"], "unknown tool no_tool");
  // An output with an error problem: isError and no structured content.
  EXPECT_EQ(s.replies[4]["result"]["isError"], true);
  EXPECT_FALSE(s.replies[4]["result"].contains("structuredContent"));

  bool listed = false;
  for (const auto& r : s.replies[5]["result"]["resources"])
    listed = listed || r["uri"] == "vorn://file/scenes/main.vnscene";
  EXPECT_TRUE(listed) << s.replies[5].dump(2);
  EXPECT_EQ(s.replies[6]["result"]["contents"][0]["text"], proj.get("scenes/main.vnscene"));
  EXPECT_EQ(s.replies[7]["error"]["code"], -32002);
  EXPECT_NE(s.replies[7]["error"]["message"].get<std::string>().find("hidden"), std::string::npos);
  EXPECT_EQ(s.replies[8]["error"]["code"], -32002);
  EXPECT_NE(s.replies[8]["error"]["message"].get<std::string>().find("outside the project"), std::string::npos);
  EXPECT_EQ(s.replies[9]["result"]["contents"][0]["text"], proj.get("project.vorn"));
  EXPECT_EQ(s.replies[10]["error"]["message"], "uri is needed");
  EXPECT_EQ(s.replies[11]["result"]["isError"], true);
}

TEST(AgentMCP, DefinitionsDescribeEveryTool) {
  const std::string d = mcp::Definitions();
  auto nl = d.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(nl, 1056u);
  Json tools = Json::parse(d.substr(nl + 1));
  EXPECT_EQ(tools.size(), agent::Commands().size() + 2);
  // Texts made as values escape the three markup characters.
  EXPECT_EQ(d.find('<', nl), std::string::npos);
}
