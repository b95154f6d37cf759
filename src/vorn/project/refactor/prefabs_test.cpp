/*
 * Runs prefab creation and prefab application against a throwaway copy of the small project and
 * judges them by text, node ids and files. A fixture ties the parts together: the project copy
 * supplies files and a pipeline, a resolver serves prefab bytes from it, and one library is shared
 * by scene loading, saving and the document that applies mutations. The tests take the saved scene
 * text or a file snapshot first, run an operation, then compare. Undo is an ordinary apply of the
 * inverse operations that a result carries.
 */
#include "vorn/project/refactor/prefabs.hpp"

#include <gtest/gtest.h>

#include "vorn/asset/resolver.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/project/refactor/small_test.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace prefabflow_test {

namespace refactor = vorn::project::refactor;
namespace mutate = vorn::scene::mutate;
namespace refs = vorn::project::refs;
namespace prefab = vorn::scene::prefab;
namespace sceneio = vorn::scene::sceneio;
namespace scene = vorn::scene;
namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;
using namespace smallproj;
using vorn::core::ids::NodeID;

struct TexRef {
  ids::AssetID ID;
  std::string_view AssetKind() const { return "texture"; }
  ids::AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(ids::AssetID id) { ID = id; }
};
struct NodeLink {
  NodeID ID;
  NodeID NodeRefID() const { return ID; }
  void SetNodeRefID(NodeID id) { ID = id; }
};
// The registered name and the member names form the property keys and file text that the tests
// spell out, such as engine.SpriteRenderer.tint and tint=#ff0000ff. Renaming a member here
// therefore also means changing those strings.
struct SpriteRenderer {
  TexRef texture;
  mathx::Color tint;
  static void vorn_fields(schema::FieldList<SpriteRenderer>& f) {
    VORN_FIELD(texture);
    VORN_FIELD(tint);
  }
};
// Gives the player a link to another node, so the create test can check what becomes of a
// reference that leads out of the new prefab.
struct Follow {
  NodeLink target;
  static void vorn_fields(schema::FieldList<Follow>& f) { VORN_FIELD(target); }
};

// reg has to stay declared before types, because types is built from it. The constructor registers
// both components and the unknown-component support before it freezes the registry. It uses EXPECT
// because the ASSERT macros return from the function, which does not compile in a constructor.
struct Types {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  Types() {
    EXPECT_TRUE(scene::RegisterComponent<SpriteRenderer>(*types, {schema::Name("engine.SpriteRenderer")}));
    EXPECT_TRUE(scene::RegisterComponent<Follow>(*types, {schema::Name("game.Follow")}));
    EXPECT_TRUE(sceneio::RegisterUnknown(*types));
    EXPECT_TRUE(reg->Freeze());
  }
};
// Built once on the first call and then shared by every fixture, so tests must not depend on
// changing the registered types.
const Types& sharedTypes() {
  static const Types t;
  return t;
}

// Prefab files served from the project through the pipeline double.
class ProjectAssets final : public vorn::asset::Resolver {
 public:
  // Keeps only a reference, so the pipeline must outlive this resolver.
  explicit ProjectAssets(const refactor::Pipeline& p) : pipe_(p) {}
  uint32_t Generation() const override { return 1; }
  bool Mesh(const ids::AssetID&, vorn::render::mesh::Mesh&) override { return false; }
  bool Texture(const ids::AssetID&, vorn::render::texture::Region&) override { return false; }
  // Looks the path up and reads the file again on every call, so a prefab written during a test is
  // served without any refresh. An unknown id and an unreadable file both give a null blob.
  vorn::asset::Blob Prefab(const ids::AssetID& id) override {
    auto path = pipe_.PathOf(id);
    if (!path) return nullptr;
    auto bytes = vorn::project::ReadFile(pipe_.Abs(*path));
    if (!bytes) return nullptr;
    return std::make_shared<const std::vector<uint8_t>>(bytes->begin(), bytes->end());
  }
  vorn::asset::Blob Scene(const ids::AssetID&) override { return nullptr; }
  // Drops the callback and returns an unsubscribe function that does nothing, so no reload is ever
  // announced through this resolver.
  std::function<void()> Subscribe(std::function<void(const vorn::asset::Reloaded&)>) override { return [] {}; }

