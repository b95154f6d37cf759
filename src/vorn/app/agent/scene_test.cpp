/*
 * Checks the scene commands from the agent's side: a command name and arguments go in through run,
 * and the tests compare the returned output or error with the project file's bytes. The first two
 * tests need no session and call RelIn and CapTree directly. The others share a session and a
 * project through their fixture, and several build a scene up step by step, so the order of calls
 * inside a test matters. Edits that fail or run dry are checked against a copy of the file taken
 * beforehand.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/app/agent/scene.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

namespace {

// Adds nothing to SessionTest. It gives these tests a suite name of their own, since TEST_F names
// the suite after the fixture class.
struct SceneCmds : agenttest::SessionTest {};

}  // namespace

// RelIn turns what an agent typed into a clean path relative to the root, or an error. The test
// needs no files on disk, because /proj/root is just text here.
TEST(AgentPaths, RelInKeepsPathsInsideTheProject) {
  struct row {
    std::string in, want, err;
  };
  // Each row fills either want or err. "scenes/./a/../main.vnscene/" loses its dot parts and last
  // slash, and an absolute path under the root becomes relative. "/proj/rootx/a" starts with the
  // same letters as the root but is refused, so the match has to end at a folder border. The error
  // for "a/../.." shows "..", the path after cleaning. The strings with a NUL carry an explicit
  // length (12 + 1 + 4 = 17), as a plain literal would end at the NUL.
  const row rows[] = {
      {"", "", "a file path is needed"},
      {".", "", "vfs.bad_path: the path is outside the project path=."},
      {"..", "", "vfs.bad_path: the path is outside the project path=.."},
      {"a/../..", "", "vfs.bad_path: the path is outside the project path=.."},
      {"../x", "", "vfs.bad_path: the path is outside the project path=../x"},
      {"assets//hero.png", "assets/hero.png", ""},
      {"scenes/./a/../main.vnscene/", "scenes/main.vnscene", ""},
      {"/proj/root/scenes/main.vnscene", "scenes/main.vnscene", ""},
      {"/proj/rootx/a", "", "vfs.bad_path: the path is outside the project path=/proj/rootx/a"},
      {".vorn/editor.lock", "", "vfs.bad_path: hidden files and folders are not open to agents path=.vorn/editor.lock"},
      {"assets/.git/config", "", "vfs.bad_path: hidden files and folders are not open to agents path=assets/.git/config"},
      // Control characters are refused before any other check looks at the path: the
      // system would end it at the NUL.
      {std::string("project.vorn\0.vns", 17), "",
       "vfs.bad_path: a path cannot hold control characters path=\"project.vorn\\x00.vns\""},
      {std::string("../x\0", 5), "", "vfs.bad_path: a path cannot hold control characters path=\"../x\\x00\""},
      {"scripts/a\tb.vns", "", "vfs.bad_path: a path cannot hold control characters path=\"scripts/a\\tb.vns\""},
      {"scripts/a\x1b.vns", "", "vfs.bad_path: a path cannot hold control characters path=\"scripts/a\\x1b.vns\""},
  };
  for (const auto& r : rows) {
    auto got = agent::RelIn("/proj/root", r.in);
    // An empty err marks a row that must succeed.
    if (r.err.empty()) {
      // This has to be an ASSERT: reading *got without a value would be undefined, so the test
      // must stop here first.
      ASSERT_TRUE(got.has_value()) << r.in << ": " << got.error().Text();
      EXPECT_EQ(*got, r.want) << r.in;
    } else {
      // The same holds the other way round: error() may be read only when there is no value.
      ASSERT_FALSE(got.has_value()) << r.in;
      EXPECT_EQ(got.error().Text(), r.err) << r.in;
    }
  }
}

// Each case caps a fresh copy of one six-node tree and checks both the returned total and where
// the cut nodes were counted.
TEST(AgentTree, CapTreeCountsWhatItLeavesOut) {
  // Root with children A (with A1, A2 (with A2x)) and B.
  agent::NodeView a2{.ID = "a2", .Name = "A2"};
  // A2 gets its child before it is put into A, because the list below stores a copy and a later
  // change to a2 would not reach the tree.
  a2.Children.push_back(agent::NodeView{.ID = "a2x", .Name = "A2x"});
  agent::NodeView a{.ID = "a", .Name = "A"};
  a.Children = {agent::NodeView{.ID = "a1", .Name = "A1"}, a2};
  agent::NodeView root{.ID = "Root", .Name = "root"};
  root.Children = {a, agent::NodeView{.ID = "b", .Name = "B"}};

  // CapTree changes its argument, so every case starts from its own copy of root. Both limits are
  // 0 here and nothing is cut.
  auto whole = root;
  EXPECT_EQ(agent::CapTree(whole, 0, 0), 0);
  EXPECT_EQ(agent::NodeCount(whole), 6);

  // One node is the root alone. The other five are counted on it, grandchildren included.
  auto one = root;
  EXPECT_EQ(agent::CapTree(one, 1, 0), 5);
  EXPECT_TRUE(one.Children.empty());
  EXPECT_EQ(one.More, 5);

  // Depth 1 keeps the root, A and B. A1, A2 and A2x go, and all three are counted on A, the
  // nearest kept node above them.
  auto depth1 = root;
  EXPECT_EQ(agent::CapTree(depth1, 0, 1), 3);
  ASSERT_EQ(depth1.Children.size(), 2u);
  EXPECT_EQ(depth1.Children[0].More, 3);

  // Depth 2 loses just A2x, which is counted on its parent A2, the second child of A.
  auto depth2 = root;
  EXPECT_EQ(agent::CapTree(depth2, 0, 2), 1);
  EXPECT_EQ(depth2.Children[0].Children[1].More, 1);

  // The node limit is spent depth first: A1 is kept although B sits higher in the tree. A then
  // counts A2 and A2x, the root counts B, and 2 + 1 gives the returned 3.
  auto three = root;
  EXPECT_EQ(agent::CapTree(three, 3, 0), 3);  // root, A, A1 kept
  EXPECT_EQ(three.Children[0].More, 2);
  EXPECT_EQ(three.More, 1);
}

// Looks at both forms of the answer, the indented text and the JSON value, then repeats the call
// with a tiny budget to see the cut reported.
TEST_F(SceneCmds, TreeShowsNodesComponentsPrefabsAndDisabledNodes) {
  auto [o, err] = run("scene.tree", A({{"file", "scenes/main.vnscene"}}));
  ASSERT_FALSE(err) << err.Text();
  // The bracket is left open in the expected text, so more components may follow SpriteRenderer on
  // the line.
  EXPECT_NE(o->Text.find("Player  #10000000000000000000000000000001  [SpriteRenderer"), std::string::npos) << o->Text;
  EXPECT_NE(o->Text.find("  Shadow  #10000000000000000000000000000004  [SpriteRenderer]\n"), std::string::npos)
      << o->Text;
  // The arrow in front of a prefab path marks a node that comes from that prefab.
  EXPECT_NE(o->Text.find("\u2190 prefabs/crate.vnprefab"), std::string::npos) << o->Text;
  // The root goes by the fixed id "Root", while other nodes show "#" and 32 digits.
  EXPECT_EQ((*o->Value)["id"], "Root");
  EXPECT_EQ((*o->Value)["children"][0]["path"], "Root/Player");
  EXPECT_TRUE(o->Notes.empty());

  // A budget of one node leaves the root alone, so its "more" holds the number of all other nodes.
  ses->SetBudget({.TreeNodes = 1});
  auto [cut, e2] = run("scene.tree", A({{"file", "scenes/main.vnscene"}}));
  ASSERT_FALSE(e2);
  ASSERT_EQ(cut->Notes.size(), 1u);
  int64_t more = (*cut->Value)["more"].get<int64_t>();
  // The exact count depends on the project's scene, so the test asks for a lower bound and then
  // builds the expected note from the number it read.
  EXPECT_GT(more, 3);
  EXPECT_EQ(cut->Notes[0], std::to_string(more) +
                               " more nodes are left out (more counts them under each node); call scene_tree with node "
                               "to see a part");
}

// Without a path scene.get returns the whole node; with one it returns that field's text.
TEST_F(SceneCmds, GetNodeAndOneField) {
  auto [o, err] = run("scene.get", A({{"file", "scenes/main.vnscene"}, {"node", "Player"}}));
  ASSERT_FALSE(err) << err.Text();
  const Json& v = *o->Value;
  EXPECT_EQ(v["id"], "#10000000000000000000000000000001");
  EXPECT_EQ(v["transform"]["space"], "2d");
  EXPECT_EQ(v["transform"]["position"], "[0, 0]");
  // The node is shown without its subtree, and the key is left out rather than set to an empty
  // list.
  EXPECT_FALSE(v.contains("children"));
  // The flag proves that the component was there. Without it the loop would pass on a node that
  // has no SpriteRenderer at all.
  bool sprite = false;
  for (const auto& c : v["components"])
    if (c["type"] == "engine.SpriteRenderer") {
      sprite = true;
      EXPECT_EQ(c["fields"]["tint"], "#ffffffff");
    }
  EXPECT_TRUE(sprite) << v.dump(2);

  struct row {
    std::string node, path, want, err;
  };
  // Player is found by name, by a path from the root and by id. The component may be given by its
  // short or full type name, and "Transform.Position" shows that letter case does not matter
  // there. The refused rows cover a node without that field, a node property that is not a field,
  // a step inside a value (tint.x) and a missing node.
  const row rows[] = {
      {"Player", "transform.position", "[0, 0]", ""},
      {"/Root/Player", "Transform.Position", "[0, 0]", ""},
      {"Player", "SpriteRenderer.tint", "#ffffffff", ""},
      {"#10000000000000000000000000000001", "engine.SpriteRenderer.tint", "#ffffffff", ""},
      {"Root", "transform.position", "", "Root has no field transform.position"},
      {"Player", "enabled", "", "Root/Player has no field enabled"},
      {"Player", "SpriteRenderer.tint.x", "", "Root/Player has no field SpriteRenderer.tint.x"},
      {"Nobody", "x.y", "", "no node at this path"},
  };
  for (const auto& r : rows) {
    auto [f, e] = run("scene.get", A({{"file", "scenes/main.vnscene"}, {"node", r.node}, {"path", r.path}}));
    if (r.err.empty()) {
      ASSERT_FALSE(e) << r.node << " " << r.path << ": " << e.Text();
      EXPECT_EQ(f->Text, r.want);
      // The JSON value is the same text as a string: "[0, 0]" is not turned into an array.
      EXPECT_EQ(*f->Value, Json(r.want));
    } else {
      ASSERT_TRUE(e) << r.node << " " << r.path;
      EXPECT_NE(e.Text().find(r.err), std::string::npos) << e.Text();
    }
  }
}

// A broken reference is a finding, not a failed command: the error stays empty, while the problem
// list and OK carry the result.
TEST_F(SceneCmds, ValidateReportsDanglingNodeReferences) {
  auto [o, err] = run("scene.validate", A({{"file", "scenes/main.vnscene"}}));
  ASSERT_FALSE(err) << err.Text();
  bool dangling = false;
  for (const auto& p : o->Problems)
    if (p.Error && p.Message.find("references node #dead0000000000000000000000000001") != std::string::npos)
      dangling = true;
  EXPECT_TRUE(dangling) << o->ToJSON().dump(2);
  // One problem marked as an error is enough to turn OK off.
  EXPECT_FALSE(o->OK);

  auto [clean, e2] = run("scene.validate", A({{"file", "scenes/level2.vnscene"}}));
  ASSERT_FALSE(e2) << e2.Text();
  // The "ok" note is compared just when the problem list is empty; the command itself must succeed
  // either way.
  if (clean->Problems.empty()) {
    EXPECT_EQ(clean->Notes, std::vector<std::string>{"scenes/level2.vnscene: ok"});
  }
}

// Makes the same edit three times: dry, for real, and again when the value is already there.
TEST_F(SceneCmds, SetWritesTheFileAndDryRunWritesNothing) {
  // The bytes are kept before the first call, so the dry run can be compared with the file as it
  // was.
  const std::string before = proj.get("scenes/main.vnscene");
  auto [dry, e1] = run("scene.set", A({{"file", "scenes/main.vnscene"},
                                       {"node", "Player"},
                                       {"path", "SpriteRenderer.tint"},
                                       {"value", "#ff0000ff"},
                                       {"dry-run", true}}));
  ASSERT_FALSE(e1) << e1.Text();
  EXPECT_TRUE(dry->DryRun);
  // A dry run still works out the change with its old and new value. What it leaves empty is the
  // list of written files.
  ASSERT_EQ(dry->Changes.size(), 1u);
  EXPECT_EQ(dry->Changes[0].Before, "#ffffffff");
  EXPECT_EQ(dry->Changes[0].After, "#ff0000ff");
  EXPECT_TRUE(dry->Files.empty());
  EXPECT_EQ(proj.get("scenes/main.vnscene"), before);

  auto [o, e2] = run("scene.set", A({{"file", "scenes/main.vnscene"},
                                     {"node", "Player"},
                                     {"path", "SpriteRenderer.tint"},
                                     {"value", "#ff0000ff"}}));
  ASSERT_FALSE(e2) << e2.Text();
  EXPECT_EQ(o->Files, std::vector<std::string>{"scenes/main.vnscene"});
  const std::string after = proj.get("scenes/main.vnscene");
  // The value is looked for in the file itself, so the edit must have reached the disk and not
  // just the session.
  EXPECT_NE(after.find("tint=#ff0000ff"), std::string::npos) << after;

  // The same value again changes no byte, so nothing is written.
  auto [same, e3] = run("scene.set", A({{"file", "scenes/main.vnscene"},
                                        {"node", "Player"},
                                        {"path", "SpriteRenderer.tint"},
                                        {"value", "#ff0000ff"}}));
  ASSERT_FALSE(e3) << e3.Text();
  EXPECT_TRUE(same->Files.empty());
  EXPECT_EQ(proj.get("scenes/main.vnscene"), after);
}

// A transaction is all or nothing. The first operation is valid and the second names a missing
// node, so "Fresh" must not reach the file either.
TEST_F(SceneCmds, FailedTransactionNamesTheOperationAndLeavesTheFile) {
  const std::string before = proj.get("scenes/main.vnscene");
  const std::string tx =
      "tx version=1 {\n"
      "  label=\"Three\"\n"
      "  op \"add-node\" {\n    parent=\"Root\"\n    name=\"Fresh\"\n  }\n"
      "  op \"rename\" {\n    node=\"Nobody\"\n    name=\"X\"\n  }\n"
      "  op \"add-node\" {\n    parent=\"Root\"\n    name=\"Other\"\n  }\n"
      "}\n";
  auto [o, err] = run("scene.apply", A({{"file", "scenes/main.vnscene"}, {"tx", tx}}));
  ASSERT_TRUE(err);
  // Operations are numbered from 1, so the failing rename, second in the list, is reported as
  // operation 2 together with its kind.
  EXPECT_TRUE(err.Text().starts_with("operation 2 (rename): ")) << err.Text();
  EXPECT_EQ(proj.get("scenes/main.vnscene"), before);

  // With neither tx nor tx-file there is nothing to apply, and the error names both arguments.
  auto [none, e2] = run("scene.apply", A({{"file", "scenes/main.vnscene"}}));
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2.Text(), "scene.apply needs tx or tx-file");
}

// tx-file is a path relative to the project and goes through the same outside-the-project check as
// scene paths.
TEST_F(SceneCmds, ApplyReadsTransactionFilesInsideTheProjectOnly) {
  proj.put("tx/add.vntx", "tx version=1 {\n  op \"add-node\" {\n    name=\"FromFile\"\n  }\n}\n");
  auto [o, err] = run("scene.apply", A({{"file", "scenes/main.vnscene"}, {"tx-file", "tx/add.vntx"}}));
  ASSERT_FALSE(err) << err.Text();
  EXPECT_NE(proj.get("scenes/main.vnscene").find("FromFile"), std::string::npos);
  // One operation in the file gives one entry in Changes.
  ASSERT_EQ(o->Changes.size(), 1u);

  auto [out, e2] = run("scene.apply", A({{"file", "scenes/main.vnscene"}, {"tx-file", "../../etc/passwd"}}));
  ASSERT_TRUE(e2);
  EXPECT_NE(e2.Text().find("the path is outside the project"), std::string::npos);

  // A link inside the project that leads out of it is not followed.
  ASSERT_EQ(::symlink("/etc/hostname", (proj.root + "/tx/out.vntx").c_str()), 0);
  // The path text itself stays inside the project, so the path check has nothing to object to. The
  // refusal comes when the file is read, which is why the message differs from the one above.
  auto [lnk, e3] = run("scene.apply", A({{"file", "scenes/main.vnscene"}, {"tx-file", "tx/out.vntx"}}));
  ASSERT_TRUE(e3);
  EXPECT_NE(e3.Text().find("cannot read tx/out.vntx"), std::string::npos) << e3.Text();
}

// One node goes through add, move, rename and remove. Each step finds it by the path the step
// before left it at, so the steps cannot be reordered.
TEST_F(SceneCmds, NodeStructureEdits) {
  // An empty index counts as not given, unlike the word "first" further down, which is an error.
  auto [add, e1] = run("scene.add-node", A({{"file", "scenes/main.vnscene"}, {"name", "Enemy"}, {"index", ""}}));
  ASSERT_FALSE(e1) << e1.Text();
  ASSERT_EQ(add->Created.size(), 1u);
  auto [mv, e2] = run("scene.move", A({{"file", "scenes/main.vnscene"}, {"node", "Enemy"}, {"parent", "Player"}, {"index", 0}}));
  ASSERT_FALSE(e2) << e2.Text();
  // After the move the node is addressed below its new parent, as Player/Enemy.
  auto [rn, e3] = run("scene.rename", A({{"file", "scenes/main.vnscene"}, {"node", "Player/Enemy"}, {"name", "Boss"}}));
  ASSERT_FALSE(e3) << e3.Text();
  auto [t, e4] = run("scene.tree", A({{"file", "scenes/main.vnscene"}, {"node", "Player"}}));
  ASSERT_FALSE(e4) << e4.Text();
  EXPECT_TRUE(t->Text.starts_with("Player  #10000000000000000000000000000001")) << t->Text;
  // The line break followed by exactly two spaces shows Boss as a direct child of Player, the top
  // of this printed tree.
  EXPECT_NE(t->Text.find("\n  Boss  #"), std::string::npos) << t->Text;
  auto [bad, e5] = run("scene.move", A({{"file", "scenes/main.vnscene"}, {"node", "Player/Boss"}, {"parent", "Root"},
                                        {"index", "first"}}));
  ASSERT_TRUE(e5);
  EXPECT_EQ(e5.Text(), "index takes a whole number");
  // Boss is still found under Player, so the refused move did not take it to the root.
  auto [rm, e6] = run("scene.remove-node", A({{"file", "scenes/main.vnscene"}, {"node", "Player/Boss"}}));
  ASSERT_FALSE(e6) << e6.Text();
  EXPECT_EQ(proj.get("scenes/main.vnscene").find("Boss"), std::string::npos);
}

// A name with "/" could not be found by its path again; control characters break the
// lines names are shown and stored in. Every way an agent names a node refuses them.
TEST_F(SceneCmds, NodeNamesWithSlashesOrControlCharactersAreRefused) {
  // One copy serves all rows, because none of them may change the file.
  const std::string before = proj.get("scenes/main.vnscene");
  struct row {
    const char* cmd;
    agent::Args args;
  };
  // Covers a slash and a control character through the two direct commands, and a slash inside a
  // transaction, so that scene.apply cannot bring in a name the others refuse.
  const row rows[] = {
      {"scene.add-node", A({{"file", "scenes/main.vnscene"}, {"name", "a/b"}})},
      {"scene.add-node", A({{"file", "scenes/main.vnscene"}, {"name", "line\nbreak"}})},
      {"scene.rename", A({{"file", "scenes/main.vnscene"}, {"node", "Player"}, {"name", "Pl/ayer"}})},
      {"scene.rename", A({{"file", "scenes/main.vnscene"}, {"node", "Player"}, {"name", std::string("bell\x07")}})},
      {"scene.apply", A({{"file", "scenes/main.vnscene"},
                         {"tx", "tx version=1 {\n  op \"add-node\" {\n    name=\"x/y\"\n  }\n}"}})},
  };
  for (const row& r : rows) {
    auto [out, e] = run(r.cmd, r.args);
    ASSERT_TRUE(e) << r.cmd;
    // Code and message are compared apart from each other, since the text of a transaction error
    // also carries the operation's number.
    EXPECT_EQ(e.Code(), "editor.command") << r.cmd;
    EXPECT_EQ(e.Msg(), "a node name cannot hold \"/\" or control characters") << r.cmd;
  }
  EXPECT_EQ(proj.get("scenes/main.vnscene"), before);
  // Letters outside ASCII, spaces and dots are fine in a name. The dry run checks this without
  // adding the node.
  auto [ok, e] = run("scene.add-node", A({{"file", "scenes/main.vnscene"}, {"name", "Ünïcode name.v2"}, {"dry-run", true}}));
  EXPECT_FALSE(e) << e.Text();
}

// Adds a component by its short name, then tries an unknown and a misspelt one, and last removes
// the first again.
TEST_F(SceneCmds, AddComponentBringsItsRequirements) {
  auto [o, err] = run("scene.add-node", A({{"file", "scenes/main.vnscene"}, {"name", "Body"}}));
  ASSERT_FALSE(err) << err.Text();
  auto [c, e2] = run("scene.add-comp", A({{"file", "scenes/main.vnscene"}, {"node", "Body"}, {"comp", "SpriteRenderer"}}));
  ASSERT_FALSE(e2) << e2.Text();
  EXPECT_FALSE(c->Changes.empty());
  // The file holds the full type name although the command was given the short one.
  EXPECT_NE(proj.get("scenes/main.vnscene").find("engine.SpriteRenderer"), std::string::npos);
  auto [u, e3] = run("scene.add-comp", A({{"file", "scenes/main.vnscene"}, {"node", "Body"}, {"comp", "NoSuchThing"}}));
  ASSERT_TRUE(e3);
  // The whole text is compared: when no known name is close, the error has no "nearest" part.
  EXPECT_EQ(e3.Text(), "schema.unknown_type: unknown component or script component=NoSuchThing");
  // A near miss names the component and the nearest known ones.
  auto [t, e5] = run("scene.add-comp", A({{"file", "scenes/main.vnscene"}, {"node", "Body"}, {"comp", "SpriteRendrer"}}));
  ASSERT_TRUE(e5);
  EXPECT_EQ(e5.Text(),
            "schema.unknown_type: unknown component or script component=SpriteRendrer nearest=engine.SpriteRenderer");
  auto [r, e4] = run("scene.remove-comp", A({{"file", "scenes/main.vnscene"}, {"node", "Body"}, {"comp", "SpriteRenderer"}}));
  ASSERT_FALSE(e4) << e4.Text();
}

// Covers how the file name is completed and that an existing scene is refused, dry or not.
TEST_F(SceneCmds, NewSceneNamesAndNeverOverwrites) {
  auto [dry, e0] = run("scene.new", A({{"file", "levels/boss"}, {"dry-run", true}}));
  ASSERT_FALSE(e0) << e0.Text();
  // The note already shows the completed name, so a dry run tells which file would appear.
  EXPECT_EQ(dry->Notes, std::vector<std::string>{"would create levels/boss.vnscene"});
  EXPECT_FALSE(proj.has("levels/boss.vnscene"));

  struct row {
    std::string file, made;
  };
  // Just the exact lower-case ending counts as present. "boss.txt" and "boss.VNSCENE" both get
  // .vnscene added after what they have.
  const row rows[] = {{"scenes/boss", "scenes/boss.vnscene"},
                      {"scenes/boss.txt", "scenes/boss.txt.vnscene"},
                      {"scenes/boss.VNSCENE", "scenes/boss.VNSCENE.vnscene"}};
  for (const auto& r : rows) {
    auto [o, err] = run("scene.new", A({{"file", r.file}}));
    ASSERT_FALSE(err) << r.file << ": " << err.Text();
    EXPECT_EQ(o->Files, std::vector<std::string>{r.made});
    ASSERT_EQ(o->Created.size(), 1u);
    // The new scene's id is given as 32 bare characters, without the "#" that node ids carry
    // elsewhere.
    EXPECT_EQ(o->Created[0].size(), 32u);
    EXPECT_TRUE(proj.has(r.made));
  }
  // The bytes are compared after the refusal, to show that the existing scene was not emptied or
  // rewritten.
  const std::string main = proj.get("scenes/main.vnscene");
  auto [o, err] = run("scene.new", A({{"file", "scenes/main.vnscene"}}));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "vfs.bad_path: scenes/main.vnscene already exists");
  EXPECT_EQ(proj.get("scenes/main.vnscene"), main);
  // The ending is added before the check for an existing file, so "scenes/main" collides with
  // main.vnscene. The dry run reports the same error as a real one.
  auto [d2, e2] = run("scene.new", A({{"file", "scenes/main"}, {"dry-run", true}}));
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2.Text(), "vfs.bad_path: scenes/main.vnscene already exists");
}

// Calls the session directly instead of a command. When creation fails, neither the file nor its
// .meta companion may stay behind.
TEST_F(SceneCmds, CreateOfAFileNoImporterTakesLeavesNothing) {
  auto r = ses->create("assets/notes.unknownext", "hello");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Text().find("has no importer or is outside assets, scenes, scripts and prefabs"),
            std::string::npos)
      << r.error().Text();
  EXPECT_FALSE(proj.has("assets/notes.unknownext"));
  EXPECT_FALSE(proj.has("assets/notes.unknownext.meta"));
}

// asset accepts an id or a project path, and label gives back a text to show for it.
TEST_F(SceneCmds, AssetAndLabel) {
  auto id = ses->asset("7e100000000000000000000000000099");
  ASSERT_TRUE(id.has_value());
  // No path belongs to this id, so label falls back to the id's own text.
  EXPECT_EQ(ses->label(*id), "7e100000000000000000000000000099");
  auto hero = ses->asset("assets/hero.png");
  ASSERT_TRUE(hero.has_value()) << hero.error().Text();
  EXPECT_EQ(ses->label(*hero), "assets/hero.png");
  // Being on disk is not enough: a file that is not known as an asset is refused even with a
  // correct path.
  proj.put("assets/stray.bin", "x");
  auto stray = ses->asset("assets/stray.bin");
  ASSERT_FALSE(stray.has_value());
  EXPECT_NE(stray.error().Text().find("no asset with this id or path"), std::string::npos);
}

namespace {

// Two component presets, a good and a bad one, and a file of another kind.
struct PresetCmds : agenttest::SessionTest {
  // The files are written before the base SetUp runs, so they are already in the project when the
  // session is prepared.
  void SetUp() override {
    // The head leaves the prefab and node blocks open. Each preset adds its component and then
    // closes both.
    const std::string head = "prefab version=1 {\n  node \"a0000000000000000000000000000009\" name=\"P\" {\n";
    proj.put("assets/red.vnpreset", head + "    component \"engine.SpriteRenderer\" {\n      tint=#ff0000ff\n    }\n  }\n}\n");
    // "colour" is not a field of the component; the test expects the error to name it.
    proj.put("assets/bad.vnpreset", head + "    component \"engine.SpriteRenderer\" {\n      colour=#ff0000ff\n    }\n  }\n}\n");
    proj.put("assets/red.txt", "not a preset\n");
    SessionTest::SetUp();
  }
};

}  // namespace

TEST_F(PresetCmds, AddComponentWithAPreset) {
  auto [o, err] = run("scene.add-node", A({{"file", "scenes/main.vnscene"}, {"name", "Body"}}));
  ASSERT_FALSE(err) << err.Text();
  // Taken after Body was added, so the comparisons below show just what add-comp did.
  const std::string before = proj.get("scenes/main.vnscene");

  struct row {
    std::string comp, preset, err;
  };
  // The rows fail for different reasons: an asset that is no preset, a file that is no asset, a
  // preset for another component, and a preset with an unknown field.
  const row refused[] = {
      {"SpriteRenderer", "assets/hero.png", "preset is not a project component preset"},
      {"SpriteRenderer", "assets/red.txt", "asset.not_found: no asset with this id or path"},
      {"Camera2D", "assets/red.vnpreset", "preset does not match the requested component"},
      {"SpriteRenderer", "assets/bad.vnpreset", "colour"},
  };
  for (const auto& r : refused) {
    auto [out, e] = run("scene.add-comp", A({{"file", "scenes/main.vnscene"}, {"node", "Body"}, {"comp", r.comp},
                                             {"preset", r.preset}}));
    ASSERT_TRUE(e) << r.preset;
    EXPECT_NE(e.Text().find(r.err), std::string::npos) << r.preset << ": " << e.Text();
    // Checked inside the loop, so a partial write is pinned to the row that caused it.
    EXPECT_EQ(proj.get("scenes/main.vnscene"), before) << r.preset;
  }

  auto [dry, e1] = run("scene.add-comp", A({{"file", "scenes/main.vnscene"}, {"node", "Body"}, {"comp", "SpriteRenderer"},
                                             {"preset", "assets/red.vnpreset"}, {"dry-run", true}}));
  ASSERT_FALSE(e1) << e1.Text();
  EXPECT_TRUE(dry->DryRun);
  // The preset is fully accepted here, yet the file keeps its bytes because of the dry run.
  EXPECT_EQ(proj.get("scenes/main.vnscene"), before);
  auto [done, e2] = run("scene.add-comp", A({{"file", "scenes/main.vnscene"}, {"node", "Body"}, {"comp", "SpriteRenderer"},
                                              {"preset", "assets/red.vnpreset"}}));
  ASSERT_FALSE(e2) << e2.Text();
  auto [tint, e3] = run("scene.get", A({{"file", "scenes/main.vnscene"}, {"node", "Body"}, {"path", "SpriteRenderer.tint"}}));
  ASSERT_FALSE(e3) << e3.Text();
  // Player's tint in the same scene reads #ffffffff, so red here shows that the preset's value was
  // applied.
  EXPECT_EQ(tint->Text, "#ff0000ff");
}
