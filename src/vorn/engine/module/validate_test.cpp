/*
 * Checks how module validators run over assets and scene components, and how the diagnostics they
 * return are completed and merged. One fixture loads two modules over an in-memory asset store;
 * the other registers component types and sets their hooks directly. The hooks log their calls in
 * a list the fixture owns and return fixed diagnostics, so a test reads the order of checks from
 * the log and the merging from the returned codes. Diagnostics holding only a code show what gets
 * filled in, and ones naming their own owner and subject show what is kept.
 */
#include <gtest/gtest.h>

#include "vorn/asset/builtin.hpp"
#include "vorn/engine/module/assetstore_test.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/engine/module/validate.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/register.hpp"

namespace checked {
namespace schema = vorn::schema;
// The namespace is part of the type's full name, so the scene tests expect "checked.Collider";
// renaming the namespace or the struct changes those strings.
struct Collider {
  float radius;
  static void vorn_fields(schema::FieldList<Collider>& f) { VORN_FIELD(radius); }
};
struct Light {
  float power;
  static void vorn_fields(schema::FieldList<Light>& f) { VORN_FIELD(power); }
};
struct Plain {
  int32_t v;
  static void vorn_fields(schema::FieldList<Plain>& f) { VORN_FIELD(v); }
};
struct Table {
  int32_t rows;
  static void vorn_fields(schema::FieldList<Table>& f) { VORN_FIELD(rows); }
};
}  // namespace checked

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace mod = vorn::engine::module;
namespace problems = vorn::engine::problems;
namespace scene = vorn::scene;
namespace schema = vorn::schema;
using mod::testing::aid;
using mod::testing::fake;
using problems::Diagnostic;

namespace {

// Only the code is set. Whatever a test later finds in the owner or the subject was therefore
// filled in by the code under test.
Diagnostic diag(std::string code) {
  Diagnostic d;
  d.Code = std::move(code);
  return d;
}

// A diagnostic that fills in its owner and every subject field the checks complete.
Diagnostic named(std::string code) {
  Diagnostic d = diag(std::move(code));
  // These values differ from the ones the checks would fill in, so an overwritten field shows up
  // as a changed value.
  d.Owner = "custom";
  d.Subject.Kind = 5;
  d.Subject.Node = ids::NodeID{9, 9};
  d.Subject.Field = "somewhere";
  d.Subject.Asset = aid(99);
  d.Subject.File = "elsewhere.txt";
  return d;
}

std::vector<std::string> codes(const std::vector<Diagnostic>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.Code);
  return out;
}

// ---- asset checks ------------------------------------------------------------------

TEST(ModuleValidate, AValidatorNeedsAKindAndAFunction) {
  auto r = mod::testing::newRegistry();
  auto game = fake("game");
  // The registration function itself returns success, so the errors can only come from the two bad
  // Validator calls.
  game->reg = [](mod::Registry& reg) {
    reg.Validator("", [](const mod::AssetCheck&) { return std::vector<Diagnostic>{}; });
    reg.Validator("anim", nullptr);
    return errs::Status{};
  };
  // Add still succeeds; the bad validators are reported by Build.
  ASSERT_TRUE(r->Add(game));
  auto m = r->Build();
  ASSERT_FALSE(m);
  // Two copies of the same message are expected: the empty kind and the null function are each
  // reported, and the first does not hide the second.
  EXPECT_EQ(mod::testing::msgs(m.error()), (std::vector<std::string>(2, "asset validator needs a kind and a function")));
  for (const auto& e : mod::testing::parts(m.error())) EXPECT_EQ(mod::testing::field(e, "module"), "game");
  EXPECT_TRUE(r->declared()->validators.empty());
}

// An asset store and a manifest whose validators record what they are given.
struct AssetFixture {
  std::shared_ptr<mod::testing::MemStore> store = std::make_shared<mod::testing::MemStore>();
  std::shared_ptr<mod::Manifest> m;
  std::vector<std::string> calls;
  std::vector<const mod::AssetCheck*> checks;
  std::vector<mod::AssetCheck> copies;

