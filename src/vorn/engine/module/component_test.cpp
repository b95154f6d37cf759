/*
 * Drives the component builder through real module declarations and checks what ends up in the
 * type descriptor, the hook table, the template list and the registry's recorded errors. Most
 * tests declare inside the callback given to buildWith, which stands for a module's registration,
 * and look at the results once the build has returned. The later tests go further: they run the
 * stored hooks and template setups on a live scene, and they use builders kept past the build to
 * see how a frozen schema refuses changes.
 */
#include "vorn/engine/module/component.hpp"

#include <gtest/gtest.h>

#include "vorn/engine/module/builder_test.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/register.hpp"

namespace errs = vorn::core::errs;
namespace mathx = vorn::core::mathx;
namespace mod = vorn::engine::module;
namespace problems = vorn::engine::problems;
namespace scene = vorn::scene;
namespace schema = vorn::schema;
using mod::testing::buildWith;
using mod::testing::field;
using mod::testing::recorded;

namespace {

TEST(ComponentBuilder, DescribesTheTypeAndBooksItToTheModule) {
  auto r = mod::testing::newRegistry();
  struct bodyInspector : mod::Inspector {};
  // Two separate instances, so that comparing pointers tells which of the two Inspector calls won.
  auto replaced = std::make_shared<const bodyInspector>();
  auto inspector = std::make_shared<const bodyInspector>();
  schema::TypeDescriptor* d = nullptr;
  auto built = buildWith(
      *r, "engine.physics",
      [&](mod::Registry& reg) {
        ASSERT_TRUE(mod::Struct<game::Circle>(reg));  // a struct is not booked as a component
        // Body names game.Mover and game.Box before either is declared, and the build still
        // succeeds, so such names need not exist yet when the call is made.
        auto b = mod::Component<game::Body>(reg, schema::Doc("A rigid body"));
        // Several calls are repeated or empty to show how they combine. Inspector and Default take
        // the last value, the empty Requires and RequiresOneOf add nothing, and the empty Icon
        // raises no error.
        b.NodeIcon(3)
            .Inspector(replaced)
            .Inspector(inspector)
            .Requires("game.Mover", "game.Mover")
            .Requires()
            .RequiresOneOf()
            .RequiresOneOf("game.Box", "game.Mover")
            .Suggests("game.Box")
            .Conflicts("game.Mover")
            .SearchAliases("rigid", "physics")
            .SceneUnique()
            .Default([] { return game::Body{1}; })
            .Default([] { return game::Body{2.5f}; })
            .Icon("")
            .Display("Rigid Body")
            .Category("Physics");
        EXPECT_FALSE(b.Err());
        d = b.Descriptor();
        (void)mod::Component<game::Mover>(reg);
        (void)mod::Component<game::Box>(reg);
      },
      true);
  ASSERT_TRUE(built) << built.error().Text();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Doc, "A rigid body");
  EXPECT_EQ(d->Owner, "engine.physics");
  EXPECT_TRUE(d->Builtin);
  EXPECT_EQ(d->NodeIcon, 3);
  ASSERT_NE(mod::testing::hooksOf(*r, *d), nullptr);
  EXPECT_EQ(mod::testing::hooksOf(*r, *d)->Inspector, inspector);
  // A name given twice is kept twice; the list is not reduced to distinct names.
  EXPECT_EQ(d->Requires, (std::vector<std::string>{"game.Mover", "game.Mover"}));
  // One group, not two: the RequiresOneOf call without names left no empty group behind, which no
  // node could ever satisfy.
  EXPECT_EQ(d->RequiresAny, (std::vector<std::vector<std::string>>{{"game.Box", "game.Mover"}}));
  EXPECT_EQ(d->Suggests, (std::vector<std::string>{"game.Box"}));
  EXPECT_EQ(d->Conflicts, (std::vector<std::string>{"game.Mover"}));
  EXPECT_EQ(d->SearchAliases, (std::vector<std::string>{"rigid", "physics"}));
  EXPECT_TRUE(d->SceneUnique);
  EXPECT_EQ(d->DisplayName, "Rigid Body");
  EXPECT_EQ(d->Category, "Physics");
  ASSERT_TRUE(d->Default);
  auto first = d->Default(), second = d->Default();
  EXPECT_EQ(static_cast<game::Body*>(first.get())->mass, 2.5f);
  // The default is a factory: each call makes a new object, so changing one component cannot alter
  // another.
  EXPECT_NE(first.get(), second.get());
  // Body, Mover and Box in the order they were declared; the Circle struct is not among them.
  ASSERT_EQ(r->Components().size(), 3u);
  EXPECT_EQ(r->Components()[0], d);
  EXPECT_EQ(r->Components()[1]->FullName, "game.Mover");
}

