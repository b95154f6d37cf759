/*
 * Exercises catalogues with fake modules, from validation through building and loading to
 * registering modules wrapped with an editor part. Entries come from asmEntry, which can make an
 * entry and its module disagree on purpose. Several tests compare complete error texts, so
 * changing a message's wording or the order of reports breaks them.
 */
#include "vorn/app/assembly/assembly.hpp"

#include <gtest/gtest.h>

#include "vorn/engine/module/module_test.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::app::assembly {
namespace {

namespace mt = vorn::engine::module::testing;
namespace module = vorn::engine::module;

// An entry whose constructor builds a fake module of the given identity and counts its
// calls.
Entry asmEntry(std::string id, std::vector<std::string> reqs = {}, std::string builds = "",
               std::vector<std::string> declares = {}, int* calls = nullptr) {
  // Empty builds means that the module takes the entry's own identifier.
  bool same = builds.empty();
  std::string mid = same ? id : builds;
  // With the entry's own identifier and no declares, the module repeats reqs; otherwise it has
  // exactly declares. So entry {"a", "x"} with declares {"a"} is a mismatch. This copy must be
  // made before reqs is moved into the entry below.
  std::vector<std::string> mreqs = declares.empty() && same ? reqs : declares;
  Entry e;
  e.ID = id;
  e.Requires = std::move(reqs);
  // The identity and requirements are captured by value, but calls is a bare pointer, so the
  // counter must outlive every use of the constructor.
  e.New = [mid, mreqs, calls](const Options&) -> std::shared_ptr<module::Module> {
    if (calls) ++*calls;
    return mt::fake(mid, mreqs);
  };
  return e;
}

TEST(Catalog, ValidateReportsEveryBadEntryInOrder) {
  struct tc {
    std::vector<Entry> entries;
    std::string text;  // empty: valid
  };
  Entry noNew = asmEntry("a");
  noNew.New = nullptr;
  // In the last row the first entry lacks a constructor yet still claims "a", so the sound second
  // entry is reported as a repeat.
  const tc cases[] = {
      {{}, ""},
      {{asmEntry("a"), asmEntry("b")}, ""},
      {{asmEntry(""), asmEntry("")},
       "engine.module: catalog entry needs an id\nengine.module: catalog entry needs an id"},
      {{noNew, asmEntry("a")},
       "engine.module: catalog entry a has no constructor module=a\n"
       "engine.module: module a is listed twice in the catalog module=a"},
  };
  for (const auto& c : cases) {
    auto ok = Catalog(c.entries).Validate();
    if (c.text.empty()) {
      EXPECT_TRUE(ok) << ok.error().Text();
    } else {
      // Must stop the test here, since reading the error of a successful status is not valid.
      ASSERT_FALSE(ok);
      EXPECT_EQ(ok.error().Text(), c.text);
    }
  }
}

TEST(Catalog, ModulesChecksIdentityAndRequirementsAfterCallingEveryConstructor) {
  int calls = 0;
  // Only a is plain: b builds a module named other, c requires x while its module does not, and d
  // lists the same requirements in another order, which must pass.
  Catalog c({asmEntry("a", {}, "", {}, &calls), asmEntry("b", {}, "other", {}, &calls),
             asmEntry("c", {"a", "x"}, "", {"a"}, &calls), asmEntry("d", {"a", "c"}, "", {"c", "a"}, &calls)});
  Built b = c.Modules(Options{});
  // The count of 4 shows that the failure of b did not keep c and d from being built.
  EXPECT_EQ(calls, 4);
  std::vector<std::string> ids;
  for (const auto& m : b.Modules) ids.push_back(m->Info().ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "d"}));  // b lost, c kept despite its error
  ASSERT_TRUE(b.Err);
  EXPECT_EQ(b.Err.Text(),
            "engine.module: catalog entry b builds module other module=b\n"
            "engine.module: catalog entry c lists requirements that differ from the module module=c");
}

TEST(Catalog, RequirementsCompareAsSetsWithRepeats) {
  struct tc {
    std::vector<std::string> entry, module;
    bool same;
  };
  // The second row would pass if only lengths were compared, and the third if repeats were dropped
  // first.
  const tc cases[] = {
      {{"a", "b"}, {"b", "a"}, true},
      {{"a", "a"}, {"a", "b"}, false},
      {{"a", "a"}, {"a"}, false},
      {{}, {}, true},
  };
  for (const auto& c : cases) {
    Built b = Catalog({asmEntry("m", c.entry, "", c.module.empty() ? std::vector<std::string>{} : c.module)})
                  .Modules(Options{});
    // An empty module list means "the entry's own" in asmEntry; only the empty pair uses it.
    EXPECT_EQ(!b.Err, c.same) << testing::PrintToString(c.entry) << " vs " << testing::PrintToString(c.module);
  }
}