  AssetFixture() {
    // The preview artifact is listed before the "anim" one, so reading "A1" later proves that the
    // source is picked by the asset's kind and not by position.
    store->add(aid(1), "anim", "walk.anim", {{"preview", "P"}, {"anim", "A1"}});
    store->add(aid(2), "anim", "gone.anim", {{"anim", "A2"}}, /*missing=*/true);
    store->add(aid(3), "audio", "boom.wav", {{"audio", "W3"}});
    store->add(aid(4), "anim", "broken.anim", {{"anim", ""}});  // artifact unreadable
    store->add(aid(5), "data", "stats.vndata", {{"data", "D5"}});

    // Builds a validator that logs its call and returns a fixed list. The validator keeps a
    // pointer to the fixture, so the fixture must stay at its address for as long as the manifest
    // may run it.
    auto record = [this](std::string who, std::vector<Diagnostic> out) {
      return [this, who, out](const mod::AssetCheck& c) {
        calls.push_back(who + " " + c.Path);
        // The address is kept only to compare identity between validators; the contents are read
        // from the copy made on the next line, which stays valid after the call.
        checks.push_back(&c);
        copies.push_back(c);
        return out;
      };
    };
    auto game = fake("game");
    // The capture by value copies the record helper, which is a local of this constructor.
    game->reg = [=](mod::Registry& r) {
      r.Validator("anim", record("game", {diag("G1")}));
      return errs::Status{};
    };
    auto fx = fake("fx");
    fx->reg = [=](mod::Registry& r) {
      r.Validator("anim", record("fx", {named("F1")}));
      r.Validator("audio", record("fx-audio", {}));
      return errs::Status{};
    };
    // The order of this list, game before fx, is the registration order the tests expect in the
    // log.
    auto built = mod::Load(mod::testing::newTypes(), nullptr, {game, fx});
    // A fatal assertion cannot be used in a constructor, so a failed load is recorded here and the
    // manifest stays null.
    EXPECT_TRUE(built) << built.error().Text();
    if (built) m = *built;
  }
};

TEST(ModuleValidate, ValidatorsOfAKindShareOneCheckPerAsset) {
  AssetFixture f;
  auto reg = schema::NewRegistry();
  // The list passed in already holds "earlier"; it must come back first, with the new diagnostics
  // appended behind it.
  auto list = f.m->ValidateAssets(*reg, f.store, /*partial=*/true, {diag("earlier")});

  // Index order, then registration order; the missing asset and other kinds are left out.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"game walk.anim", "fx walk.anim", "fx-audio boom.wav",
                                               "game broken.anim", "fx broken.anim"}));
  // Calls 0 and 1 are game and fx on walk.anim, calls 3 and 4 the same pair on broken.anim. Equal
  // addresses mean both validators got the same check object.
  EXPECT_EQ(f.checks[0], f.checks[1]);
  EXPECT_EQ(f.checks[3], f.checks[4]);

  const mod::AssetCheck& walk = f.copies[0];
  EXPECT_EQ(walk.ID, aid(1));
  EXPECT_EQ(walk.Kind, "anim");
  EXPECT_EQ(std::string(walk.Source.begin(), walk.Source.end()), "A1");  // the asset's own kind
  EXPECT_EQ(walk.Schema, reg.get());
  EXPECT_TRUE(walk.Partial);
  EXPECT_EQ(walk.TypeChecks, &f.m->Hooks());  // data types' own checks reach the validators
  EXPECT_TRUE(f.copies[3].Source.empty());  // unreadable main artifact: still checked
  EXPECT_EQ(mod::testing::text(walk.Data->Data(aid(5))), "D5");

  // Built-in assets exist without an entry; a missing entry does not.
  EXPECT_TRUE(walk.Exists(ids::AssetID{vorn::asset::BuiltinHigh, 42}));
  EXPECT_TRUE(walk.Exists(aid(3)));
  EXPECT_FALSE(walk.Exists(aid(2)));
  EXPECT_FALSE(walk.Exists(aid(77)));

  // Two assets of kind "anim" are checked by two validators, giving G1, F1 twice; the audio
  // validator runs but returns nothing.
  ASSERT_EQ(codes(list), (std::vector<std::string>{"earlier", "G1", "F1", "G1", "F1"}));
  // Completed where the validator left things empty...
  EXPECT_EQ(list[1].Owner, "game");
  // Kind 3 is an asset subject; the validator left the kind at 0.
  EXPECT_EQ(list[1].Subject.Kind, 3);
  EXPECT_EQ(list[1].Subject.Asset, aid(1));
  EXPECT_EQ(list[1].Subject.File, "walk.anim");
  EXPECT_EQ(list[3].Subject.Asset, aid(4));
  EXPECT_EQ(list[3].Subject.File, "broken.anim");
  // ...and kept where it named them.
  EXPECT_EQ(list[2].Owner, "custom");
  EXPECT_EQ(list[2].Subject.Kind, 5);
  EXPECT_EQ(list[2].Subject.Asset, aid(99));
  EXPECT_EQ(list[2].Subject.File, "elsewhere.txt");
}