TEST(ComponentBuilder, OutsideAModuleTheOwnerIsEmpty) {
  auto r = mod::testing::newRegistry();
  auto b = mod::Component<game::Body>(*r);
  // Zero is refused, which produces an error whose module field can be checked below.
  b.NodeIcon(0);
  ASSERT_NE(b.Descriptor(), nullptr);
  EXPECT_EQ(b.Descriptor()->Owner, "");
  EXPECT_FALSE(b.Descriptor()->Builtin);
  EXPECT_EQ(field(b.Err(), "module"), "");
  EXPECT_EQ(r->errors().size(), 1u);
}

// A refused call does not end the chain: the calls after it still run and record their own errors.
// A null function does not count as a declaration, so the first OnAdd after the null one is
// accepted and the next is refused as a second.
TEST(ComponentBuilder, RefusalsAreRecordedInOrderAndTheFirstIsKept) {
  auto r = mod::testing::newRegistry();
  schema::TypeDescriptor* d = nullptr;
  errs::Error first;
  int validates = 0;
  auto check = [&](const mod::ValidateContext&, game::Body*) {
    ++validates;
    return std::vector<problems::Diagnostic>{};
  };
  auto add = [](const mod::AddContext&, game::Body*) {};
  auto built = buildWith(*r, "game", [&](mod::Registry& reg) {
    auto b = mod::Component<game::Body>(reg);
    // The accepted Validate comes first here, so neither the null nor the second function may
    // replace it. For the other three hooks the null comes first.
    b.Validate(check)
        .Validate(nullptr)
        .Validate([&](const mod::ValidateContext&, game::Body*) { return std::vector<problems::Diagnostic>{}; })
        .OnAdd(nullptr)
        .OnAdd(add)
        .OnAdd(add)
        .OnRemoving(nullptr)
        .OnRemoving(add)
        .OnRemoving(add)
        .OnChanged(nullptr)
        .OnChanged([](mod::ChangeSet&) {})
        .OnChanged([](mod::ChangeSet&) {})
        .NodeIcon(0)
        .NodeIcon(-2)
        .Inspector(nullptr)
        .Default(nullptr)
        .Template("Body")
        .Template("Other");
    d = b.Descriptor();
    first = b.Err();
  });
  ASSERT_FALSE(built);
  // The list is in call order, with one entry for each refused call.
  EXPECT_EQ(recorded(*r), (std::vector<std::string>{
                              "engine.module: component game.Body has a nil Validate module=game",
                              "engine.module: component game.Body declares Validate twice module=game",
                              "engine.module: component game.Body has a nil OnAdd module=game",
                              "engine.module: component game.Body declares OnAdd twice module=game",
                              "engine.module: component game.Body has a nil OnRemoving module=game",
                              "engine.module: component game.Body declares OnRemoving twice module=game",
                              "engine.module: component game.Body has a nil OnChanged module=game",
                              "engine.module: component game.Body declares OnChanged twice module=game",
                              "engine.module: component game.Body has node icon priority 0, it must be positive "
                              "module=game",
                              "engine.module: component game.Body has node icon priority -2, it must be positive "
                              "module=game",
                              "engine.module: component game.Body has a nil inspector module=game",
                              "engine.module: component game.Body has a nil default module=game",
                              "engine.module: component game.Body declares its template twice module=game",
                          }));
  // The builder keeps its first error, here the null Validate, while the registry collects them
  // all.
  EXPECT_EQ(first, r->errors().front());
  ASSERT_NE(d, nullptr);
  // The refused calls changed nothing: the first hook stays.
  EXPECT_EQ(d->NodeIcon, 0);
  const mod::ComponentHooks* hs = mod::testing::hooksOf(*r, *d);
  ASSERT_NE(hs, nullptr);
  EXPECT_FALSE(hs->Inspector);
  EXPECT_FALSE(d->Default);
  ASSERT_TRUE(d->Template);
  EXPECT_EQ(d->Template->Name, "Body");
  ASSERT_TRUE(hs->Validate.fn);
  auto types = r->Types();
  auto s = scene::New(types);
  // Running the stored hook shows which function survived: the counter is raised by the first one
  // but not by the lambda refused later. The component pointer may be null because that function
  // never looks at it.
  hs->Validate.fn(*s, s->Root(), *d, nullptr);
  EXPECT_EQ(validates, 1);
}

