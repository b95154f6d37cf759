// The clip, controller, input, material, texture and post-processing groups as agents
// reach them: through the command line (text and --json, exit codes) and as MCP tools.
#include <sstream>

#include <gtest/gtest.h>

#include "vorn/app/agent/cli.hpp"
#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/app/agent/mcp/server.hpp"

namespace agent = vorn::app::agent;
namespace mcp = vorn::app::agent::mcp;
using agent::Json;

namespace {

// The cases depend on these numbers: the only key is at t=0, so setting one at t=1 adds a second,
// and the only event has index 1, so index 0 is out of range.
constexpr const char* kGroupsClip = R"(anim version=1 length=2 {
  track "Body" prop="transform.position" kind=vec2 {
    key t=0 v=[0, 0] {}
  }
  event t=0.5 name="Step" {}
}
)";

// Speed is declared but not used until a test adds a transition with a condition on it. The entry
// names an existing state, so the controller starts out valid.
constexpr const char* kGroupsCtrl = R"(controller version=1 {
  entry="Idle"
  param "Speed" kind=float {}
  state "Idle" {}
  state "Run" {}
}
)";

// Offers two ways to the same commands over one project copy: cli runs a command line in process,
// and tools sends a series of calls through the MCP server. What passes from one cli call to the
// next is what the files hold.
struct Groups : ::testing::Test {
  agenttest::Small proj;
  void SetUp() override {
    // Real images in place of the placeholders: a drawing's batch imports the project.
    for (const char* rel : {"assets/hero.png", "assets/crate.png", "assets/alt/Hero.png"}) proj.put(rel, agenttest::TinyPNG());
    // Written anew for each test, so that edits made in one do not show up in another.
    proj.put("assets/walk.vnanim", kGroupsClip);
    proj.put("assets/hero.vnctrl", kGroupsCtrl);
  }
  // Runs the command line's entry point on string streams and returns its exit code. Both strings
  // are overwritten, so they hold the output of this call only.
  int cli(std::vector<std::string> words, std::string& out, std::string& err) {
    std::ostringstream o, e;
    int code = agent::Main(proj.proj, words, o, e, {});
    out = o.str();
    err = e.str();
    return code;
  }
  // The replies to tool calls, in order, after an initialize.
  std::vector<Json> tools(const std::vector<std::pair<std::string, Json>>& calls) {
    // Takes id 0, and the tool calls count on from 1. Its reply is the one removed at the end.
    std::string in = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})";
    int id = 1;
    for (const auto& [name, args] : calls)
      in += Json{{"jsonrpc", "2.0"}, {"id", id++}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", args}}}}.dump();
    // The requests stand back to back without a newline between them, so the server has to find
    // the end of each JSON value by itself. The input is complete before Serve starts, and the end
    // of the stream ends the session.
    std::istringstream is(in);
    std::ostringstream os;
    mcp::Options o;
    // The kit is made over this copy of the project, so the tools edit the same files that
    // proj.get reads afterwards.
    o.Kit = agenttest::KitFor(proj);
    o.Version = "test";
    EXPECT_TRUE(mcp::Serve(is, os, o).has_value());
    std::vector<Json> replies;
    // The server writes one JSON reply per line, unlike the input above.
    std::istringstream lines(os.str());
    for (std::string line; std::getline(lines, line);) replies.push_back(Json::parse(line));
    // Drops the answer to initialize, so that reply i belongs to call i. The check for empty
    // matters because erasing from an empty vector is undefined.
    if (!replies.empty()) replies.erase(replies.begin());
    return replies;
  }
};

}  // namespace