TEST(Catalog, WithAndWithoutReturnNewCatalogues) {
  Catalog base({asmEntry("a"), asmEntry("b", {"a"})});
  auto part = std::make_shared<const module::EditorHook>();
  Catalog with = base.With("b", part);
  // The base is read after With has returned, to show that the part went only into the copy.
  EXPECT_FALSE(base.Entries()[1].Editor);
  EXPECT_EQ(with.Entries()[1].Editor, part);
  Catalog none = base.With("zzz", part);
  EXPECT_EQ(none.IDs(), base.IDs());
  for (const auto& e : none.Entries()) EXPECT_FALSE(e.Editor);

  EXPECT_TRUE(base.Without({"a", "b"}).Empty());
  EXPECT_EQ(base.Without({"zzz"}).IDs(), base.IDs());
  Catalog lacking = base.Without({"a"});
  EXPECT_EQ(lacking.IDs(), std::vector<std::string>{"b"});
  // Without itself accepts removing a module that b needs. The entry and its module still agree on
  // {"a"}, so the catalogue's own checks pass and the missing requirement surfaces when the module
  // system loads the list.
  auto loaded = lacking.Load(mt::newTypes(), nullptr, Options{});
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().Text().find("module b requires a, which is not registered"), std::string::npos)
      << loaded.error().Text();
}

TEST(Catalog, LoadPutsExtraModulesAfterTheCatalogue) {
  auto loaded = Catalog({asmEntry("a"), asmEntry("b")}).Load(mt::newTypes(), nullptr, Options{}, {mt::fake("x")});
  ASSERT_TRUE(loaded) << loaded.error().Text();
  std::vector<std::string> ids;
  for (const auto& i : (*loaded)->Modules) ids.push_back(i.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "x"}));

  // An empty catalogue is valid, so the extra modules can load alone.
  auto onlyExtra = Catalog().Load(mt::newTypes(), nullptr, Options{}, {mt::fake("x")});
  ASSERT_TRUE(onlyExtra);
  ASSERT_EQ((*onlyExtra)->Modules.size(), 1u);

  // A faulty catalogue loads nothing.
  auto bad = Catalog({asmEntry("a", {}, "other")}).Load(mt::newTypes(), nullptr, Options{}, {mt::fake("x")});
  EXPECT_FALSE(bad);
}

TEST(Hooked, WrappedModuleRegistersItsEditorPartOnlyAfterSuccess) {
  // The test keeps its own pointer, so that Unwrap can later be compared with this very object.
  auto good = std::make_shared<mt::Bare>(module::Info{.ID = "good"});
  auto failing = mt::fake("failing");
  // This module builds without trouble and fails only when it is registered, which is the case the
  // wrapper has to handle.
  failing->reg = [](module::Registry&) -> core::errs::Status {
    return std::unexpected(core::errs::New("engine.module", "no"));
  };
  Entry g = asmEntry("good");
  g.New = [good](const Options&) -> std::shared_ptr<module::Module> { return good; };
  Entry f = asmEntry("failing");
  f.New = [failing](const Options&) -> std::shared_ptr<module::Module> { return failing; };
  auto goodPart = std::make_shared<const module::EditorHook>(), badPart = std::make_shared<const module::EditorHook>();
  // Each With works on the result of the one before, so the final catalogue carries both parts.
  Catalog c = Catalog({g, f}).With("good", goodPart).With("failing", badPart);
  Built b = c.Modules(Options{});
  ASSERT_FALSE(b.Err);
  ASSERT_EQ(b.Modules.size(), 2u);

  // The wrapper is indistinguishable by Info and unwraps to the module.
  EXPECT_EQ(b.Modules[0]->Info().ID, "good");
  auto* w = b.Modules[0].get();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Unwrap(), good);
  // A module without an Init capability still initialises through the wrapper.
  auto* initer = b.Modules[0].get();
  ASSERT_NE(initer, nullptr);
  module::InitContext ctx;
  EXPECT_TRUE(initer->Init(ctx));

  module::Registry r(mt::newTypes(), nullptr);
  ASSERT_TRUE(r.Add(b.Modules[0]));
  auto built = r.Build();
  ASSERT_TRUE(built) << built.error().Text();
  // The part is recorded once, under the wrapped module's identifier, and as the same pointer that
  // was given to With.
  ASSERT_EQ((*built)->Editor().size(), 1u);
  EXPECT_EQ((*built)->Editor()[0].Owner, "good");
  EXPECT_EQ((*built)->Editor()[0].Fn, goodPart);

  // A separate registry keeps this failure apart from the result above. Add accepts the module,
  // and the refusal appears in Build.
  module::Registry r2(mt::newTypes(), nullptr);
  ASSERT_TRUE(r2.Add(b.Modules[1]));
  EXPECT_FALSE(r2.Build());
  // The editor list stays empty, so the wrapper did not record its part when the inner
  // registration failed.
  EXPECT_TRUE(r2.declared()->editor.empty());
}

}  // namespace
}  // namespace vorn::app::assembly
