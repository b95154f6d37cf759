#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "vorn/schema/bag.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/schema/test_types_test.hpp"

namespace schema = vorn::schema;
namespace errs = vorn::core::errs;
using schema::Kind;
using schema::TypeRef;
using schema::Value;

namespace game {
namespace {

schema::FieldDescriptor sf(const char* name, Kind k, std::vector<std::string> former = {}) {
  schema::FieldDescriptor f;
  f.Name = name;
  f.Kind = k;
  f.Former = std::move(former);
  f.Flags = schema::FlagsDefault;
  return f;
}

TypeRef script(const char* name, std::vector<std::string> former = {},
               std::vector<schema::FieldDescriptor> fields = {sf("speed", Kind::Float64)}) {
  auto d = schema::NewScriptType(name, std::move(former), std::move(fields));
  EXPECT_TRUE(d) << d.error().Text();
  return d ? *d : nullptr;
}

std::shared_ptr<schema::Registry> frozen() {
  auto r = everythingRegistry();
  EXPECT_TRUE(schema::Register<Base>(*r, {schema::FormerName("game.OldBase")}));
  EXPECT_TRUE(r->Freeze());
  return r;
}

TEST(ScriptTypes, Describe) {
  auto d = schema::NewScriptType("Enemy", {"OldEnemy"}, {sf("hp", Kind::Int64), sf("speed", Kind::Float64, {"vel"})});
  ASSERT_TRUE(d);
  const schema::TypeDescriptor& t = **d;
  EXPECT_EQ(t.ID, schema::HashName("Enemy"));
  EXPECT_EQ(t.Kind, schema::TypeKind::Script);
  EXPECT_EQ(t.Version, 1u);
  EXPECT_EQ(t.Size, 0u);
  EXPECT_FALSE(t.New);
  EXPECT_EQ(t.Fields[1].ID, schema::HashField(t.ID, "speed"));
  EXPECT_EQ(t.Field("vel"), &t.Fields[1]);  // former names work at once
  // Fields read and write a property bag.
  schema::PropertyBag bag;
  ASSERT_TRUE(t.Field("hp")->Set(&bag, Value{.Kind = Kind::Int64, .I = 9}));
  Value v;
  t.Field("hp")->Get(&bag, v);
  EXPECT_EQ(v.I, 9);
  // Two script types with one field name: different field identities.
  auto e = schema::NewScriptType("Other", {}, {sf("speed", Kind::Float64)});
  EXPECT_NE((*e)->Fields[0].ID, t.Fields[1].ID);

  const struct {
    const char* what;
    errs::Error err;
    const char* text;
  } cases[] = {
      {"no name", schema::NewScriptType("", {}, {}).error(), "schema.bad_field: script type needs a name"},
      {"field without name", schema::NewScriptType("T", {}, {sf("", Kind::Int64)}).error(),
       "schema.bad_field: script field needs a name type=T"},
      {"duplicate field", schema::NewScriptType("T", {}, {sf("a", Kind::Int64), sf("a", Kind::Bool)}).error(),
       "schema.duplicate: duplicate script field type=T field=a"},
      {"former names a field",
       schema::NewScriptType("T", {}, {sf("a", Kind::Int64), sf("b", Kind::Int64, {"a"})}).error(),
       "schema.duplicate: former field name collides with a field type=T former=a"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.Text(), c.text) << c.what;
}

TEST(ScriptTypes, PublishAndLookUp) {
  auto r = everythingRegistry();
  std::vector<TypeRef> set{script("Enemy")};
  EXPECT_EQ(r->SetDynamic(set).error().Text(),
            "schema.frozen: the native layer must be frozen before script types are set");
  EXPECT_TRUE(r->Scripts().empty());
  ASSERT_TRUE(r->Freeze());

  int calls = 0;
  const schema::TypeDescriptor* seen = nullptr;
  auto cancel = r->Subscribe([&] {
    ++calls;
    seen = r->ByName("Enemy");  // a subscriber sees the new layer
  });
  ASSERT_TRUE(r->SetDynamic(set));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, set[0].get());
  EXPECT_EQ(r->ByID(schema::HashName("Enemy")), set[0].get());
  auto f = r->Field(schema::HashName("Enemy"), "speed");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Kind, Kind::Float64);
  ASSERT_EQ(r->Scripts().size(), 1u);
  // Script types are not native types.
  EXPECT_EQ(r->Len(), 2);
  EXPECT_EQ(r->ComponentNamed("Enemy"), nullptr);

  // A refused set keeps the old layer and tells nobody.
  std::vector<TypeRef> bad{script("Boss"), script("game.Everything")};
  ASSERT_FALSE(r->SetDynamic(bad));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(r->ByName("Enemy"));
  EXPECT_FALSE(r->ByName("Boss"));

  // An empty set removes them all.
  ASSERT_TRUE(r->SetDynamic(std::vector<TypeRef>{}));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(r->ByName("Enemy"));
  EXPECT_TRUE(r->Scripts().empty());

