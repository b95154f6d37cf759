/*
 * Checks rename planning in three parts: a table of rules with their expected names and conflicts,
 * conflict cases that use a fake disk, and the name and number helpers called directly. The table
 * passes no existence callback, so its expected conflicts depend on the batch alone. The conflict
 * test records each question its callback gets, which lets it prove that a check was skipped and
 * not merely that it found nothing.
 */
#include "vorn/project/rename/rename.hpp"

#include <gtest/gtest.h>

#include <set>

namespace rnm = vorn::project::rename;

namespace renameplan_test {

// One planning run. The vectors to and conflicts need one entry per item, in item order, since
// they are compared whole; an empty conflict means the row can be applied.
struct PlanCase {
  std::string what;
  std::vector<rnm::Item> items;
  rnm::Rule rule;
  bool fold = true;
  std::vector<std::string> to;
  std::vector<std::string> conflicts;
};

// Puts every item under the same parent, so two items clash as soon as their names and extensions
// agree.
std::vector<rnm::Item> files(std::initializer_list<std::pair<const char*, const char*>> names) {
  std::vector<rnm::Item> out;
  for (auto [n, e] : names) out.push_back({n, e, "assets"});
  return out;
}

TEST(RenamePlan, Rules) {
  using C = rnm::Case;
  rnm::Rule numbered{.Pattern = "{name}_{n:03}", .Start = 1};
  rnm::Rule blank{.Pattern = "  "};
  rnm::Rule spaced{.Pattern = " {name} "};
  rnm::Rule icon{.Pattern = "icon"};
  // Numbers from 1 over img_2 and img_1, so each item receives the name the other one holds.
  rnm::Rule swap{.Pattern = "img_{n}", .Start = 1};
  // "$2-$1" needs no braces, because "-" cannot belong to a group name and so ends the "2".
  rnm::Rule regex{.Find = R"((\w+)-(\w+))", .Replace = "$2-$1", .Regex = true};
  // The replacement runs once per match: "12" becomes "<12$>" and "3" becomes "<3$>", with the "b"
  // between them kept.
  rnm::Rule named{.Find = R"((?P<a>\d+))", .Replace = "<${a}$$>", .Regex = true};
  rnm::Rule empty{.Find = "x*", .Replace = "-", .Regex = true};
  rnm::Rule plain{.Find = "aa", .Replace = "b"};
  rnm::Rule titled{.Case = C::Title};
  // Covers a width on a token that ignores it, the extension without its dot, and a negative
  // number. With the single item the number is Start itself, so {n:3} gives "-05" and {n} gives
  // "-5".
  rnm::Rule tokens{.Pattern = "{parent}-{ext}-{name:2}-{n:3}-{n}", .Start = -5, .Step = 10};
  rnm::Rule upper{.Case = C::Upper};
  const PlanCase cases[] = {
      {"numbering", files({{"a", ".png"}, {"b", ".png"}, {"c", ".png"}}), numbered, true, {"a_001", "b_002", "c_003"}, {"", "", ""}},
      {"blank pattern", files({{"a", ".png"}}), blank, true, {"a"}, {""}},
      {"trimmed", files({{"a", ".png"}}), spaced, true, {"a"}, {""}},
      {"case folded clash", files({{"x", ".png"}, {"y", ".PNG"}}), icon, true, {"icon", "icon"},
       {"same name as y", "same name as x"}},
      {"case kept", files({{"x", ".png"}, {"y", ".PNG"}}), icon, false, {"icon", "icon"}, {"", ""}},
      {"exchange", files({{"img_2", ".png"}, {"img_1", ".png"}}), swap, true, {"img_1", "img_2"}, {"", ""}},
      {"regex groups", files({{"left-right", ""}}), regex, true, {"right-left"}, {""}},
      {"named group and dollar", files({{"a12b3", ""}}), named, true, {"a<12$>b<3$>"}, {""}},
      {"empty matches", files({{"abc", ""}}), empty, true, {"-a-b-c-"}, {""}},
      {"plain find", files({{"aaa", ""}}), plain, true, {"ba"}, {""}},
      {"title", files({{"MY file", ""}, {"hello_world 2nd", ""}}), titled, true, {"My File", "Hello_World 2nd"}, {"", ""}},
      {"tokens", files({{"hero", ".png"}}), tokens, true, {"assets-png-hero--05--5"}, {""}},
      {"unicode upper", files({{"\xc3\xa9t\xc3\xa9", ""}}), upper, true, {"\xc3\x89T\xc3\x89"}, {""}},
  };
  for (const auto& c : cases) {
    auto rows = rnm::Plan(c.items, c.rule, rnm::ValidName, nullptr, c.fold);
    // Stops the test on a failed plan, since the lines below dereference rows.
    ASSERT_TRUE(rows) << c.what << ": " << rows.error().Text();
    std::vector<std::string> to, conflicts;
    for (const auto& r : *rows) {
      to.push_back(r.To);
      conflicts.push_back(r.Conflict);
    }
    EXPECT_EQ(to, c.to) << c.what;
    EXPECT_EQ(conflicts, c.conflicts) << c.what;
    EXPECT_EQ((*rows)[0].From, c.items[0].Name) << c.what;
  }
}

TEST(RenamePlan, Conflicts) {
  std::set<std::string> onDisk = {"assets/taken.png"};
  std::vector<std::string> asked;
  // Logs the full path before answering, so the swap check below can tell whether it was called at
  // all.
  auto exists = [&](std::string_view parent, std::string_view name) {
    asked.push_back(std::string(parent) + "/" + std::string(name));
    return onDisk.contains(std::string(parent) + "/" + std::string(name));
  };
  // Each item gets its own new name through a pattern of its own.
  auto one = [&](const char* name, const char* pattern) {
    // The batch holds one item, so no clash can arise and the conflict comes from the name itself
    // or from onDisk.
    auto rows = rnm::Plan(files({{name, ".png"}}), rnm::Rule{.Pattern = pattern}, rnm::ValidName, exists, true);
    return rows ? (*rows)[0] : rnm::Row{};
  };
  EXPECT_EQ(one("taken", "taken").Conflict, "");  // unchanged: never "already exists"
  EXPECT_FALSE(one("taken", "taken").Changed());
  EXPECT_EQ(one("a", "taken").Conflict, "already exists");
  EXPECT_EQ(one("a", ".d").Conflict, "not a valid name");
  // The pattern expands to "  png". Trimming and the dropped dot make it "png", which is valid and
  // not on disk.
  EXPECT_EQ(one("a", "  {ext}").Conflict, "");
  EXPECT_EQ(one("a", " {parent}x").To, "assetsx");

  // A name that an item of the batch holds now is not checked: items can swap names.
  asked.clear();
  auto swapRows = rnm::Plan(files({{"x2", ".png"}, {"x1", ".png"}}), rnm::Rule{.Pattern = "x{n}", .Start = 1},
                            rnm::ValidName, exists, true);
  ASSERT_TRUE(swapRows);
  // x2 becomes x1 and x1 becomes x2; both new names are current ones, so the callback must not
  // run.
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ((*swapRows)[0].Conflict + (*swapRows)[1].Conflict, "");

  // Two items that end up with one name name each other; an empty result is "empty name"
  // until a clash replaces it.
  auto clash = rnm::Plan(files({{"c", ".png"}, {"b", ".png"}, {"q", ".png"}}),
                         rnm::Rule{.Find = "[cq]", .Replace = "b", .Regex = true}, rnm::ValidName, exists, true);
  ASSERT_TRUE(clash);
  EXPECT_EQ((*clash)[0].Conflict, "same name as b");
  EXPECT_EQ((*clash)[1].Conflict, "same name as c");
  // The third item names the first holder of "b", not the second, and the first item keeps the
  // message from its first clash.
  EXPECT_EQ((*clash)[2].Conflict, "same name as c");
  auto emptied = rnm::Plan(files({{"a", ".png"}}), rnm::Rule{.Find = "a", .Replace = ""}, rnm::ValidName, exists, true);
  EXPECT_EQ((*emptied)[0].Conflict, "empty name");

  // Null callbacks are allowed. The pattern fails to compile before any item is looked at.
  auto bad = rnm::Plan(files({{"a", ".png"}}), rnm::Rule{.Find = "(", .Regex = true}, nullptr, nullptr, true);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Code(), "editor.command");
  // Compares just the beginning, because RE2's own wording follows it.
  EXPECT_EQ(bad.error().Msg().rfind("the find pattern is not a valid regular expression: ", 0), 0u);
}

TEST(RenamePlan, NamesAndNumbers) {
  for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a\\b"}) EXPECT_FALSE(rnm::ValidName(bad)) << bad;
  // A dot is refused at the front but allowed further in.
  EXPECT_TRUE(rnm::ValidName("a.b"));
  // The leading zero of the width adds nothing: "03" and "3" both mean three characters.
  EXPECT_EQ(rnm::number(7, "03"), "007");
  EXPECT_EQ(rnm::number(-5, "3"), "-05");
  EXPECT_EQ(rnm::number(12345, "2"), "12345");
  // This width does not fit in 64 bits, so it also shows that parsing stays bounded digit by
  // digit.
  EXPECT_EQ(rnm::number(1, "99999999999999999999").size(), 64u);  // the width is bounded
}

}  // namespace renameplan_test