TEST(ModuleValidate, AssetChecksNeedValidatorsIndexAndArtifacts) {
  auto reg = schema::NewRegistry();
  {
    AssetFixture f;
    f.store->noIndex = true;
    EXPECT_EQ(codes(f.m->ValidateAssets(*reg, f.store, false, {diag("kept")})), std::vector<std::string>{"kept"});
    // The index is switched back on first, so that the missing artifacts alone must stop the
    // checks.
    f.store->noIndex = false;
    f.store->noFiles = true;
    EXPECT_EQ(codes(f.m->ValidateAssets(*reg, f.store, false, {diag("kept")})), std::vector<std::string>{"kept"});
    EXPECT_EQ(codes(f.m->ValidateAssets(*reg, nullptr, false, {diag("kept")})), std::vector<std::string>{"kept"});
    EXPECT_TRUE(f.calls.empty());
  }
  auto none = mod::Load(mod::testing::newTypes(), nullptr, {});
  ASSERT_TRUE(none);
  // A fresh fixture supplies a working store, so only the lack of validators can explain the empty
  // result.
  AssetFixture f;
  EXPECT_EQ(codes((*none)->ValidateAssets(*reg, f.store, false, {})), std::vector<std::string>{});
}

TEST(ModuleValidate, AssetProblemsFollowTheStore) {
  AssetFixture f;
  auto reg = schema::NewRegistry();
  problems::Source src = f.m->AssetProblems(reg, f.store);
  // The source is made before the store's revision changes, so reading 41 shows that it asks the
  // store at each call and keeps no early copy.
  f.store->rev = 41;
  EXPECT_EQ(src.Revision(), 41u);
  auto list = src.Append({});
  EXPECT_EQ(codes(list), (std::vector<std::string>{"G1", "F1", "G1", "F1"}));
  EXPECT_FALSE(f.copies[0].Partial);

  // The source does not keep the manifest it came from: a module holding the problems
  // service would otherwise keep its own manifest alive, and the manifest that module.
  std::weak_ptr<mod::Manifest> gone = f.m;
  // This drops the fixture's own reference. If the source held a strong one, the weak pointer
  // below would not expire.
  f.m.reset();
  EXPECT_TRUE(gone.expired());
  // With the manifest gone the source still answers, handing back the list it was given without
  // adding to it.
  EXPECT_EQ(codes(src.Append({diag("kept")})), std::vector<std::string>{"kept"});
}

// ---- component checks --------------------------------------------------------------