// Once the type itself could not be registered, later calls do nothing and report nothing. The
// null Validate and the zero priority would otherwise each add an error, yet the registry ends up
// with just one.
TEST(ComponentBuilder, AFailedRegistrationLeavesASilentBuilder) {
  auto r = mod::testing::newRegistry();
  auto built = buildWith(*r, "game", [&](mod::Registry& reg) {
    auto b = mod::Component<game::Twice>(reg);
    b.Validate(nullptr).NodeIcon(0).Requires("x").Template();
    auto sig = b.Signal0("Hit", "");
    // The signal handle is still returned, but with index -1.
    EXPECT_EQ(sig.Index(), -1);
    EXPECT_EQ(b.Descriptor(), nullptr);
    ASSERT_TRUE(b.Err());
    EXPECT_EQ(b.Err().Msg(), "component game.Twice registration failed");
    // The schema's own error stays reachable as the cause beneath the builder's message.
    EXPECT_EQ(b.Err().Unwrap().Code(), "schema.duplicate");
  });
  ASSERT_FALSE(built);
  ASSERT_EQ(r->errors().size(), 1u);
  EXPECT_EQ(field(r->errors()[0], "module"), "game");
  EXPECT_TRUE(r->Components().empty());
  EXPECT_TRUE(r->declared()->templates.empty());
}

TEST(ComponentBuilder, HooksReachTheTypedFunctions) {
  auto r = mod::testing::newRegistry();
  std::vector<std::string> calls;
  auto built = buildWith(*r, "game", [&](mod::Registry& reg) {
    mod::Component<game::Body>(reg)
        .Validate([&](const mod::ValidateContext& c, game::Body* b) {
          calls.push_back("validate " + c.Type->FullName + " " + std::to_string(int(b->mass)));
          problems::Diagnostic dg;
          dg.Code = "BODY1";
          return std::vector<problems::Diagnostic>{dg};
        })
        .OnAdd([&](const mod::AddContext& c, game::Body* b) {
          // The change must land in the scene's own component: mass starts at 4, and the validate
          // call further down reports 5.
          b->mass += 1;
          calls.push_back(std::string("add") + (c.VisualRect().Ok ? " measured" : ""));
        })
        .OnRemoving([&](const mod::AddContext&, game::Body*) { calls.push_back("removing"); })
        .OnChanged([&](mod::ChangeSet&) { calls.push_back("changed"); });
  });
  ASSERT_TRUE(built) << built.error().Text();
  const schema::TypeDescriptor& d = *r->Components()[0];
  auto s = scene::New(r->Types());
  auto n = s->Create(s->Root(), "n");
  scene::Add<game::Body>(*s, n)->mass = 4;

  // Gives OnAdd a successful measurement, which is what puts " measured" into its entry.
  mod::VisualFn visual = [] { return mathx::Checked<mathx::Rect>{{0, 0, 2, 3}, true}; };
  EXPECT_TRUE(mod::RunOnAdd(r->Hooks(), s.get(), n, visual, d));
  // No measuring function is passed; the removing hook above does not ask for one.
  EXPECT_TRUE(mod::RunOnRemoving(r->Hooks(), s.get(), n, nullptr, d));
  const mod::ComponentHooks* hs = mod::testing::hooksOf(*r, d);
  ASSERT_NE(hs, nullptr);
  // Validate is called straight from the hook table with the component's untyped pointer, and the
  // builder's wrapper turns it back into a Body before the typed function sees it.
  auto diags = hs->Validate.fn(*s, n, d, s->GetByType(n, d.ID));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].Code, "BODY1");
  EXPECT_TRUE(hs->OnChanged.fn);
  // There is no "changed" entry, because OnChanged is only checked for being set and is not run
  // here.
  EXPECT_EQ(calls, (std::vector<std::string>{"add measured", "removing", "validate game.Body 5"}));
}

