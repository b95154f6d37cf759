/*
 * Tests the argument map, the catalogue, the output forms and the command line against the real
 * catalogue, without opening a project or running a command. The grammar, check and exit status
 * tests are tables of rows, each run through one call and compared with the expected result or
 * error text. The capture test alone touches the disk, in a temporary folder of its own. Expected
 * usages and schemas are spelled out in full, so changing the declaration of a command used here
 * means changing its rows too.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "vorn/app/agent/cli.hpp"
#include "vorn/app/agent/command.hpp"

namespace agent = vorn::app::agent;
using agent::Json;

// The same map holds values as a command line gives them (text) and as JSON gives them (numbers,
// booleans, arrays, null), and both must read alike through Str, Int and Bool.
TEST(AgentArgs, AccessorsReadCommandLineTextAndJSONAlike) {
  agent::Args a;
  a.Set("two", Json(2));
  a.Set("twof", Json(2.0));
  a.Set("half", Json(2.5));
  // A large whole number held as a double has to read as 12345678, without a fraction or an
  // exponent; otherwise Int could not parse it further down.
  a.Set("seed", Json(12345678.0));
  a.Set("plus", "+7");
  a.Set("space", " 7");
  a.Set("yes", "yes");
  a.Set("one", Json(1));
  a.Set("T", "T");
  a.Set("flag", Json(true));
  a.Set("list", Json::array({1, "x"}));
  // A null is present in the map but reads as empty text, just like the absent name.
  a.Set("nul", nullptr);
  a.Set("empty", "");
  EXPECT_EQ(a.Str("two"), "2");
  EXPECT_EQ(a.Str("twof"), "2");
  EXPECT_EQ(a.Str("half"), "2.5");
  EXPECT_EQ(a.Str("seed"), "12345678");
  EXPECT_EQ(a.Str("flag"), "true");
  EXPECT_EQ(a.Str("list"), "[1,\"x\"]");
  EXPECT_EQ(a.Str("nul"), "");
  EXPECT_EQ(a.Str("absent"), "");
  // Has goes by the text form, so a name set to an empty string counts as not given.
  EXPECT_FALSE(a.Has("empty"));
  EXPECT_TRUE(a.Has("two"));

  EXPECT_EQ(*a.Int("two", 0), 2);
  EXPECT_EQ(*a.Int("seed", 0), 12345678);
  // The plus sign is dropped before parsing, so "+7" gives 7.
  EXPECT_EQ(*a.Int("plus", 0), 7);
  // The default stands in for a missing and for an empty value alike, here 9 in both cases.
  EXPECT_EQ(*a.Int("absent", 9), 9);
  EXPECT_EQ(*a.Int("empty", 9), 9);
  // Three ways to fail: 2.5 stops at the dot, " 7" starts with a blank that the parser does not
  // skip, and "yes" has no digits.
  for (const char* bad : {"half", "space", "yes"}) {
    auto r = a.Int(bad, 0);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().Text(), std::string(bad) + " takes a whole number");
  }
  // Only the listed spellings are true; "yes" is not among them and reads as false without an
  // error.
  EXPECT_FALSE(a.Bool("yes"));
  EXPECT_TRUE(a.Bool("one"));
  EXPECT_TRUE(a.Bool("T"));
  EXPECT_TRUE(a.Bool("flag"));
  EXPECT_FALSE(a.Bool("absent"));
}

TEST(AgentCatalogue, SortedUniqueAndDescribed) {
  const auto& all = agent::Commands();
  ASSERT_FALSE(all.empty());
  // Strictly less between neighbours proves two things at once: the order is right and no name
  // occurs twice.
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1]->Name, all[i]->Name);
  for (const auto& c : all) {
    EXPECT_FALSE(c->Doc.empty()) << c->Name;
    // Destroys implies Write: a command that destroys must also be a write command, which is what
    // gives it the dry-run argument.
    EXPECT_TRUE(!c->Destroys || c->Write) << c->Name;
  }
  auto groups = agent::Groups();
  EXPECT_NE(std::find(groups.begin(), groups.end(), "scene"), groups.end());
  // Sorting brings equal names together, so adjacent_find would meet any duplicate wherever it
  // stood in the list.
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(std::adjacent_find(groups.begin(), groups.end()), groups.end());
}

TEST(AgentCatalogue, ToolUsageAndSchema) {
  const auto* add = agent::Find("scene.add-node");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->Tool(), "scene_add_node");
  // Shows the usage rules together: required positionals in angle brackets, flags with a value
  // marked v, and --dry-run added because the command writes.
  EXPECT_EQ(add->Usage(), "scene add-node <file> <name> [--parent v] [--space v] [--index v] [--dry-run]");
  const auto* get = agent::Find("scene.get");
  ASSERT_NE(get, nullptr);
  // An optional positional gets square brackets around the angle brackets, and a read command has
  // no --dry-run.
  EXPECT_EQ(get->Usage(), "scene get <file> <node> [<path>]");
  // The boolean --keep-world takes no value, so no v follows it.
  EXPECT_EQ(agent::Find("scene.move")->Usage(),
            "scene move <file> <node> <parent> [--index v] [--keep-world] [--dry-run]");

  Json s = add->Schema();
  EXPECT_EQ(s["type"], "object");
  EXPECT_EQ(s["additionalProperties"], false);
  // Lists just the two required positionals; the flags of this command are optional.
  EXPECT_EQ(s["required"], Json::array({"file", "name"}));
  EXPECT_EQ(s["properties"]["dry-run"]["type"], "boolean");
  EXPECT_EQ(s["properties"]["index"]["type"], "integer");
  // The dry-run property comes from AllArgs and so exists for write commands only.
  EXPECT_FALSE(get->Schema()["properties"].contains("dry-run"));
  // Properties keep the declaration order.
  std::vector<std::string> keys;
  for (auto it = s["properties"].begin(); it != s["properties"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "name", "parent", "space", "index", "dry-run"}));
}

// When an argument is missing and another is undeclared, the missing one must be the one reported.
TEST(AgentCatalogue, CheckRequiredBeforeUndeclared) {
  const auto* set = agent::Find("scene.set");
  const auto* get = agent::Find("scene.get");
  struct row {
    const agent::Command* c;
    Json args;
    std::string want;  // empty: passes
  };
  // The second row shows that an empty value counts as missing, and the third has both faults at
  // once. The fourth passes because false reads as the text "false", which is not empty. dry-run
  // is accepted by the write command scene.set and refused by scene.get.
  const row rows[] = {
      {set, {{"file", "a"}, {"node", "b"}, {"path", "c"}, {"value", "1"}}, ""},
      {set, {{"file", "a"}, {"node", "b"}, {"path", "c"}, {"value", ""}}, "scene.set needs value"},
      {set, {{"file", "a"}, {"node", "b"}, {"path", "c"}, {"bogus", 1}}, "scene.set needs value"},
      {set, {{"file", "a"}, {"node", "b"}, {"path", "c"}, {"value", false}}, ""},
      {set, {{"file", "a"}, {"node", "b"}, {"path", "c"}, {"value", "1"}, {"dry-run", true}}, ""},
      {get, {{"file", "a"}, {"node", "b"}, {"dry-run", true}}, "scene.get has no argument dry-run"},
      {get, {{"file", "a"}, {"node", "b"}, {"zzz", 1}}, "scene.get has no argument zzz"},
  };
  for (const auto& r : rows) {
    auto ok = r.c->Check(agent::Args(r.args));
    if (r.want.empty())
      EXPECT_TRUE(ok.has_value()) << r.args.dump();
    else {
      ASSERT_FALSE(ok.has_value()) << r.args.dump();
      EXPECT_EQ(ok.error().Text(), r.want);
    }
  }
}

// Covers both forms of one output: the JSON leaves out empty parts and keeps a fixed key order,
// and the text prints changes, problems, notes and files in that order.
TEST(AgentOutput, JSONKeysAndTextForm) {
  agent::Output o;
  o.OK = true;
  o.Changes.push_back({.Op = "set", .Node = "Root/Player", .Path = "engine.SpriteRenderer.tint", .Before = "#ffffffff",
                       .After = "#ff0000ff"});
  // Has no path and no values, so its JSON lacks the path key and its text line ends after the
  // node, without colon or arrow.
  o.Changes.push_back({.Op = "add-node", .Node = "Root/New"});
  o.Problems.push_back({.Error = false, .Node = "Root/Player", .Message = "odd"});
  // With no node the text goes straight from "error: " to the message. This one problem is enough
  // to make Errors true; the warning before it would not be.
  o.Problems.push_back({.Error = true, .Node = "", .Message = "bad"});
  o.Files = {"scenes/main.vnscene", "b"};
  o.Notes = {"a note"};
  Json j = o.ToJSON();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "changes", "problems", "files", "notes"}));
  EXPECT_FALSE(j["changes"][1].contains("path"));
  EXPECT_FALSE(j["problems"][1].contains("node"));
  EXPECT_TRUE(o.Errors());
  std::ostringstream w;
  o.Print(w);
  EXPECT_EQ(w.str(),
            "set Root/Player engine.SpriteRenderer.tint: #ffffffff \u2192 #ff0000ff\n"
            "add-node Root/New\n"
            "warning: Root/Player: odd\n"
            "error: bad\n"
            "a note\n"
            "wrote scenes/main.vnscene, b\n");
  // Files is still filled, yet the dry run line must replace the "wrote" line.
  o.DryRun = true;
  std::ostringstream d;
  o.Print(d);
  EXPECT_TRUE(d.str().ends_with("a note\ndry run: nothing written\n"));
}

TEST(AgentCommandLine, ParseArgsGrammar) {
  const auto* set = agent::Find("scene.set");
  const auto* add = agent::Find("scene.add-node");
  const auto* get = agent::Find("scene.get");
  struct row {
    const agent::Command* c;
    std::vector<std::string> words;
    Json want;        // the arguments; null when an error is expected
    std::string err;  // the error text
  };
  // Expected arguments are listed in the order ParseArgs sets them, flags first and positionals
  // after, because ordered_json compares members in order. In the row with --node A, node keeps
  // its first place while the positional B replaces its value.
  const row rows[] = {
      {set, {"s.vnscene", "Player", "x.y", "1"}, {{"file", "s.vnscene"}, {"node", "Player"}, {"path", "x.y"}, {"value", "1"}}, ""},
      {add, {"f", "n", "--parent", "--x"}, {{"parent", "--x"}, {"file", "f"}, {"name", "n"}}, ""},
      {add, {"f", "--", "--x"}, {{"file", "f"}, {"name", "--x"}}, ""},
      {add, {"f", "n", "--dry-run=false"}, {{"dry-run", "false"}, {"file", "f"}, {"name", "n"}}, ""},
      {add, {"f", "n", "--dry-run", "--index=3"}, {{"dry-run", "true"}, {"index", "3"}, {"file", "f"}, {"name", "n"}}, ""},
      {get, {"--node", "A", "f", "B"}, {{"node", "B"}, {"file", "f"}}, ""},
      {get, {"f", "--project", "dir", "n"}, {{"file", "f"}, {"node", "n"}}, ""},
      {get, {"f", "n", "--project"}, {{"file", "f"}, {"node", "n"}}, ""},
      {get, {"f", "n", "--json=false", "--quiet", "--strict"}, {{"file", "f"}, {"node", "n"}}, ""},
      {get, {"f", "n", "--dry-run"}, nullptr, "unknown flag --dry-run"},
      {get, {"f", "n", "p", "extra"}, nullptr, "too many arguments"},
      {add, {"f", "n", "--parent"}, nullptr, "--parent needs a value"},
      {get, {"f", "n", "--out", "x"}, nullptr, "unknown flag --out"},
  };
  for (const auto& r : rows) {
    auto got = agent::ParseArgs(*r.c, r.words);
    std::string label = r.c->Name + " " + Json(r.words).dump();
    if (r.want.is_null()) {
      ASSERT_FALSE(got.has_value()) << label;
      EXPECT_EQ(got.error().Text(), r.err) << label;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << label << ": " << got.error().Text();
    Json have = got->first.Raw();
    // Both sides go through text and back, so they are compared in the same parsed form.
    EXPECT_EQ(Json::parse(have.dump()), Json::parse(Json(r.want).dump())) << label << " got " << have.dump();
  }
  auto sw = agent::ParseArgs(*get, std::vector<std::string>{"f", "n", "--json=false", "--strict"});
  ASSERT_TRUE(sw.has_value());
  // For these switches only the presence counts; the part after "=" is not read, so --json=false
  // still turns JSON on.
  EXPECT_TRUE(sw->second.JSON);
  EXPECT_TRUE(sw->second.Strict);
  EXPECT_FALSE(sw->second.Quiet);
}

// Covers the three statuses: 0 for a clean result or a plain warning, 2 for an error problem or
// for a warning under strict, and 1 for a failure.
TEST(AgentCommandLine, ReportExitStatus) {
  agent::Output warn;
  warn.Problems.push_back({.Error = false, .Node = "", .Message = "w"});
  agent::Output bad;
  bad.Problems.push_back({.Error = true, .Node = "", .Message = "e"});
  agent::Output clean;
  clean.Files = {"a"};
  struct row {
    const agent::Output* o;
    bool json, quiet, strict, fail;
    int code;
    std::string out, err;
  };
  // The third row shows that quiet does not silence JSON, and that ok is false since only Run sets
  // it, not Report. In the last two rows the failure goes to err as text but to out as JSON.
  const row rows[] = {
      {&clean, false, false, false, false, 0, "wrote a\n", ""},
      {&clean, false, true, false, false, 0, "", ""},
      {&clean, true, true, false, false, 0, "{\n  \"ok\": false,\n  \"files\": [\n    \"a\"\n  ]\n}\n", ""},
      {&warn, false, false, false, false, 0, "warning: w\n", ""},
      {&warn, false, false, true, false, 2, "warning: w\n", ""},
      {&bad, false, false, false, false, 2, "error: e\n", ""},
      {nullptr, false, false, false, true, 1, "", "vorn: boom\n"},
      {nullptr, true, false, false, true, 1, "{\n  \"error\": \"boom\",\n  \"ok\": false\n}\n", ""},
  };
  for (const auto& r : rows) {
    std::ostringstream out, err;
    agent::Switches sw{.JSON = r.json, .Quiet = r.quiet, .Strict = r.strict, .Out = ""};
    int code = agent::Report(out, err, sw, r.o, r.fail ? vorn::core::errs::Plain("boom") : vorn::core::errs::Error());
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(out.str(), r.out);
    EXPECT_EQ(err.str(), r.err);
  }
}

// --out of art.capture: the editor's one PNG goes into a new file of the user's only; an
// existing file is never written over, and an answer without a PNG is an error.
TEST(AgentCommandLine, ArtCaptureWritesANewFileOnly) {
  // The process id keeps runs that share the temporary folder apart; a capture left by another run
  // would make the creation fail.
  const std::string dir = ::testing::TempDir() + "/agent-capture-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  agent::Output shot;
  // Report goes by the declared type and does not look into the data, so any bytes will do. The
  // first one lies outside ASCII, to show that data is written unchanged.
  shot.Images.push_back(agent::Image{"image/png", "\x89PNG-bytes"});
  agent::Output text;
  text.Text = "no image";
  const std::string path = dir + "/shot.png";
  // Runs Report with the capture path set and no error; the status is returned and the error text
  // comes back through err.
  auto report = [&](const agent::Output* o, std::string& err) {
    std::ostringstream out, e;
    const int code = agent::Report(out, e, agent::Switches{.Out = path}, o, vorn::core::errs::Error());
    err = e.str();
    return code;
  };
  std::string err;
  // The missing image is noticed before the file is opened, which is why no file may exist
  // afterwards.
  EXPECT_EQ(report(&text, err), 1);
  EXPECT_EQ(err, "vorn: art: editor did not return a PNG capture\n");
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(report(&shot, err), 0) << err;
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\x89PNG-bytes");
  // The file must be readable and writable by its owner alone, as the 0600 mode asks.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A copy with different bytes, so that an overwrite would show when the file is read again.
  agent::Output other = shot;
  other.Images[0].Data = "other";
  EXPECT_EQ(report(&other, err), 1);
  // The end of the message is the system's own text for EEXIST.
  EXPECT_EQ(err, "vorn: art: cannot create capture: File exists\n");
  std::ifstream again(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "\x89PNG-bytes") << "left as it was";
  std::filesystem::remove_all(dir);
}