  cancel();
  cancel();  // twice removes nothing more
  ASSERT_TRUE(r->SetDynamic(set));
  EXPECT_EQ(calls, 2);

  // A cancel that outlives its registry does nothing.
  std::function<void()> late = frozen()->Subscribe([] {});
  late();
}

TEST(ScriptTypes, Validation) {
  auto r = frozen();
  auto native = schema::TypeRef(schema::TypeRef(), r->ByName("game.Everything"));  // not owned
  const struct {
    const char* what;
    std::vector<TypeRef> set;
    const char* text;  // empty: accepted
  } cases[] = {
      {"native name", {script("game.Everything")},
       "schema.duplicate: script type name collides with a native type type=game.Everything name=game.Everything "
       "native=game.Everything"},
      {"native former name", {script("Enemy", {"game.OldBase"})},
       "schema.duplicate: script type name collides with a native type type=Enemy name=game.OldBase "
       "native=game.Base"},
      {"two of one name", {script("Enemy"), script("Boss"), script("Enemy")},
       "schema.duplicate: two script types use the same name name=Enemy a=Enemy b=Enemy"},
      {"former of another", {script("Enemy"), script("Boss", {"Enemy"})},
       "schema.duplicate: two script types use the same name name=Enemy a=Enemy b=Boss"},
      {"native descriptor", {native}, "schema.bad_value: only script types can be set dynamically"},
      {"missing descriptor", {nullptr}, "schema.bad_value: only script types can be set dynamically"},
      {"own name as former", {script("Enemy", {"Enemy"})}, ""},
  };
  for (const auto& c : cases) {
    auto st = r->CheckDynamic(c.set);
    if (std::string(c.text).empty()) {
      EXPECT_TRUE(st) << c.what;
    } else {
      ASSERT_FALSE(st) << c.what;
      EXPECT_EQ(st.error().Text(), c.text) << c.what;
    }
  }
  EXPECT_TRUE(r->Scripts().empty());  // checking publishes nothing
}

TEST(ScriptTypes, AReplacedLayerLivesUntilTheSecondRetire) {
  auto r = frozen();
  std::weak_ptr<const schema::TypeDescriptor> watch;
  {
    TypeRef t = script("Ghost");
    watch = t;
    ASSERT_TRUE(r->SetDynamic(std::vector<TypeRef>{t}));
  }
  const schema::TypeDescriptor* found = r->ByName("Ghost");
  ASSERT_NE(found, nullptr);
  r->Retire();  // a boundary with nothing replaced frees nothing
  ASSERT_TRUE(r->SetDynamic(std::vector<TypeRef>{}));
  EXPECT_EQ(r->ByName("Ghost"), nullptr);
  EXPECT_FALSE(watch.expired());
  r->Retire();  // the frame boundary right after the replacement
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(found->FullName, "Ghost");  // still good for the whole next frame
  r->Retire();
  EXPECT_TRUE(watch.expired());

  // A type held by its publisher outlives any retirement.
  TypeRef kept = script("Kept");
  ASSERT_TRUE(r->SetDynamic(std::vector<TypeRef>{kept}));
  ASSERT_TRUE(r->SetDynamic(std::vector<TypeRef>{}));
  r->Retire();
  r->Retire();
  EXPECT_EQ(kept->FullName, "Kept");
}

// Frames as the engine runs them: the main thread publishes in the middle of a frame
// while readers look types up, and retires at each boundary. Readers always see one
// whole layer, and (under the sanitizers) never touch a freed one.
TEST(ScriptTypes, ReadersOnOtherThreadsSeeWholeLayers) {
  auto r = frozen();
  std::vector<TypeRef> a{script("A1"), script("A2")}, b{script("B1"), script("B2")};
  constexpr int kFrames = 300;
  constexpr int kReaders = 3;
  std::barrier frame(kReaders + 1);
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int n = 0; n < kReaders; ++n) {
    readers.emplace_back([&] {
      for (int f = 0; f < kFrames; ++f) {
        for (int i = 0; i < 50; ++i) {
          auto s = r->Scripts();
          if (s.size() == 2 && s[0]->FullName[0] != s[1]->FullName[0]) ++torn;
          const schema::TypeDescriptor* a1 = r->ByName("A1");
          const schema::TypeDescriptor* b1 = r->ByID(schema::HashName("B1"));
          if (a1 && a1->FullName != "A1") ++torn;
          if (b1 && b1->Field("speed") == nullptr) ++torn;
        }
        frame.arrive_and_wait();  // the frame ends
        frame.arrive_and_wait();  // the next one begins after the main thread retired
      }
    });
  }
  for (int f = 0; f < kFrames; ++f) {
    EXPECT_TRUE(r->SetDynamic(f % 2 ? a : b));
    frame.arrive_and_wait();
    r->Retire();
    frame.arrive_and_wait();
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace game
