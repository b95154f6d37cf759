/*
 * Runs the preset service against a project on disk: the fixture opens one scene, and the tests
 * save presets from its nodes or write the files by hand, then compare the service's lists, the
 * scene's values and the error texts. SetUp has a fixed order, since the scene file must exist
 * before it is opened, and the service is built last on the editor that the base class set up.
 */
#include "vorn/editor/core/presets/presets.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "vorn/asset/importers/preset/preset.hpp"
#include "vorn/editor/core/prefabs/fixture_test.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace presets_test {

using namespace authoring_fixture;
namespace presets = vorn::editor::core::presets;
namespace schema = vorn::schema;
using ids::NodeID;

// Repeats one character 32 times, so N('5') is the node whose identifier is thirty-two fives. The
// parse result is dereferenced at once, so c must be a character that ParseNodeID accepts.
NodeID N(char c) { return *ids::ParseNodeID(std::string(32, c)); }

class Presets : public Project {
 protected:
  // Added in the constructor because gtest calls SetUp only afterwards, so the importer is in the
  // list before Project::SetUp runs.
  Presets() { moreImporters.push_back(vorn::asset::importers::preset::New()); }
  void SetUp() override {
    Project::SetUp();
    put("scenes/level.vnscene", std::string(edit_fixture::kScene));
    doc = open("scenes/level.vnscene");
    ASSERT_NE(doc, nullptr);
    store = std::make_unique<presets::Service>(ed);
  }
  const schema::TypeDescriptor& sprite() { return *doc->Scene()->Registry()->ByNativeType<stage::Sprite>(); }
  bool hasSprite(char c) { return doc->Scene()->GetByType(nodeOf(doc, N(c)), sprite().ID) != nullptr; }
  int64_t order(char c) {
    // A node without the property gives -1, which differs from the 3 and 7 the tests expect.
    auto v = doc->Props->Get(N(c), sprite().ID, sprite().Field("order")->ID);
    return v ? v->I : -1;
  }
  std::vector<std::string> names(std::string_view type) {
    std::vector<std::string> out;
    for (const auto& p : store->For(type)) out.push_back(p.Name + "=" + p.Path);
    return out;
  }

  document::SceneDocument* doc = nullptr;
  std::unique_ptr<presets::Service> store;
};

// The case: a component saved from a node and applied to three nodes, one of
// which lacks it, as one undo step; the files take unique names under assets/presets.
TEST_F(Presets, SavedFromANodeAndAppliedToThreeNodesAsOneStep) {
  // The blanks around the name are trimmed before the file name is made; the second save then
  // finds Heavy taken and gets the suffix 2.
  auto first = store->Save(doc, N('5'), "stage.Sprite", "  Heavy ");
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(*first, "assets/presets/Heavy.vnpreset");
  auto second = store->Save(doc, N('5'), "stage.Sprite", "Heavy");
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_EQ(*second, "assets/presets/Heavy 2.vnpreset");
  EXPECT_TRUE(has("assets/presets/Heavy 2.vnpreset"));
  EXPECT_EQ(names("stage.Sprite"), (std::vector<std::string>{"Heavy=assets/presets/Heavy.vnpreset",
                                                            "Heavy 2=assets/presets/Heavy 2.vnpreset"}));
  EXPECT_TRUE(names("stage.Mesh").empty());

  const int cursor = doc->History.Cursor();
  // Node 3 must start without a sprite, or the test would not show that Apply adds the component
  // where it is missing.
  ASSERT_FALSE(hasSprite('3'));
  const NodeID three[] = {N('1'), N('2'), N('3')};
  ASSERT_TRUE(store->Apply(doc, three, store->For("stage.Sprite")[0].ID));
  EXPECT_EQ(doc->History.Cursor(), cursor + 1);
  EXPECT_EQ(doc->History.Top().first, "Apply Preset Heavy");
  for (char c : {'1', '2', '3'}) EXPECT_EQ(order(c), 7) << c;
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(order('1'), 3);
  EXPECT_EQ(order('2'), 3);
  EXPECT_FALSE(hasSprite('3')) << "the added component goes with the one undo";
}

TEST_F(Presets, NamesThatAreNoFileNamesAreRefused) {
  // The expected message quotes the trimmed name, so three spaces are reported as an empty name.
  for (const char* name : {"", "   ", ".", "..", ".hidden", "a/b", "a\\b"}) {
    auto r = store->Save(doc, N('5'), "stage.Sprite", name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(edit_fixture::MsgOf(r.error()),
              "\"" + std::string(vorn::core::strs::TrimSpace(name)) + "\" is not a valid preset name");
  }
  // A refused name leaves nothing behind, not even the folder.
  EXPECT_FALSE(has("assets/presets"));
  // An encoder's refusal comes back as it is: the node has no mesh.
  EXPECT_FALSE(store->Save(doc, N('5'), "stage.Mesh", "Mesh"));
}

// Presets written by hand: a script preset is offered for its script only; a node with
// an empty script holder, and a file that does not parse, are not listed.
TEST_F(Presets, ScriptPresetsAndUnusableFiles) {
  const std::string node = "  node \"" + std::string(32, '9') + "\" name=\"preset\" {\n";
  put("assets/presets/Fast.vnpreset", "prefab version=1 {\n" + node +
                                          "    component \"engine.Script\" {\n      script \"stage.Mover\" {\n"
                                          "        speed=9\n      }\n    }\n  }\n}\n");
  put("assets/presets/Empty.vnpreset",
      "prefab version=1 {\n" + node + "    component \"engine.Script\" {}\n    component \"engine.Script\" {}\n  }\n}\n");
  EXPECT_EQ(names("stage.Mover"), std::vector<std::string>{"Fast=assets/presets/Fast.vnpreset"});
  EXPECT_TRUE(names("engine.Script").empty());
  ASSERT_EQ(store->List().size(), 1u);
  EXPECT_TRUE(store->List()[0].Script);
  // Only the last path part counts and a trailing slash is ignored; a name that is nothing but the
  // extension is kept whole, and an empty path gives a dot.
  EXPECT_EQ(presets::presetName("assets/presets/.vnpreset"), ".vnpreset");
  EXPECT_EQ(presets::presetName("a/b.vnpreset/"), "b");
  EXPECT_EQ(presets::presetName(""), ".");
}

TEST_F(Presets, ADeletedPresetIsNoLongerOfferedAndCannotBeRead) {
  auto path = store->Save(doc, N('5'), "stage.Sprite", "Gone");
  ASSERT_TRUE(path) << path.error().Text();
  // The identifier is taken while the preset is still listed, because after the deletion For no
  // longer returns it.
  const auto id = store->For("stage.Sprite").at(0).ID;
  std::filesystem::remove(root + "/" + *path);
  std::filesystem::remove(root + "/" + *path + ".meta");
  auto scanned = pipe->Scan();
  ASSERT_TRUE(scanned);
  (void)pipe->Import(scanned->Removed);
  EXPECT_TRUE(store->For("stage.Sprite").empty());
  const NodeID one[] = {N('1')};
  auto r = store->Apply(doc, one, id);
  ASSERT_FALSE(r);
  EXPECT_EQ(edit_fixture::MsgOf(r.error()), "the preset cannot be read");
  // An identifier that was once imported fails at reading, while one never seen is reported as not
  // imported.
  auto never = store->Apply(doc, one, *ids::ParseAssetID(std::string(32, 'e')));
  ASSERT_FALSE(never);
  EXPECT_EQ(edit_fixture::MsgOf(never.error()), "the preset is not imported");
}

}  // namespace presets_test