TEST(ComponentBuilder, TheFrozenGateKeepsItsErrorInTheBuilder) {
  auto r = mod::testing::newRegistry();
  // The builders are kept outside the callback so that they can be used after the build has ended.
  std::optional<mod::ComponentBuilder<game::Body>> body;
  std::optional<mod::ComponentBuilder<game::Box>> box;
  auto built = buildWith(*r, "game", [&](mod::Registry& reg) {
    body.emplace(mod::Component<game::Body>(reg));
    box.emplace(mod::Component<game::Box>(reg));
    // Gives this builder an error before the freeze, while the Body builder has none. The two
    // cases are compared below.
    box->NodeIcon(0);
  });
  ASSERT_FALSE(built);
  ASSERT_TRUE(r->Schema().Freeze());
  size_t before = r->errors().size();

  // The zero priority would normally be refused for its value. The error is about the frozen
  // schema instead, so that check comes before the argument is looked at.
  body->NodeIcon(0).Display("late");
  ASSERT_TRUE(body->Err());
  // The module field is empty because no module is registering any more.
  EXPECT_EQ(body->Err().Text(),
            "engine.registry.frozen: component game.Body is changed after the schema was frozen module=");
  errs::Error frozen = body->Err();
  body->Category("later").Validate(nullptr);
  // Further late calls leave the first frozen error in place.
  EXPECT_EQ(body->Err(), frozen);
  EXPECT_EQ(body->Descriptor()->DisplayName, "");

  // A builder that already failed gets no frozen error.
  errs::Error boxErr = box->Err();
  box->Display("late");
  EXPECT_EQ(box->Err(), boxErr);
  // Late changes are reported through the builder alone; the registry's list does not grow.
  EXPECT_EQ(r->errors().size(), before);
}

// Builds a module with four components, lets the test configure Body, and keeps Body's finished
// template setup together with a scene to run it on. Call declare first: until then the scene, the
// descriptor and the setup are empty.
struct setupScene {
  std::unique_ptr<mod::Registry> r = mod::testing::newRegistry();
  std::unique_ptr<scene::Scene> s;
  schema::TypeDescriptor* body = nullptr;
  mod::TemplateSetup setup;

  void declare(const std::function<void(mod::ComponentBuilder<game::Body>&)>& fn) {
    auto built = buildWith(*r, "game", [&](mod::Registry& reg) {
      (void)mod::Component<game::Mover>(reg);
      // A default with a recognisable radius, so a test can tell that a component added by the
      // setup was made from it.
      mod::Component<game::Circle>(reg).Default([] { return game::Circle{0.5f}; });
      (void)mod::Component<game::Box>(reg);
      auto b = mod::Component<game::Body>(reg);
      fn(b);
      body = b.Descriptor();
    });
    ASSERT_TRUE(built) << built.error().Text();
    ASSERT_TRUE(body->Template);
    // The setup is fetched from the registry after the build, because the descriptor's own
    // template is checked separately for its name and identifier.
    const mod::TemplateDesc* t = mod::testing::templateOf(*r, body);
    ASSERT_NE(t, nullptr);
    setup = t->Setup;
    s = scene::New(r->Types());
  }
  // The name has to belong to a type registered in r, since its type ID is read from the lookup
  // result.
  bool has(scene::NodeHandle n, const char* name) const {
    return s->GetByType(n, r->Schema().ByName(name)->ID) != nullptr;
  }
};