// Checks one command line per row: its exit code, a piece of its output and a piece of its error
// text. In these rows 0 is success, 1 is a command that was refused or failed, and 2 is a call
// with a required argument left out.
TEST_F(Groups, CommandLineTextJSONAndExitCodes) {
  struct row {
    std::vector<std::string> words;
    int code;
    std::string out;  // a text standard output holds
    std::string err;  // a text standard error holds
  };
  // The order of the rows matters. The transition on Speed has to exist before ctrl get can show
  // its condition and before remove-param is refused; the shader must be created before its schema
  // is read and before the material is made from it.
  const row rows[] = {
      {{"anim", "get", "assets/walk.vnanim", "--json"}, 0, "\"events\":[{\"name\":\"\\\"Step\\\"\",\"t\":\"0.5\",\"index\":1}]", ""},
      {{"anim", "set-key", "assets/walk.vnanim", "Body", "transform.position", "1", "[2, 2]", "--interp", "step"}, 0, "wrote", ""},
      {{"anim", "remove-event", "assets/walk.vnanim", "0"}, 1, "", "index counts from 1"},
      {{"anim", "set-key", "assets/walk.vnanim", "Body"}, 2, "", "needs prop"},
      {{"ctrl", "add-transition", "assets/hero.vnctrl", "Idle", "Run", "--cond", "Speed>0.1", "--json"}, 0, "\"files\":[\"assets/hero.vnctrl\"]", ""},
      {{"ctrl", "get", "assets/hero.vnctrl", "--json"}, 0, "\"conds\":[\"Speed gt 0.1\"]", ""},
      {{"ctrl", "remove-param", "assets/hero.vnctrl", "Speed"}, 1, "", "the result has errors, nothing was written"},
      {{"project", "input-action", "Jump", "--type", "button", "--bind", "[\"Key.Space\"]", "--dry-run", "--json"}, 0, "\"dryRun\":true", ""},
      {{"postfx", "get", "scenes/main.vnscene", "Player"}, 1, "", "camera \"Player\" has no PostProcess component"},
      {{"postfx", "set", "scenes/main.vnscene", "Player", "b1", "enabled"}, 2, "", "needs value"},
      {{"shader", "create", "assets/fx.vnshader"}, 0, "wrote assets/fx.vnshader", ""},
      {{"shader", "schema", "assets/fx.vnshader", "--json"}, 0, "\"domain\":\"sprite\"", ""},
      {{"material", "create", "assets/fx.vnmat", "assets/fx.vnshader", "--json"}, 0, "\"files\":[\"assets/fx.vnmat\"]", ""},
      {{"material", "set", "assets/fx.vnmat", "Opacity", "0.5", "--expected", "00"}, 1, "", "changed; read material.get again"},
      {{"material", "get", "scenes/main.vnscene"}, 1, "", "material commands take .vnmat files"},
      {{"texture", "schema", "--json"}, 0, "\"frameIdentity\":\"AssetID\"", ""},
      {{"texture", "get", "assets/hero.jpg"}, 1, "", "texture commands require an imported PNG source"},
      {{"asset", "paint", "assets/dot.png", "--ops", "[{\"op\":\"pixel\",\"x\":0,\"y\":0,\"color\":\"#fff\"}]", "--width", "2",
        "--height", "2", "--dry-run", "--json"},
       0, "\"size\":[2,2]", ""},
      {{"asset", "paint", "assets/dot.png", "--ops", "null", "--width", "2", "--height", "2"}, 1, "", "ops must be one JSON array"},
      {{"art", "read", "art/hero.vnart"}, 1, "", "art: connect to the running Vorn editor"},
      {{"asset", "pixels", "assets/p.png", "--grid", "rr", "--palette", "r=#ff0000", "--json"}, 0, "\"size\":[", ""},
      {{"asset", "import-variant", "--variant", "v1", "--path", "assets/v.png"}, 1, "", "requires an active editor generator session"},
      {{"project", "input-action", "Jump", "--type", "pointer", "--bind", "[\"Key.Space\"]"}, 1, "", "type must be button, axis1 or axis2"},
  };
  // A wrong row does not stop the loop unless its JSON cannot be parsed, so one run can report
  // several failures; the joined words identify the row in each message.
  for (const auto& r : rows) {
    std::string out, err;
    std::string words;
    for (const auto& w : r.words) words += w + " ";
    EXPECT_EQ(cli(r.words, out, err), r.code) << words << "\n" << out << err;
    // --json prints one JSON document; compared in its compact form.
    if (words.find("--json") != std::string::npos) {
      // Parsing with exceptions turned off gives a discarded value for bad input, so the assertion
      // can show the output instead of the test ending in an exception.
      Json doc = Json::parse(out, nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << out;
      // Compact form has no spaces after colons and commas, which lets the rows expect fragments
      // such as "dryRun":true whatever the layout of the printed document.
      out = doc.dump();
    }
    // An empty expectation passes here, because searching for an empty string finds it at position
    // 0. Rows that expect a failure rely on this.
    EXPECT_NE(out.find(r.out), std::string::npos) << words << "\n" << out;
    // The error text is accepted from either stream.
    if (!r.err.empty()) {
      EXPECT_TRUE(err.find(r.err) != std::string::npos || out.find(r.err) != std::string::npos) << words << "\n" << err;
    }
  }
  // Looks at the files after the whole run. The key at t=1 must be stored with its step
  // interpolation, and the condition typed as Speed>0.1 must be stored with op=gt, still present
  // after the refused remove-param.
  EXPECT_NE(proj.get("assets/walk.vnanim").find("key t=1 v=[2, 2] interp=step"), std::string::npos);
  EXPECT_NE(proj.get("assets/hero.vnctrl").find("cond \"Speed\" op=gt value=0.1"), std::string::npos) << proj.get("assets/hero.vnctrl");
}

// Sends twelve calls in one server session, where later calls depend on earlier ones, then checks
// the replies by position. Tool names join the group and the command with underscores, so ctrl
// add-state is called as ctrl_add_state.
TEST_F(Groups, ToolsOverMCP) {
  // The positions in this list are the indexes used below, so inserting a call means renumbering
  // the checks after it. Arguments come in several JSON kinds: the event index is a string, the
  // binding an array, and the painting width a number.
  auto r = tools({
      {"anim_get", {{"file", "assets/walk.vnanim"}}},
      {"anim_move_event", {{"file", "assets/walk.vnanim"}, {"index", "1"}, {"time", "1"}}},
      {"ctrl_add_state", {{"file", "assets/hero.vnctrl"}, {"name", "Jump"}, {"pos", "10,20"}}},
      {"ctrl_entry", {{"file", "assets/hero.vnctrl"}, {"name", "Nowhere"}}},
      {"project_input_action", {{"name", "Jump"}, {"type", "button"}, {"bind", Json::array({"Key.Space"})}, {"dry-run", true}}},
      {"postfx_get", {{"file", "scenes/main.vnscene"}, {"node", "Player"}}},
      {"shader_create", {{"file", "assets/fx.vnshader"}}},
      {"material_create", {{"file", "assets/fx.vnmat"}, {"shader", "assets/fx.vnshader"}}},
      {"material_set", {{"file", "assets/fx.vnmat"}, {"param", "Opacity"}, {"value", "0.5"}}},
      {"material_get", {{"file", "assets/fx.vnmat"}}},
      {"texture_get", {{"file", "assets/none.png"}}},
      {"asset_paint", {{"path", "assets/dot.png"}, {"ops", Json::array()}, {"width", 2}, {"height", 2}, {"dry-run", true}}},
  });
  // Must hold before the indexing below, hence an assertion that ends the test.
  ASSERT_EQ(r.size(), 12u);
  // The length is source text, so it is compared with the string "2", not with a number.
  EXPECT_EQ(r[0]["result"]["structuredContent"]["value"]["length"], "2") << r[0].dump();
  EXPECT_EQ(r[1]["result"]["isError"], false) << r[1].dump();
  // The event started at 0.5 and had index 1; finding it at t=1 in the file shows that the move
  // was saved, not only answered.
  EXPECT_NE(proj.get("assets/walk.vnanim").find("event t=1 name=\"Step\""), std::string::npos);
  EXPECT_EQ(r[2]["result"]["isError"], false) << r[2].dump();
  EXPECT_NE(proj.get("assets/hero.vnctrl").find("state \"Jump\" pos=[10, 20]"), std::string::npos) << proj.get("assets/hero.vnctrl");
  // An entry naming no state leaves an error problem: a tool error, nothing written.
  EXPECT_EQ(r[3]["result"]["isError"], true) << r[3].dump();
  EXPECT_EQ(proj.get("assets/hero.vnctrl").find("Nowhere"), std::string::npos);
  EXPECT_EQ(r[4]["result"]["structuredContent"]["dryRun"], true) << r[4].dump();
  // A failed command is still an ordinary result with isError set and the message as its first
  // content item, the same text that the command line prints.
  EXPECT_EQ(r[5]["result"]["isError"], true);
  EXPECT_EQ(r[5]["result"]["content"][0]["text"], "camera \"Player\" has no PostProcess component");
  // These are shader_create, material_create and material_set. Each needs the file left by the one
  // before, so the first failure here explains those after it.
  for (int i = 6; i < 9; ++i) EXPECT_EQ(r[size_t(i)]["result"]["isError"], false) << r[size_t(i)].dump();
  // Reads back the opacity set by the previous call, again as source text.
  EXPECT_EQ(r[9]["result"]["structuredContent"]["value"]["parameters"][0]["value"], "0.5") << r[9].dump();
  // A source that is not there.
  EXPECT_EQ(r[10]["result"]["isError"], true) << r[10].dump();
  // A drawing answers with its preview image beside the view.
  bool image = false;
  // The image may be at any position among the content items, so the loop looks for its type
  // instead of a fixed index.
  for (const auto& c : r[11]["result"]["content"]) image = image || c["type"] == "image";
  // The message is cut to 400 characters, since the reply can hold a whole encoded image.
  EXPECT_TRUE(image) << r[11].dump().substr(0, 400);
  EXPECT_EQ(r[11]["result"]["structuredContent"]["value"]["size"], Json::array({2, 2}));
}