 private:
  const refactor::Pipeline& pipe_;
};

// Dereferences the parse result unchecked, so it is only for well-formed literals.
NodeID node(std::string_view hex) { return *ids::ParseNodeID(hex); }
// These ids must match the ones stored in the main scene. The scene is loaded with KeepIDs, which
// is what lets the tests address its nodes by them.
const NodeID kPlayer = node("10000000000000000000000000000001");
const NodeID kCamera = node("10000000000000000000000000000002");
const NodeID kCrateA = node("10000000000000000000000000000003");
const NodeID kShadow = node("10000000000000000000000000000004");
const NodeID kLidA = node("10000000000000000000000000000005");
const NodeID kCrateB = node("10000000000000000000000000000006");
const NodeID kLidB = node("10000000000000000000000000000007");
const mathx::Color kRed{1, 0, 0, 1};

// The small project's main scene open as a document.
struct Studio {
  // Member order matters here: the resolver is built from the pipeline inside s, and destruction
  // runs in reverse, so the document goes before the scene, and the scene before the library and
  // the resolver.
  Small s;
  ProjectAssets assets{*s.pipe};
  std::unique_ptr<sceneio::Library> lib;
  std::unique_ptr<scene::Scene> sc;
  std::unique_ptr<mutate::Document> owned;
  mutate::Document* doc = nullptr;

  Studio() {
    auto built = refactor::PrefabLibrary(*sharedTypes().reg, *s.pipe, &assets);
    EXPECT_TRUE(built.Errors.empty());
    // The library must be in place before reload, which hands its raw pointer to both the loader
    // and the document.
    lib = std::move(built.Library);
    reload();
  }
  // A void function of its own so that ASSERT can be used. A failed load leaves only this
  // function, not the test that is running.
  void reload() {
    auto r = sceneio::Load(s.get("scenes/main.vnscene"), "scenes/main.vnscene", sharedTypes().types, &assets,
                           sceneio::LoadOptions{.KeepIDs = true}, lib.get());
    ASSERT_FALSE(r.Err) << r.Err.Text();
    sc = std::move(r.Scene);
    owned = mutate::Document::Wrap(*sc, "scenes/main.vnscene", false, mutate::Env{.Library = lib.get()});
    doc = owned.get();
  }
  // Serializes the scene in memory and leaves the scene file alone, so comparing two results shows
  // whether an operation changed the scene.
  std::string saved() { return sceneio::SaveWith(*sc, lib.get()); }
  // Makes the handle from the id on each call. Operations replace nodes but keep their ids, so
  // tests look nodes up again instead of holding on to handles.
  scene::NodeHandle h(NodeID id) { return sc->Handle(id); }
  const SpriteRenderer* sprite(NodeID id) { return scene::Get<SpriteRenderer>(*sc, h(id)); }
};

TEST(CreatePrefab, Refusals) {
  Studio st;
  const auto before = st.s.snapshot();
  struct Case {
    std::string address, path, want;
  };
  // The first three are refused for the node, the fourth for a destination that is taken, and the
  // last because the address resolves to nothing. Addresses are either a node path or # followed
  // by a node id.
  const Case cases[] = {
      {"Root", "prefabs/x.vnprefab", "editor.command: the scene root cannot become a prefab"},
      {"#" + kCrateA.String(), "prefabs/x.vnprefab", "editor.command: Crate is already a prefab instance, use Create Variant"},
      {"#" + kLidA.String(), "prefabs/x.vnprefab", "editor.command: Lid belongs to a prefab instance, unpack it first"},
      {"Player", "prefabs/crate.vnprefab", "vfs.bad_path: prefabs/crate.vnprefab already exists"},
      {"Nobody", "prefabs/x.vnprefab", "scene.dead_node: no node at this path node=Nobody"},
  };
  for (const auto& c : cases) {
    auto r = refactor::CreatePrefab(*st.s.pipe, *st.doc, *st.lib, c.address, c.path);
    ASSERT_FALSE(r) << c.address;
    EXPECT_EQ(r.error().Text(), c.want);
  }
  // Written, then found to be no asset: the file and its .meta go again.
  for (const char* path : {"other/player.vnprefab", "prefabs/player.txt"}) {
    // The first path has the prefab extension but lies outside the source folders, the second lies
    // inside prefabs but has an extension of no known kind.
    auto r = refactor::CreatePrefab(*st.s.pipe, *st.doc, *st.lib, "Player", path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().Msg(), std::string(path) + " has no importer or is outside assets, scenes, scripts and prefabs");
  }
  // An import that fails cleans up too.
  st.s.pipe->failImports = true;
  auto failed = refactor::CreatePrefab(*st.s.pipe, *st.doc, *st.lib, "Player", "prefabs/player.vnprefab");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "asset.load_failed: import failed");
  EXPECT_FALSE(st.s.pipe->Lookup("prefabs/player.vnprefab"));
  // Compared once after all the refusals above, so a prefab or .meta file left behind by any of
  // them shows up here.
  EXPECT_EQ(st.s.snapshot(), before);
  EXPECT_TRUE(st.sc->IsAlive(st.h(kPlayer)));
}

