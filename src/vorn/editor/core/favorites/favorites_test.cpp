/*
 * Tests favourites at three levels: the comparison and text format on plain values, the store
 * against files in a project fixture, and Describe and Open against a small set of editor
 * services. Short builders make one item of each kind, and two fakes stand in for the asset
 * pipeline and the navigation. The store tests load a second Store from the same root to prove
 * what reached the disk, rather than trusting the list in memory.
 */
#include "vorn/editor/core/favorites/favorites.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/state/userfiles.hpp"

namespace vorn::editor::core::favorites {
namespace {

namespace ids = vorn::core::ids;

ids::AssetID favAsset(uint64_t lo) { return ids::AssetID{0xa, lo}; }
// Repeats one hex digit 32 times, the length Decode demands of an id. The parse result is
// dereferenced unchecked, so c has to be a valid digit.
ids::NodeID favNode(char c) { return *ids::ParseNodeID(std::string(32, c)); }

// The builders write the kind as a plain number, which must agree with the Kind enum: 0 asset, 1
// node, 2 command.
Item asset(uint64_t lo, std::string label = "") { return Item{.Kind = 0, .Label = std::move(label), .Asset = favAsset(lo)}; }
Item node(std::string scene, char c, std::string label = "") {
  return Item{.Kind = 1, .Scene = std::move(scene), .Node = favNode(c), .Label = std::move(label)};
}
Item command(std::string id, std::string label = "") { return Item{.Kind = 2, .Label = std::move(label), .Command = std::move(id)}; }

// Knows two assets: one in a folder and one at the top level, for the two ways Describe splits a
// path. Any other id counts as missing.
class onePipeline final : public context::Pipeline {
 public:
  std::pair<ids::AssetID, bool> Lookup(std::string_view) override { return {{}, false}; }
  std::pair<std::string, bool> PathOf(ids::AssetID id) override {
    if (id == favAsset(1)) return {"textures/hero.png", true};
    if (id == favAsset(2)) return {"top.png", true};
    return {"", false};
  }
  std::pair<EntryInfo, bool> Entry(ids::AssetID) override { return {{}, false}; }
  uint64_t Revision() override { return 0; }
  std::pair<asset::SourceMeta, bool> MetaOf(ids::AssetID) override { return {{}, false}; }
};

// Keeps the requested locations instead of opening them, so a test can count and inspect them.
class recordingNav final : public services::Navigation {
 public:
  void Open(const context::Location& loc) override { opened.push_back(loc); }
  std::vector<context::Location> opened;
};

TEST(FavoritesItems, SameComparesOnlyTheTargetOfItsKind) {
  EXPECT_TRUE(Same(asset(1, "a"), asset(1, "b")));
  EXPECT_FALSE(Same(asset(1), asset(2)));
  EXPECT_FALSE(Same(node("scenes/a.vnscene", '1'), node("scenes/b.vnscene", '1')));
  // The label differs but the command id is equal, so this is still one favourite.
  EXPECT_TRUE(Same(command("file.save", "Save"), command("file.save", "Speichern")));
  EXPECT_FALSE(Same(command("x"), asset(1)));
}

TEST(FavoritesFile, RoundTripsAndDropsInvalidEntries) {
  const std::vector<Item> items = {asset(1, "hero"), node("scenes/a.vnscene", '3', "Gun"), command("file.save")};
  const std::string text = Encode(items);
  // An empty list still writes a complete file with its head and version.
  EXPECT_EQ(Encode({}), "favorites version=1 {}\n");
  EXPECT_NE(text.find("favorite kind=\"command\" label=\"\" command=\"file.save\" {}"), std::string::npos) << text;
  auto back = Decode(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_TRUE(Same((*back)[i], items[i]));
    EXPECT_EQ((*back)[i].Label, items[i].Label);
  }

  // Each entry but "kept" breaks one rule, in order: unknown kind, an id of 31 characters, a node
  // without a scene, a command without an id, a foreign head, and at the end a repeat of the kept
  // target.
  const std::string mixed = "favorites version=1 {\n"
                            "  favorite kind=\"scene\" label=\"x\" {}\n"
                            "  favorite kind=\"asset\" label=\"short\" asset=asset(\"" + std::string(31, 'a') + "\") {}\n"
                            "  favorite kind=\"node\" label=\"no scene\" node=node(\"" + std::string(32, '1') + "\") {}\n"
                            "  favorite kind=\"command\" label=\"\" {}\n"
                            "  other kind=\"command\" command=\"x\" {}\n"
                            "  favorite kind=\"asset\" label=\"kept\" asset=asset(\"" + std::string(32, 'b') + "\") {}\n"
                            "  favorite kind=\"asset\" label=\"again\" asset=asset(\"" + std::string(32, 'b') + "\") {}\n"
                            "}\n";
  back = Decode(mixed);
  ASSERT_TRUE(back);
  // A target written twice (a hand-edited file) is kept once, so one toggle removes it.
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].Label, "kept");

  // This text parses but has the wrong head, whereas the unclosed block further down already fails
  // in the parser.
  auto wrong = Decode("settings {\n}\n");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().Text().find("not a favorites file"), std::string::npos);
  EXPECT_FALSE(Decode("favorites {"));
}

class FavoritesStore : public docs_fixture::Project {};