// A scene with two checked component types, one type with hooks but no check, and a data
// type carrying a check (never run over scenes).
struct SceneFixture {
  std::shared_ptr<scene::Types> types = mod::testing::newTypes();
  mod::Hooks hooks;
  std::vector<std::string> calls;
  // Member initialisers run in declaration order, so the type registry above exists by now and the
  // types are registered as collider, light, plain. Moving these lines changes the order of checks
  // that the tests expect.
  schema::TypeDescriptor* collider = comp<checked::Collider>("physics");
  schema::TypeDescriptor* light = comp<checked::Light>("render");
  schema::TypeDescriptor* plain = comp<checked::Plain>("game");
  schema::TypeDescriptor* table = nullptr;
  std::unique_ptr<scene::Scene> s;

  // Registers the component type, then sets the owner on its descriptor. A diagnostic without an
  // owner gets this one, such as "physics" for a collider.
  template <class T>
  schema::TypeDescriptor* comp(const char* owner) {
    EXPECT_TRUE(scene::RegisterComponent<T>(*types));
    schema::TypeDescriptor* d = types->Schema()->ByNativeType(schema::NativeOf<T>());
    d->Owner = owner;
    return d;
  }

  // Returns the stored hook itself, so a test can set it by assignment or clear it by assigning an
  // empty one.
  mod::validateHook& check(const schema::TypeDescriptor* d) { return hooks.Edit(types->IndexOf(d->ID)).Validate; }

  mod::validateHook hook(std::vector<Diagnostic> out) {
    return {[this, out](scene::Scene& sc, scene::NodeHandle n, const schema::TypeDescriptor& t, void* c) {
      // The component pointer handed to the hook must be the very one the scene returns for this
      // node and type.
      EXPECT_EQ(c, sc.GetByType(n, t.ID));
      calls.push_back(std::string(sc.Name(n)) + " " + t.FullName);
      return out;
    }};
  }

  SceneFixture() {
    // The hooks are set light first although the collider was registered first, so the expected
    // order cannot come from the order of these lines.
    check(light) = hook({diag("L")});
    check(collider) = hook({diag("C"), named("N")});
    // This gives the plain type an entry in the hooks without a Validate function, so having an
    // entry must not be enough to be checked.
    hooks.Edit(types->IndexOf(plain->ID)).OnChanged = mod::changedHook{[](mod::ChangeSet&) {}};
    auto t = schema::RegisterData<checked::Table>(*types->Schema());
    EXPECT_TRUE(t);
    table = *t;
    hooks.SetDataCheck(table->ID, mod::dataValidate{[this](void*) {
                         // Should a scene check ever run the data check, "table" would appear in
                         // the log and break the comparison there.
                         calls.push_back("table");
                         return std::vector<Diagnostic>{diag("T")};
                       }});
    s = scene::New(types);
  }

  scene::NodeHandle node(const char* name, std::vector<schema::TypeDescriptor*> comps,
                         scene::NodeHandle parent = {}) {
    scene::NodeHandle n = s->Create(parent, name);
    for (auto* t : comps) EXPECT_TRUE(s->AddByType(n, t->ID));
    return n;
  }
};