TEST(CreatePrefab, TheNodeBecomesAnInstanceThatKeepsItsIds) {
  Studio st;
  const std::string before = st.saved();
  auto r = refactor::CreatePrefab(*st.s.pipe, *st.doc, *st.lib, "#" + kPlayer.String(), "prefabs/player.vnprefab");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(st.s.pipe->PathOf(r->Prefab), "prefabs/player.vnprefab");
  EXPECT_EQ(st.s.pipe->Entry(r->Prefab)->Kind, "prefab");
  EXPECT_EQ(r->Result.Redo.Label, "Create Prefab");

  // The subtree kept its ids and is now an instance of the new prefab.
  ASSERT_TRUE(st.sc->IsAlive(st.h(kPlayer)));
  ASSERT_TRUE(st.sc->IsAlive(st.h(kShadow)));
  EXPECT_EQ(st.sc->Parent(st.h(kShadow)), st.h(kPlayer));
  // Fetched after the mutation, because the player was a plain node before it.
  const sceneio::PrefabInstance* pi = sceneio::InstanceOf(*st.sc, st.h(kPlayer));
  ASSERT_NE(pi, nullptr);
  EXPECT_TRUE(pi->Owner);
  EXPECT_EQ(pi->Prefab, r->Prefab);
  EXPECT_EQ(st.sprite(kShadow)->texture.ID, kCrate);
  // The camera is a sibling of the player and so outside the new prefab. The link must still lead
  // to the scene's camera after the node was replaced.
  EXPECT_EQ(scene::Get<Follow>(*st.sc, st.h(kPlayer))->target.ID, kCamera);
  // The new prefab file refers to the textures the subtree used.
  auto users = refs::Referrers(&st.s.proj, st.s.pipe.get(), kHero);
  bool listed = false;
  for (const auto& u : users) listed = listed || u.Path == "prefabs/player.vnprefab";
  EXPECT_TRUE(listed);
  const std::string after = st.saved();
  EXPECT_NE(after.find("prefab=asset(\"" + r->Prefab.String() + "\")"), std::string::npos);

  // Undo restores the plain subtree; the prefab file stays.
  auto undo = st.doc->Apply(r->Result.Inverse.Label, r->Result.Inverse.Ops);
  ASSERT_TRUE(undo) << undo.error().Text();
  EXPECT_EQ(st.saved(), before);
  EXPECT_TRUE(st.s.has("prefabs/player.vnprefab"));
}