// Without a name the template takes the type's short name, Body for game.Body, and the build makes
// the identifier game.body from it. With schema::Name the given name, Crate, is used instead.
TEST(ComponentTemplate, NamedAfterTheTypeAndBookedWithTheModule) {
  setupScene f;
  f.declare([](auto& b) { b.Template(); });
  EXPECT_EQ(f.body->Template->Name, "Body");
  ASSERT_EQ(f.r->declared()->templates.size(), 1u);
  const auto& ot = f.r->declared()->templates[0];
  EXPECT_EQ(ot.comp, f.body);
  EXPECT_EQ(ot.t.Owner, "game");
  // The build derived the identifier and kept the type's own copy in step.
  EXPECT_EQ(ot.t.ID, "game.body");
  EXPECT_EQ(f.body->Template->ID, "game.body");

  auto r = mod::testing::newRegistry();
  auto built = buildWith(*r, "game", [&](mod::Registry& reg) {
    auto b = mod::Component<game::Box>(reg, schema::Name("Crate"), schema::Space(schema::SpaceKind::TwoD));
    b.Template();
    // Checked while the module is still registering: the template's name and space are filled in
    // by the Template call itself, not by the later build.
    EXPECT_EQ(b.Descriptor()->Template->Name, "Crate");
    EXPECT_EQ(b.Descriptor()->Template->Space, schema::SpaceKind::TwoD);
  });
  ASSERT_TRUE(built) << built.error().Text();
}

TEST(ComponentTemplate, SetupAddsRequiredComponentsThenItsOwnThenCallsTheModule) {
  setupScene f;
  std::vector<std::string> seen;
  f.declare([&](auto& b) {
    b.Requires("game.Circle")
        .RequiresOneOf("game.Box", "game.Mover")
        .Template("Physics Body", [&](scene::Scene& s, scene::NodeHandle n) {
          // Records whether Body is already on the node when the module's function runs, which
          // proves that the function is called last.
          seen.push_back(std::string(s.Name(n)) + (f.has(n, "game.Body") ? " with body" : ""));
        });
  });
  EXPECT_EQ(f.body->Template->Name, "Physics Body");

  auto bare = f.s->Create(f.s->Root(), "bare");
  f.setup(*f.s, bare);
  EXPECT_TRUE(f.has(bare, "game.Circle"));
  // The required Circle carries 0.5, the value from its registered default.
  EXPECT_EQ(static_cast<game::Circle*>(f.s->GetByType(bare, f.r->Schema().ByName("game.Circle")->ID))->radius, 0.5f);
  EXPECT_TRUE(f.has(bare, "game.Box"));  // the group's first
  EXPECT_FALSE(f.has(bare, "game.Mover"));
  EXPECT_TRUE(f.has(bare, "game.Body"));

  auto moving = f.s->Create(f.s->Root(), "moving");
  // Mover is the second choice of the group, and having it in advance is enough to keep the setup
  // from adding Box.
  scene::Add<game::Mover>(*f.s, moving);
  f.setup(*f.s, moving);
  EXPECT_FALSE(f.has(moving, "game.Box"));  // the group is met already
  EXPECT_TRUE(f.has(moving, "game.Body"));
  EXPECT_EQ(seen, (std::vector<std::string>{"bare with body", "moving with body"}));
}

// A null setup function is allowed, and an unknown required name does not stop Body from being
// added.
TEST(ComponentTemplate, SetupSkipsUnknownNamesAndWorksWithoutModuleSetup) {
  setupScene f;
  f.declare([](auto& b) { b.Template("", nullptr); });
  // Added directly to the descriptor after the build, so the name does not pass through the
  // builder or the build.
  f.body->Requires.push_back("game.Unknown");  // a name no type has
  auto n = f.s->Create(f.s->Root(), "n");
  f.setup(*f.s, n);
  EXPECT_TRUE(f.has(n, "game.Body"));
}

}  // namespace
