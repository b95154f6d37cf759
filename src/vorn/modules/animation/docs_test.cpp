// The module's built-in documentation: a page per diagnostic code in both languages with
// the front matter the help and the problems panel read, pages in pairs, and try scenes
// that load strictly and play in a real play world.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "vorn/asset/builtin.hpp"
#include "vorn/format/vntext/vntext.hpp"
#include "vorn/modules/animation/fixture_test.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::modules::animation {
namespace {

using animtest::World;
namespace vt = vorn::format::vntext;
namespace mod = vorn::engine::module;
using H = scene::NodeHandle;

// Checks the animation documentation both as data and as running scenes. animDocText gives empty
// text for a page it cannot read, and animFrontMatter turns such text into an empty map, so a
// missing page surfaces as a failed expectation on empty data. AnimTryScene loads an embedded
// scene and its script into a play world; the last test then runs frames and looks at the sprite,
// the state and the script's faults.
std::string animDocText(const mod::DocSource& src, const std::string& path) {
  auto b = src.FS->ReadFile(path);
  if (!b) return {};
  return std::string(reinterpret_cast<const char*>(b->data()), b->size());
}

// The "key: value" lines between the two "---" lines that open a page.
std::map<std::string, std::string> animFrontMatter(const std::string& page) {
  std::map<std::string, std::string> out;
  if (!page.starts_with("---\n")) return out;
  size_t at = 4;
  while (at < page.size()) {
    size_t end = page.find('\n', at);
    // A closing "---" counts only with its newline; a page that ends before it drops out here and
    // loses the pairs already read.
    if (end == std::string::npos) break;
    std::string line = page.substr(at, end - at);
    at = end + 1;
    if (line == "---") return out;
    // Splits at the first ": ", so a value may hold more of them: "title: A: B" gives title and
    // "A: B". Lines without one are skipped.
    if (auto colon = line.find(": "); colon != std::string::npos) out[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return {};  // never closed
}

// Points into the manifest's own list, so the result is good only while the world lives. Null when
// no source belongs to animation.
const mod::DocSource* animationDocs(const World& w) {
  for (const auto& d : w.manifest->declared()->docs)
    if (d.Owner == "animation") return &d;
  return nullptr;
}

TEST(AnimationDocs, EveryCodeHasAPageInBothLanguages) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const mod::DocSource* src = animationDocs(w);
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->Dir, "modules/animation/res/docs");

  struct Want {
    const char *severity, *title, *scope;
  };
  const std::map<std::string, Want> want = {
      {"ANM001", {"error", "A track cannot be animated", "asset"}},
      {"ANM002", {"error", "A key or an event outside the clip", "asset"}},
      {"ANM003", {"error", "An event that is not declared", "asset"}},
      {"ANM004", {"warning", "Two drivers for one property", "play"}},
      {"ANM005", {"warning", "The target node of a track is missing", "play"}},
      {"ANM006", {"error", "A transform track on a physics body", "play"}},
      {"ANM007", {"warning", "Gameplay content in an unscaled player", "play"}},
      {"ANM008", {"warning", "A clip reimported with other tracks", "play"}},
      {"ANM009", {"warning", "Root motion has nowhere to go", "play"}},
      {"ANC001", {"error", "A condition does not fit its parameter", "asset"}},
      {"ANC002", {"error", "A state that does not exist", "asset"}},
      {"ANC003", {"error", "A transition into its own state without exit time", "asset"}},
      {"ANC004", {"warning", "The clip of a state is not loaded", "asset"}},
      {"ANC005", {"error", "Instant transitions form a loop", "asset"}},
      {"ANC006", {"error", "The controller cannot be read", "asset"}},
  };
  const auto codes = w.animation->Info().Codes;
  // Equal sizes together with the lookup of each code below mean that a code added to the module
  // needs a row here too.
  ASSERT_EQ(codes.size(), want.size());
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(want.contains(code));
    const Want& x = want.at(code);
    // The empty suffix is the English page, as in ANM001.md, the other the Russian one,
    // ANM001.ru.md.
    for (std::string lang : {"", ".ru"}) {
      auto fm = animFrontMatter(animDocText(*src, "diagnostics/" + code + lang + ".md"));
      // Empty for a missing page, for one without front matter and for one that never closes it.
      ASSERT_FALSE(fm.empty()) << lang;
      EXPECT_EQ(fm["code"], code);
      EXPECT_EQ(fm["severity"], x.severity);
      EXPECT_EQ(fm["scope"], x.scope);
      if (lang.empty()) EXPECT_EQ(fm["title"], x.title);
      else EXPECT_FALSE(fm["title"].empty());
      // The two codes raised only by a scene's make-up show one; it is a scene document.
      const bool hasExample = code == "ANM004" || code == "ANM006";
      // Asks with contains because reading fm["example"] would insert the key and make it look
      // present.
      ASSERT_EQ(fm.contains("example"), hasExample);
      if (!hasExample) continue;
      // The example path is relative to the diagnostics folder. Dropping the three characters of
      // "../" makes it relative to the docs root, from which animDocText reads.
      ASSERT_TRUE(fm["example"].starts_with("../"));
      auto doc = vt::Parse(animDocText(*src, fm["example"].substr(3)), fm["example"]);
      ASSERT_TRUE(doc) << fm["example"];
      EXPECT_EQ(doc->Head, "scene");
    }
  }