TEST(ApplyPrefab, APropertyReachesThePrefabAndTheOtherInstance) {
  Studio st;
  const std::string before = st.saved();
  // Crate A overrides the tint with red (R 1, G 0) while crate B shows the prefab's white (G 1). R
  // is 1 in both colours, so the checks below watch G.
  ASSERT_EQ(st.sprite(kCrateA)->tint.R, 1);
  ASSERT_EQ(st.sprite(kCrateA)->tint.G, 0);
  ASSERT_EQ(st.sprite(kCrateB)->tint.G, 1);

  // The empty key makes the operation look up the node's key itself. The pair names the component
  // and its field, and the last value leaves the nearest option off.
  refactor::PrefabChange c{kCrateA, "", prefab::Level::Property, {"engine.SpriteRenderer", "tint"}, false};
  auto r = refactor::ApplyPrefab(*st.doc, *st.lib, *st.s.pipe, c);
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->Edits.size(), 1u);
  const refactor::Edit& e = r->Edits[0];
  EXPECT_EQ(e.Path, "prefabs/crate.vnprefab");
  EXPECT_EQ(e.ID, kCratePrefab);
  // Holds because applying writes no file: the project still has the old text, and the edit
  // carries both versions.
  EXPECT_EQ(e.Before, st.s.get("prefabs/crate.vnprefab"));
  EXPECT_NE(e.After.find("tint=#ff0000ff"), std::string::npos) << e.After;
  EXPECT_EQ(e.After.find("tint=#ffffffff"), std::string::npos);

  // The other instance shows the new value; the applied one lists the tint no more.
  EXPECT_EQ(st.sprite(kCrateB)->tint.G, 0);
  EXPECT_EQ(st.sprite(kCrateA)->tint.G, 0);
  const std::string after = st.saved();
  EXPECT_EQ(after.find("prop=\"engine.SpriteRenderer.tint\""), std::string::npos) << after;
  EXPECT_TRUE(st.sc->IsAlive(st.h(kLidA)));
  EXPECT_TRUE(st.sc->IsAlive(st.h(kLidB)));

  // Undo puts both instances back as they were saved before the apply; the prefab file is
  // not part of the step, so the library is given the old prefab back first.
  EXPECT_NE(r->Result.Inverse.Ops.back().Fragment.find("engine.SpriteRenderer.tint"), std::string::npos);
  auto old = sceneio::ParsePrefab(e.Before, "crate", *sharedTypes().reg);
  ASSERT_TRUE(old);
  // Crate B's saved block holds no tint, so its white can only come from the model in the library.
  st.lib->Set(kCratePrefab, std::make_shared<const prefab::Node>(std::move(*old)));
  auto undo = st.doc->Apply(r->Result.Inverse.Label, r->Result.Inverse.Ops);
  ASSERT_TRUE(undo) << undo.error().Text();
  EXPECT_EQ(st.saved(), before);
}

TEST(ApplyPrefab, WrittenWithTheSceneTheProjectReadsBackTheSame) {
  Studio st;
  refactor::PrefabChange c{kCrateA, "", prefab::Level::Property, {"engine.SpriteRenderer", "tint"}, false};
  auto r = refactor::ApplyPrefab(*st.doc, *st.lib, *st.s.pipe, c);
  ASSERT_TRUE(r) << r.error().Text();
  std::vector<refactor::Edit> all = r->Edits;
  // The apply returns edits for prefab files only, so the scene's new text is added by hand.
  // Without it the scene file would still list the override.
  all.push_back(refactor::Edit{kMain, "scenes/main.vnscene", st.s.get("scenes/main.vnscene"), st.saved()});
  ASSERT_TRUE(refactor::WriteAll(st.s.abs(), all));
  auto written = refactor::Reimport(*st.s.pipe, {"prefabs/crate.vnprefab", "scenes/main.vnscene"});
  EXPECT_FALSE(written.Err);
  // Every document that refers to the prefab: the main scene, with both instances red.
  auto users = refs::Referrers(&st.s.proj, st.s.pipe.get(), kCratePrefab);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].Path, "scenes/main.vnscene");
  // A second library parsed from the written files, so the check does not lean on the changed
  // model that st.lib holds in memory.
  auto fresh = refactor::PrefabLibrary(*sharedTypes().reg, *st.s.pipe, &st.assets);
  auto loaded = sceneio::Load(st.s.get("scenes/main.vnscene"), "main", sharedTypes().types, &st.assets,
                              sceneio::LoadOptions{.KeepIDs = true}, fresh.Library.get());
  ASSERT_FALSE(loaded.Err);
  for (NodeID id : {kCrateA, kCrateB})
    EXPECT_EQ(scene::Get<SpriteRenderer>(*loaded.Scene, loaded.Scene->Handle(id))->tint.G, 0) << id.String();
  // The scene read back from disk must save to the same text as the one still open, which ties the
  // written files to the state in memory.
  EXPECT_EQ(sceneio::SaveWith(*loaded.Scene, fresh.Library.get()), st.saved());
}

