/*
 * Feeds pairs of short documents to Compute and compares the outcome as text. The helper dump
 * flattens a Result into one line per change, while must reports a parse error as a test failure
 * and carries on with an empty Result. Scene cases mostly start from kBase, so an expected string
 * reads as the list of edits made to that one tree, in the order Compute returns them.
 */
#include "vorn/editor/core/scenediff/scenediff.hpp"

#include <gtest/gtest.h>

namespace vorn::editor::core::scenediff {
namespace {

// One change per line: kind, node, path, owner, field, before, after.
std::string dump(const Result& r) {
  std::string out;
  for (const Change& c : r.Changes) {
    out += String(c.Kind);
    // An empty field still writes its bar, so with values free of bars a line has six of them and
    // a value's position tells which field it came from.
    for (const std::string* s : {&c.Node, &c.Path, &c.Owner, &c.Field, &c.Before, &c.After}) out += "|" + *s;
    out += "\n";
  }
  return out;
}

Result must(std::string_view a, std::string_view b) {
  auto r = Compute(a, b, "t.vnscene");
  EXPECT_TRUE(r) << (r ? "" : r.error().Text());
  return r ? *r : Result{};
}

// The old side of most cases. The nested b1 gives moves and paths something to show, and the three
// top-level nodes stand at indexes 0, 1 and 2.
constexpr std::string_view kBase = R"(scene version=1 {
  node "a" name="A" {
    transform {
      position=[0, 0]
    }
    component "c.Sprite" version=1 {
      size=1
      tint { r=1 inner { g=2 } }
    }
  }
  node "b" name="B" {
    node "b1" name="B1" {
    }
  }
  node "c" name="C" layers=1 {
  }
}
)";

TEST(SceneDiff, StructuralCases) {
  struct Case {
    const char* name;
    std::string_view before, after, want;
  };
  // Removing "a" shifts b from index 1 to 0 and c from 2 to 1, so both are expected as reordered,
  // with the removal listed last. In the attributes case a second transform block is told apart as
  // transform#2, and a changed component version appears as the field @version.
  const Case cases[] = {
      {"two empty texts", "", "", ""},
      {"an empty old text: every node added, parents first", "", kBase,
       "node added|a|A||||\nnode added|b|B||||\nnode added|b1|B/B1||||\nnode added|c|C||||\n"},
      {"root version and int against float give nothing", kBase,
       R"(scene version=2 {
  node "a" name="A" {
    transform { position=[0, 0] }
    component "c.Sprite" version=1 { size=1.0 tint { r=1 inner { g=2 } } }
  }
  node "b" name="B" { node "b1" name="B1" { } }
  node "c" name="C" layers=1 { }
})",
       ""},
      {"moved and renamed", kBase,
       R"(scene version=1 {
  node "a" name="A" { transform { position=[0, 0] } component "c.Sprite" version=1 { size=1 tint { r=1 inner { g=2 } } } }
  node "b" name="B" { }
  node "c" name="C" layers=1 { node "b1" name="Z" { } }
})",
       "moved|b1|C/Z|||B|C\nrenamed|b1|C/Z|||B1|Z\n"},
      {"removing the first sibling", kBase,
       R"(scene version=1 {
  node "b" name="B" { node "b1" name="B1" { } }
  node "c" name="C" layers=1 { }
})",
       "reordered|b|B|||1|0\nreordered|c|C|||2|1\nnode removed|a|A||||\n"},
      {"attributes, components and nested fields", kBase,
       R"(scene version=1 {
  node "a" name="A" enabled=false {
    transform { position=[1, 0] }
    transform { position=[2, 0] }
    component "c.Sprite" version=2 { tint { r=1 inner { g=3 } } flip=true }
    component "c.Body" { }
  }
  node "b" name="B" { node "b1" name="B1" { } }
  node "c" name="C" { }
})",
       "node attribute|a|A||enabled||false\n"
       "changed|a|A|c.Sprite|@version|1|2\n"
       "field added|a|A|c.Sprite|flip||true\n"
       "field removed|a|A|c.Sprite|size|1|\n"
       "changed|a|A|c.Sprite \u203a tint \u203a inner|g|2|3\n"
       "component added|a|A|c.Body|||\n"
       "changed|a|A|transform|position|[0, 0]|[1, 0]\n"
       "field added|a|A|transform#2|position||[2, 0]\n"
       "node attribute|c|C||layers|1|\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = must(c.before, c.after);
    EXPECT_EQ(dump(r), c.want);
    EXPECT_EQ(r.Empty(), c.want.empty());
    // One side with scene text is enough to make the result a scene; only the pair of empty texts
    // is not.
    EXPECT_EQ(r.Scene, !(c.before.empty() && c.after.empty()));
  }
}

TEST(SceneDiff, OtherDocumentsCompareAsBlocks) {
  const Result r = must("settings { a=1 window { w=2 } }", "settings { a=2 b=3 }");
  EXPECT_FALSE(r.Scene);
  // A removed block is reported through the fields it held: window itself gets no line, only its
  // w, with window as the owner.
  EXPECT_EQ(dump(r), "changed||||a|1|2\nfield added||||b||3\nfield removed|||window|w|2|\n");
}

TEST(SceneDiff, ParseErrorsComeBackWithoutAResult) {
  EXPECT_FALSE(Compute("scene {", kBase, "old.vnscene"));
  EXPECT_FALSE(Compute(kBase, "scene { node", "new.vnscene"));
}

// A damaged file that repeats an identifier, once even inside its own node, ends with an
// answer: the last node of an identifier counts, listed once.
TEST(SceneDiff, RepeatedIdentifiersEndWithAnAnswer) {
  // The identifier "a" stands here three times: at the top, inside itself, and at the top again.
  // The last one, A3, must win, so the rename from A goes straight to A3 and A2 never counts.
  const std::string_view damaged = R"(scene version=1 {
  node "a" name="A" {
    node "a" name="A2" {
      node "x" name="X" { }
    }
  }
  node "a" name="A3" { }
})";
  const Result r = must(kBase, damaged);
  const std::string d = dump(r);
  EXPECT_NE(d.find("renamed|a|A3|||A|A3\n"), std::string::npos) << d;
  EXPECT_NE(d.find("node added|x|"), std::string::npos) << d;
  // The second search starts one character past the first hit, so npos means no second line. With
  // no hit at all npos + 1 wraps to 0 and the result would also be npos; the A3 expectation above
  // rules that out.
  EXPECT_EQ(d.find("renamed|a|", d.find("renamed|a|") + 1), std::string::npos) << "the identifier is listed once";
  EXPECT_TRUE(Compute(damaged, damaged, "d.vnscene")->Empty());

  // The last "a" is its own parent: paths stop where the chain comes back.
  const std::string_view loop = R"(scene version=1 {
  node "a" name="A" { node "a" name="Inner" { node "x" name="X" { } } }
})";
  const Result l = must(kBase, loop);
  // From x the chain goes up to "a", whose last node is Inner and whose parent is "a" again. That
  // was already passed, so the path ends as Inner/X.
  EXPECT_NE(dump(l).find("node added|x|Inner/X||||\n"), std::string::npos) << dump(l);
  // In kBase "a" sits at the root, hence the empty before value; afterwards its parent is the node
  // named Inner, which is itself.
  EXPECT_NE(dump(l).find("moved|a|Inner||||Inner\n"), std::string::npos) << dump(l);
}

}  // namespace
}  // namespace vorn::editor::core::scenediff