  // Guide pages come in pairs and open with an id.
  auto names = src->FS->ReadDir("");
  ASSERT_TRUE(names) << names.error().Text();
  int pages = 0;
  for (const auto& e : *names) {
    if (!e.Name.ends_with(".md") || e.Name.ends_with(".ru.md")) continue;
    SCOPED_TRACE(e.Name);
    ++pages;
    const std::string stem = e.Name.substr(0, e.Name.size() - 3);
    EXPECT_FALSE(animFrontMatter(animDocText(*src, e.Name))["id"].empty());
    // A missing Russian page reads as an empty id, which differs from the non-empty id expected
    // above.
    EXPECT_EQ(animFrontMatter(animDocText(*src, stem + ".ru.md"))["id"], animFrontMatter(animDocText(*src, e.Name))["id"]);
  }
  // A lower bound, so that an empty listing does not pass with nothing checked.
  EXPECT_GE(pages, 16);
}

// Each try scene loads strictly, its script compiles, and it plays the engine's built-in
// clips or controller.
struct AnimTryScene {
  World w;
  H node;

  // Expects stem.vnscene and stem.vns among the embedded files. The clips, the controller and the
  // script go in before Start, and name is the node the test then watches.
  void open(const std::string& stem, const std::string& name) {
    std::string scene, script;
    for (const auto& [path, bytes] : embedded()) {
      if (path == "res/docs/try/" + stem + ".vnscene") scene = bytes;
      if (path == "res/docs/try/" + stem + ".vns") script = bytes;
    }
    ASSERT_FALSE(scene.empty());
    ASSERT_FALSE(script.empty());
    ASSERT_NO_FATAL_FAILURE(w.Open(scene));
    for (uint64_t lo : {0xb10, 0xb11, 0xb12, 0xb13}) w.assets.ImportClip(asset::BuiltinID(lo), *asset::BuiltinAnimText(asset::BuiltinID(lo)));
    w.assets.ImportCtrl(asset::BuiltinID(0xb20), asset::platformerCtrlText());
    ASSERT_NO_FATAL_FAILURE(w.Link(script, "game/trydemo"));
    node = w.s->Find(w.s->Root(), name);
    // Gen is zero when Find has no node of that name.
    ASSERT_TRUE(node.Gen);
    ASSERT_NO_FATAL_FAILURE(w.Start());
  }
  core::ids::AssetID sprite() { return scene::Get<render2d::SpriteRenderer>(*w.s, node)->Sprite.ID; }
};

TEST(AnimationDocs, TryScenesPlayTheBuiltInClips) {
  {
    AnimTryScene t;
    ASSERT_NO_FATAL_FAILURE(t.open("AnimationPlayer", "Runner"));
    // Holds each sprite once, so its size counts the different frames shown and not how long each
    // stayed.
    std::set<core::ids::AssetID> seen;
    for (int i = 0; i < 40; ++i) {
      t.w.Frame();
      seen.insert(t.sprite());
    }
    EXPECT_GE(seen.size(), 4u);  // the flipbook runs at 10 frames a second
    EXPECT_GE(t.w.Field(t.node, "game.trydemo.Steps", "steps")->Int(), 2);
    EXPECT_TRUE(t.w.faults.empty());
  }
  {
    AnimTryScene t;
    ASSERT_NO_FATAL_FAILURE(t.open("Animator", "Hero"));
    for (int i = 0; i < 16; ++i) t.w.Frame();
    EXPECT_EQ(scene::Get<Animator>(*t.w.s, t.node)->State, "Idle");
    // State is read after 16 and after 48 frames, so the change from Idle to Run has to fall in
    // between.
    for (int i = 0; i < 32; ++i) t.w.Frame();
    EXPECT_EQ(scene::Get<Animator>(*t.w.s, t.node)->State, "Run");
    EXPECT_NE(t.sprite(), asset::BuiltinID(0xb00));
    EXPECT_TRUE(t.w.faults.empty());
  }
}

}  // namespace
}  // namespace vorn::modules::animation