TEST(ModuleValidate, SceneChecksWalkNodesInPreOrderAndTypesInRegistrationOrder) {
  SceneFixture f;
  EXPECT_TRUE(f.s->AddByType(f.s->Root(), f.collider->ID));  // the root is never checked
  // The light is added before the collider, yet the collider is expected first in the log: the
  // order of adding components does not matter.
  scene::NodeHandle a = f.node("a", {f.light, f.collider, f.plain});
  f.node("b", {f.collider}, a);
  scene::NodeHandle doomed = f.node("doomed", {f.collider});
  f.node("c", {f.light});
  // The node is destroyed before the walk, so its collider must be missing from the log.
  f.s->Destroy(doomed);

  auto list = mod::ValidateScene(f.hooks, *f.s, {diag("earlier")});
  EXPECT_EQ(f.calls, (std::vector<std::string>{"a checked.Collider", "a checked.Light", "b checked.Collider",
                                               "c checked.Light"}));
  // Node a gives C, N from its collider and L from its light, b gives C, N, and c gives L, all
  // behind "earlier".
  ASSERT_EQ(codes(list), (std::vector<std::string>{"earlier", "C", "N", "L", "C", "N", "L"}));

  const Diagnostic& c = list[1];
  EXPECT_EQ(c.Owner, "physics");
  // Kind 2 is a component subject, where the field holds the type's full name.
  EXPECT_EQ(c.Subject.Kind, 2);
  EXPECT_EQ(c.Subject.Node, f.s->ID(a));
  EXPECT_EQ(c.Subject.Field, "checked.Collider");
  EXPECT_EQ(c.Subject.Scene, f.s.get());
  const Diagnostic& n = list[2];
  EXPECT_EQ(n.Owner, "custom");
  EXPECT_EQ(n.Subject.Kind, 5);
  EXPECT_EQ(n.Subject.Node, (ids::NodeID{9, 9}));
  EXPECT_EQ(n.Subject.Field, "somewhere");
  EXPECT_EQ(n.Subject.Scene, f.s.get());  // always this scene
  EXPECT_EQ(list[3].Owner, "render");
}

TEST(ModuleValidate, SceneChecksBringTransformsUpToDateOnlyWhenSomethingIsChecked) {
  auto dirty = [](scene::Scene& s, scene::NodeHandle n) { return (s.nodeFlags(n) & scene::flagWorldDirty) != 0; };

  SceneFixture unchecked;
  // With both checks cleared, only the plain type's change hook is left, which is nothing to
  // validate.
  unchecked.check(unchecked.light) = {};
  unchecked.check(unchecked.collider) = {};
  scene::NodeHandle n = unchecked.node("n", {unchecked.light, unchecked.plain});
  // A new node must start out dirty; otherwise the test below for a flag left untouched would
  // prove nothing.
  ASSERT_TRUE(dirty(*unchecked.s, n));
  auto list = mod::ValidateScene(unchecked.hooks, *unchecked.s, {diag("kept")});
  EXPECT_EQ(codes(list), std::vector<std::string>{"kept"});
  EXPECT_TRUE(dirty(*unchecked.s, n));

  SceneFixture f;
  // The node has no components at all. Its transform is still updated, because the hooks hold
  // checks for some types.
  scene::NodeHandle m = f.node("m", {});
  ASSERT_TRUE(dirty(*f.s, m));
  mod::ValidateScene(f.hooks, *f.s, {});
  EXPECT_FALSE(dirty(*f.s, m));
}

TEST(ModuleValidate, ValidateComponentChecksOneNodeAndType) {
  SceneFixture f;
  scene::NodeHandle a = f.node("a", {f.light, f.collider});
  scene::NodeHandle bare = f.node("bare", {});
  // The node also has a collider, but only the requested type is checked, so C and N must not
  // appear.
  EXPECT_EQ(codes(mod::ValidateComponent(f.hooks, *f.s, a, *f.light)), std::vector<std::string>{"L"});
  EXPECT_FALSE(f.s->nodeFlags(a) & scene::flagWorldDirty);
  // Neither call runs a hook: the first node lacks the component, and the plain type has no check.
  // The log below confirms it.
  EXPECT_TRUE(mod::ValidateComponent(f.hooks, *f.s, bare, *f.light).empty());
  EXPECT_TRUE(mod::ValidateComponent(f.hooks, *f.s, a, *f.plain).empty());
  EXPECT_EQ(f.calls, std::vector<std::string>{"a checked.Light"});

  auto list = mod::appendComponentDiagnostics(f.hooks, *f.s, a, *f.collider, {diag("first")});
  EXPECT_EQ(codes(list), (std::vector<std::string>{"first", "C", "N"}));
}

}  // namespace
