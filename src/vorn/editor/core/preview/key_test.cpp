/*
 * Checks the preview keys against a small project held in maps. KeyProject answers the KeyInputs
 * callbacks from those maps, so a test edits a map, asks for the key again and compares the two.
 * The remaining tests call CacheKey, CodeEntry, DocumentEpoch and FirstLines directly with
 * hand-made input.
 */
#include "vorn/editor/core/preview/key.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vorn::editor::core::preview {
namespace {


// A small project: a scene that uses a texture and a material, which uses the texture too.
struct KeyProject {
  std::map<AssetID, asset::Entry> entries;
  std::map<std::string, std::string> scriptDrafts;
  std::map<std::string, std::string, std::less<>> versions;
  bool renders = false, gpu = true;

  KeyProject() {
    add({1, 1}, "texture", "art/a.png", {});
    add({1, 2}, "material", "mat/m.mat", {AssetID{1, 1}});
    add({1, 3}, "scene", "main.scene", {AssetID{1, 2}, AssetID{1, 1}});
  }
  // Every entry gets the same artifact hash, so keys of different entries differ by identifier,
  // kind, source and dependencies. An identifier already present is overwritten, and the returned
  // reference points into the map.
  asset::Entry& add(AssetID id, std::string kind, std::string src, std::vector<AssetID> deps) {
    asset::Entry e;
    e.ID = id;
    e.Kind = kind;
    e.Source = src;
    e.Deps = std::move(deps);
    e.Artifacts.push_back(asset::Artifact{.Kind = kind, .Hash = "00112233aabbccdd"});
    return entries[id] = e;
  }
  // The callbacks capture this and read the maps when called, so the result must not outlive the
  // project. BuiltinSource, Stamp and the other draft functions stay empty and add nothing.
  KeyInputs inputs() {
    KeyInputs in;
    in.Entry = [this](const AssetID& id) -> std::optional<asset::Entry> {
      auto it = entries.find(id);
      if (it == entries.end()) return std::nullopt;
      return it->second;
    };
    in.Handler = [this](std::string_view kind) {
      // The map's transparent std::less<> lets a string_view be looked up without building a
      // string.
      auto it = versions.find(kind);
      return std::pair{it == versions.end() ? std::string() : it->second, renders};
    };
    in.GPU = gpu;
    in.Documents = true;
    in.ScriptDraft = [this](std::string_view p) -> std::optional<std::string> {
      auto it = scriptDrafts.find(std::string(p));
      if (it == scriptDrafts.end()) return std::nullopt;
      return it->second;
    };
    return in;
  }
  std::string key(AssetID id) {
    // Inputs are built anew for each key because GPU is copied by value; a reused set would miss a
    // changed gpu flag.
    auto k = CacheKey(entries.at(id), inputs());
    EXPECT_TRUE(k);
    return k.value_or("");
  }
};

TEST(PreviewKey, ChangesWithEverythingThePictureDependsOn) {
  const AssetID scene{1, 3};
  struct Case {
    const char* what;
    std::function<void(KeyProject&)> change;
  };
  // Each case changes one input; the key compared is the scene's, even where the texture or the
  // material is what changes.
  std::vector<Case> cases = {
      {"a transitive dependency's artifact", [](KeyProject& p) { p.entries[{1, 1}].Artifacts[0].Hash = "ff"; }},
      {"the importer error", [](KeyProject& p) { p.entries[{1, 3}].Error = "broken"; }},
      {"the handler version", [](KeyProject& p) { p.versions["scene"] = "2"; }},
      {"an unsaved .meta text", [](KeyProject& p) { p.scriptDrafts["main.scene.meta"] = "x"; }},
      {"an unsaved dependency source", [](KeyProject& p) { p.scriptDrafts["mat/m.mat"] = "y"; }},
      {"a dependency imported at last", [](KeyProject& p) { p.entries[{1, 3}].Deps.push_back({9, 9}); }},
      {"losing the GPU under a render handler",
       [](KeyProject& p) {
         p.renders = true;
         p.gpu = false;
       }},
  };
  for (const Case& c : cases) {
    // A fresh project per case keeps one change from hiding behind another.
    KeyProject p;
    std::string before = p.key(scene);
    EXPECT_EQ(before.size(), 64u);
    c.change(p);
    EXPECT_NE(p.key(scene), before) << c.what;
  }
  // Dependency order does not matter; a missing dependency changes the key again once imported.
  KeyProject p;
  std::string k = p.key(scene);
  std::swap(p.entries[scene].Deps[0], p.entries[scene].Deps[1]);
  EXPECT_EQ(p.key(scene), k);
  // No entry {9, 9} exists yet, so the walk writes only its identifier; adding it below brings in
  // its source and artifact hash.
  p.entries[scene].Deps.push_back({9, 9});
  std::string missing = p.key(scene);
  p.add({9, 9}, "texture", "art/new.png", {});
  EXPECT_NE(p.key(scene), missing);
  // A GPU that stays without a render handler leaves the key alone.
  KeyProject q;
  std::string withGPU = q.key(scene);
  q.gpu = false;
  EXPECT_EQ(q.key(scene), withGPU);
}

TEST(PreviewKey, MutualDependenciesAreHashedOnce) {
  KeyProject p;
  // This closes a loop through the scene, so the test ends only if the walk stops at entries it
  // has seen. The two keys still differ because each walk starts at another entry.
  p.entries[{1, 1}].Deps = {AssetID{1, 3}};  // the texture now uses the scene
  std::string a = p.key({1, 3});
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(p.key({1, 1}), a);
}

TEST(PreviewKey, NoKeyWithoutAnythingToHash) {
  asset::Entry e;
  e.ID = AssetID{4, 4};
  e.Kind = "texture";
  EXPECT_FALSE(CacheKey(e, {}));
  // An artifact of the right kind with an empty hash is not enough, as the entry has no source
  // either.
  e.Artifacts.push_back(asset::Artifact{.Kind = "texture"});  // not hashed yet
  EXPECT_FALSE(CacheKey(e, {}));
  // A script gets a key by its kind alone; the texture artifact no longer counts as primary.
  e.Kind = "script";
  EXPECT_TRUE(CacheKey(e, {}));
}

TEST(PreviewKey, CodeEntriesAndEpoch) {
  asset::Entry e;
  e.Kind = "editor.source";
  // The last path, "go", is shorter than the three characters of the suffix and has no dot.
  for (auto [src, code] : {std::pair{"native/a.GO", true}, {"native/a.go", true}, {"native/a.c", false}, {"go", false}}) {
    e.Source = src;
    EXPECT_EQ(CodeEntry(e), code) << src;
  }
  std::vector<std::pair<uint32_t, uint64_t>> docs = {{1, 5}, {2, 7}};
  uint64_t h = DocumentEpoch(docs);
  EXPECT_NE(h, 0u);
  docs[1].second = 8;
  EXPECT_NE(DocumentEpoch(docs), h);
  EXPECT_EQ(DocumentEpoch({}), 0u);
}

TEST(PreviewFirstLines, SkipsTheFileHeader) {
  std::string text =
      "package main\n"
      "\n"
      "import (\n"
      "\t\"fmt\"\n"
      ")\n"
      "import \"os\"\n"
      "// a comment\n"
      "func main() {\r\n"
      "\tfmt.Println(1)   \n"
      "}\n";
  // The carriage return, the trailing blanks and the empty piece after the final newline must all
  // be gone, and the tab becomes two spaces.
  EXPECT_EQ(FirstLines(text, 30), (std::vector<std::string>{"func main() {", "  fmt.Println(1)", "}"}));
  EXPECT_EQ(FirstLines(text, 1), (std::vector<std::string>{"func main() {"}));
}

}  // namespace
}  // namespace vorn::editor::core::preview