// Follows one store through adding, removing and reloading, then covers an undecodable file and a
// store without a root.
TEST_F(FavoritesStore, TogglesSaveEveryChange) {
  Store s = Store::Load(root_.string());
  EXPECT_FALSE(s.Err());
  EXPECT_TRUE(s.Items().empty());
  auto [added, st] = s.ToggleItem(asset(1, "hero"));
  EXPECT_TRUE(added);
  ASSERT_TRUE(st);
  ASSERT_TRUE(s.Toggle(command("file.save")));
  EXPECT_TRUE(s.Holds(command("file.save", "other label")));
  // The label is left out here, yet the entry added as "hero" is found and removed.
  auto [removed, st2] = s.ToggleItem(asset(1));
  EXPECT_FALSE(removed);
  // Two additions and one removal make three saves, and each raises the revision by one.
  EXPECT_EQ(s.Revision(), 3u);
  EXPECT_TRUE(s.Remove(asset(9)));
  EXPECT_EQ(s.Revision(), 3u) << "removing what is not there saves nothing";

  Store again = Store::Load(root_.string());
  ASSERT_EQ(again.Items().size(), 1u);
  EXPECT_EQ(again.Items()[0].Command, "file.save");

  // Content that does not decode sets the error and leaves the list empty, but the store can still
  // be changed.
  put(".vorn/user/favorites.vntext", "not { a favorites file");
  Store broken = Store::Load(root_.string());
  EXPECT_TRUE(broken.Err());
  EXPECT_TRUE(broken.Items().empty());
  ASSERT_TRUE(broken.Toggle(asset(2)));
  EXPECT_FALSE(Store::Load(root_.string()).Err()) << "the first change overwrites the broken file";

  // With an empty root nothing is written, yet the revision still counts the change.
  Store memory = Store::Load("");
  ASSERT_TRUE(memory.Toggle(asset(1)));
  EXPECT_EQ(memory.Revision(), 1u);
  EXPECT_TRUE(memory.Has(asset(1)));
}

// One Env with all services serves the whole test; the counters show whether a command ran or the
// hierarchy was asked for.
TEST_F(FavoritesStore, DescribeAndOpenEachKind) {
  put("scenes/main.vnscene", std::string(edit_fixture::kScene));
  auto docs = make();
  selection::Service sel;
  onePipeline pipe;
  recordingNav nav;
  auto reg = command::Registry::New();
  int ran = 0;
  ASSERT_TRUE(reg->Register({.ID = "file.save", .Name = "Save", .Category = "File", .Run = [&]() -> vorn::core::errs::Status {
                               ++ran;
                               return {};
                             }}));
  // Registered but disabled, to tell a refused command apart from an unknown one.
  ASSERT_TRUE(reg->Register({.ID = "edit.off", .Name = "Off", .Category = "Edit", .Enabled = [] { return false; },
                             .Run = [&]() -> vorn::core::errs::Status {
                               ++ran;
                               return {};
                             }}));
  int shown = 0;
  const Env env{&pipe, docs.get(), &sel, reg.get(), &nav, [&] { ++shown; }};

  Description d = Describe(env, asset(1, "hero"));
  EXPECT_EQ(d.Title, "hero.png");
  EXPECT_EQ(d.Detail, "textures");
  EXPECT_TRUE(d.Exists);
  EXPECT_EQ(Describe(env, asset(2)).Detail, ".");
  d = Describe(env, asset(7, "gone"));
  EXPECT_EQ(d.Title, "gone");
  EXPECT_EQ(d.Detail, "missing asset");
  EXPECT_FALSE(d.Exists);
  // A default Env has no pipeline, so even an asset known above is described as missing.
  EXPECT_EQ(Describe(Env{}, asset(1, "hero")).Detail, "missing asset");
  d = Describe(env, command("file.save"));
  EXPECT_EQ(d.Title, "Save");
  EXPECT_TRUE(d.Detail.starts_with("File  "));
  EXPECT_EQ(Describe(env, command("no.such", "Gone")).Detail, "unknown action");

  ASSERT_TRUE(Open(env, asset(1)));
  ASSERT_EQ(nav.opened.size(), 1u);
  EXPECT_EQ(nav.opened[0].Path, "textures/hero.png");
  EXPECT_EQ(nav.opened[0].Offset, -1);
  auto e = Open(env, asset(7, "gone"));
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().Text().find("gone is no longer in the project"), std::string::npos);

  ASSERT_TRUE(Open(env, node("scenes/main.vnscene", '3', "Gun")));
  ASSERT_EQ(sel.Items().size(), 1u);
  EXPECT_EQ(sel.Items()[0].Node, favNode('3'));
  EXPECT_EQ(shown, 1);
  // The scene opens but holds no such node, unlike the last case below, where the scene itself
  // cannot be opened.
  e = Open(env, node("scenes/main.vnscene", '9', "Ghost"));
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().Text().find("Ghost is no longer in scenes/main.vnscene"), std::string::npos) << e.error().Text();
  EXPECT_FALSE(Open(env, node("scenes/none.vnscene", '3', "x")));

  ASSERT_TRUE(Open(env, command("file.save")));
  EXPECT_EQ(ran, 1);
  e = Open(env, command("edit.off"));
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().Text().find("this action is not available right now"), std::string::npos);
  EXPECT_EQ(ran, 1) << "a disabled command does not run";
}

}  // namespace
}  // namespace vorn::editor::core::favorites