TEST(ApplyPrefab, AnAddedChildJoinsThePrefabWithItsId) {
  Studio st;
  const NodeID extra = node("e0000000000000000000000000000001");
  // Created directly in the scene and not through the document, so it counts as a node added to
  // crate B's instance and is something the Node level can apply.
  scene::NodeHandle x = st.sc->CreateWithID(st.h(kCrateB), "Extra", extra);
  st.sc->Flush();
  ASSERT_TRUE(st.sc->IsAlive(x));
  refactor::PrefabChange c{extra, "", prefab::Level::Node, {}, false};
  auto r = refactor::ApplyPrefab(*st.doc, *st.lib, *st.s.pipe, c);
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->Edits.size(), 1u);
  EXPECT_NE(r->Edits[0].After.find("name=\"Extra\""), std::string::npos) << r->Edits[0].After;
  // Both instances now have the child; the applied one keeps the scene id.
  ASSERT_TRUE(st.sc->IsAlive(st.h(extra)));
  EXPECT_EQ(st.sc->Parent(st.h(extra)), st.h(kCrateB));
  // Two children: the lid crate A had before and the new one, which reaches it through the prefab.
  EXPECT_EQ(st.sc->ChildCount(st.h(kCrateA)), 2);
  const std::string after = st.saved();
  // The child now comes from the prefab, so no add block may remain in the saved scene.
  EXPECT_EQ(after.find("add \""), std::string::npos) << after;
}

TEST(ApplyPrefab, RefusalsChangeNothing) {
  Studio st;
  const std::string before = st.saved();
  struct Case {
    refactor::PrefabChange c;
    std::string want;
  };
  // In order: crate B has no tint override to apply, the Orphan level is refused outright, the
  // player is a plain node, and the last id is not in the scene.
  const Case cases[] = {
      {{kCrateB, "", prefab::Level::Property, {"engine.SpriteRenderer", "tint"}, false}, "nothing matches"},
      {{kCrateA, "", prefab::Level::Orphan, {}, false}, "editor.command: unused overrides cannot be applied"},
      {{kPlayer, "", prefab::Level::All, {}, false}, "editor.command: Player is not part of a prefab instance"},
      {{node("00000000000000000000000000000abc"), "", prefab::Level::All, {}, false},
       "scene.dead_node: node is not in the scene"},
  };
  for (const auto& c : cases) {
    auto r = refactor::ApplyPrefab(*st.doc, *st.lib, *st.s.pipe, c.c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.want);
  }
  // Runs the first case again to check that callers can recognise this outcome by comparing
  // errors, not just by its text.
  auto none = refactor::ApplyPrefab(*st.doc, *st.lib, *st.s.pipe, cases[0].c);
  EXPECT_TRUE(none.error() == mutate::ErrNothingMatches());
  EXPECT_EQ(st.saved(), before);
}

TEST(Mutation, AFailingOperationUndoesTheOnesBefore) {
  Studio st;
  const std::string before = st.saved();
  const std::string fragment = "prefab version=1 {\n  node \"" + kCamera.String() + "\" name=\"Renamed\" {}\n}\n";
  // The first operation is valid and renames the camera, the second has a fragment with an
  // unclosed brace. The failure therefore comes after a change that has to be rolled back.
  std::vector<mutate::Op> two{mutate::Replace("#" + kCamera.String(), fragment), mutate::Replace("Player", "prefab {")};
  auto r = st.doc->Apply("Two", two);
  ASSERT_FALSE(r);
  auto* op = r.error().As<mutate::OpError>();
  ASSERT_NE(op, nullptr);
  // Index counts from zero, so 1 is the second operation. The message text counts from one, which
  // is why the single operation below is reported as operation 1.
  EXPECT_EQ(op->Index, 1);
  EXPECT_EQ(st.saved(), before);
  std::vector<mutate::Op> atRoot{mutate::Replace("/", fragment)};
  auto root = st.doc->Apply("Root", atRoot);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().Text(), "operation 1 (replace): scene.bad_reparent: the root node cannot be replaced");
  // A replace keeps the child position.
  std::vector<mutate::Op> one{mutate::Replace("Camera", fragment)};
  // The path Camera still resolves because the failed apply above took its rename back.
  auto ok = st.doc->Apply("One", one);
  ASSERT_TRUE(ok);
  EXPECT_EQ(st.sc->Name(st.sc->NextSibling(st.h(kPlayer))), "Renamed");
}

}  // namespace prefabflow_test
