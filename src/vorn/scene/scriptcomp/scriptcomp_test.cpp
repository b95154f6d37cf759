/*
 * Checks script attachments on their own and then inside a scene. The first tests work on plain
 * attachments and components: independent copies, lookup by name or type, and the difference
 * between an absent and an empty list. The fixture then registers the script component, installs
 * the overlay and adds one script type with a Speed property. Its tests reach that property
 * through the scene and follow it through capture, hashing and restore.
 */
#include "vorn/scene/scriptcomp/scriptcomp.hpp"

#include <gtest/gtest.h>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace {

namespace scene = vorn::scene;
namespace scriptcomp = vorn::scene::scriptcomp;
namespace schema = vorn::schema;
namespace vntext = vorn::format::vntext;
using H = scene::NodeHandle;

schema::Value num(double v) { return schema::Value{.Kind = schema::Kind::Float64, .F = v}; }

TEST(Attachment, CloneSharesNothing) {
  scriptcomp::Attachment a{"game.Player", true, {}, std::vector<vntext::Field>{{"x", vntext::Int(1), {}}}};
  auto list = std::make_shared<const std::vector<schema::Value>>(std::vector<schema::Value>{num(1)});
  // The value holds its list through a shared pointer, so copying the pointer alone would leave
  // both bags on one list; the check on List below rules that out.
  a.Props.Set("items", schema::Value{.Kind = schema::Kind::List, .List = list});
  scriptcomp::Attachment b = a.Clone();
  EXPECT_EQ(b.TypeName, "game.Player");
  EXPECT_TRUE(b.Enabled);
  ASSERT_NE(b.Props.Get("items"), nullptr);
  EXPECT_NE(b.Props.Get("items")->List.get(), list.get());
  b.Props.Set("speed", num(2));
  EXPECT_EQ(a.Props.Get("speed"), nullptr);
  ASSERT_TRUE(b.Unknown);
  (*b.Unknown)[0].Name = "y";
  EXPECT_EQ((*a.Unknown)[0].Name, "x");
  // Absent stays absent.
  EXPECT_FALSE((scriptcomp::Attachment{"t", false, {}, std::nullopt}.Clone().Unknown));
}

TEST(Attachment, IsIndexAndFind) {
  schema::TypeDescriptor d;
  d.FullName = "game.Hero";
  d.Former = {"game.Player"};
  scriptcomp::ScriptComponent sc{std::vector<scriptcomp::Attachment>{
      {"game.Enemy", true, {}, std::nullopt}, {"game.Player", true, {}, std::nullopt}, {"game.Hero", true, {}, std::nullopt}}};
  EXPECT_EQ(sc.Index("game.Hero"), 2);
  EXPECT_EQ(sc.Index("game.Nope"), -1);
  // Find takes attachments in order and accepts either name, so position 1 wins over the exact
  // match at position 2.
  EXPECT_EQ(sc.Find(d), &(*sc.Attachments)[1]);  // the former name, first
  EXPECT_EQ(scriptcomp::ScriptComponent{}.Index("x"), -1);

  // cloneScripts keeps absent and empty apart.
  scriptcomp::ScriptComponent dst{std::vector<scriptcomp::Attachment>(2)};
  // dst starts with two attachments, so this also shows that an absent source clears what was
  // there.
  scriptcomp::cloneScripts(dst, scriptcomp::ScriptComponent{});
  EXPECT_FALSE(dst.Attachments);
  scriptcomp::cloneScripts(dst, scriptcomp::ScriptComponent{std::vector<scriptcomp::Attachment>{}});
  ASSERT_TRUE(dst.Attachments);
  EXPECT_TRUE(dst.Attachments->empty());
}

// The setup order matters: the component type is registered before the registry is frozen, the
// script type is supplied afterwards as a dynamic type, and the scene is created last from the
// finished types.
struct ScriptFixture : ::testing::Test {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  std::unique_ptr<scene::Scene> s;
  std::shared_ptr<schema::TypeDescriptor> spin;

  void SetUp() override {
    ASSERT_TRUE(scene::RegisterComponent<scriptcomp::ScriptComponent>(
        *types, {schema::Name("engine.Script"), schema::Doc("Holds the Vorn Script attachments of a node."),
                 schema::FullClone<scriptcomp::ScriptComponent>(scriptcomp::cloneScripts)}));
    // The constant is computed from the name at compile time, and the overlay looks the component
    // up by it, so it has to equal the ID the registry assigned.
    ASSERT_EQ(reg->ByName("engine.Script")->ID, scriptcomp::ScriptTypeID);
    types->SetOverlay(std::make_shared<scriptcomp::Overlay>());
    schema::FieldDescriptor speed;
    speed.Name = "Speed";
    speed.Kind = schema::Kind::Float64;
    speed.Flags = schema::FlagsDefault;
    auto t = schema::NewScriptType("game.Spin", {"game.OldSpin"}, {speed});
    ASSERT_TRUE(t);
    spin = *t;
    ASSERT_TRUE(reg->Freeze());
    ASSERT_TRUE(reg->SetDynamic(std::vector<schema::TypeRef>{spin}));
    s = scene::New(types);
  }
  // The list is absent in a new component and has to be created before the first push. The
  // returned pointer gives the test direct access to the attachment.
  scriptcomp::ScriptComponent* attach(H n, std::string type) {
    auto* sc = scene::Add<scriptcomp::ScriptComponent>(*s, n);
    if (!sc->Attachments) sc->Attachments.emplace();
    sc->Attachments->push_back({std::move(type), true, {}, std::nullopt});
    return sc;
  }
};

TEST_F(ScriptFixture, ScriptTypesReadLikeComponents) {
  const H n = s->Create({}, "n");
  const schema::FieldID speed = spin->Fields[0].ID;
  // With no script attached the overlay returns no bag, and the scene reports that as a missing
  // component.
  EXPECT_EQ(s->GetProperty(n, spin->ID, speed).error().Code(), "scene.no_component");
  attach(n, "game.OldSpin");  // saved under the former name, added in this frame
  // The write goes through the current type's ID although the attachment carries the former name,
  // so it works only because the lookup accepts both.
  ASSERT_TRUE(s->SetProperty(n, spin->ID, speed, num(3)));
  EXPECT_EQ(s->GetProperty(n, spin->ID, speed)->F, 3.0);
  // Reads the bag directly to show that the write landed in the attachment itself.
  EXPECT_EQ(scene::Get<scriptcomp::ScriptComponent>(*s, n)->Attachments->at(0).Props.Get("Speed")->F, 3.0);
  s->Destroy(n);
  EXPECT_EQ(s->GetProperty(n, spin->ID, speed).error().Code(), "scene.no_component");
}

// The stored Speed goes through 1, 9, 1, 5 and 1 again: two edits, each undone by restoring the
// same key.
TEST_F(ScriptFixture, KeyframesCopyAttachmentsButTheHashSkipsThem) {
  const H n = s->Create({}, "n");
  attach(n, "game.Spin")->Attachments->at(0).Props.Set("Speed", num(1));
  s->Flush();
  auto key = s->Capture(nullptr);
  vorn::core::rewind::Hasher h1;
  s->Hash(h1);
  auto* sc = scene::Get<scriptcomp::ScriptComponent>(*s, n);
  sc->Attachments->at(0).Props.Set("Speed", num(9));
  vorn::core::rewind::Hasher h2;
  s->Hash(h2);
  EXPECT_EQ(h1.Sum(), h2.Sum());  // attachment content is not hashed
  s->Restore(*key);
  // Looked up again because the restore may have replaced the component.
  sc = scene::Get<scriptcomp::ScriptComponent>(*s, n);
  EXPECT_EQ(sc->Attachments->at(0).Props.Get("Speed")->F, 1.0);
  // Editing the restored bag and restoring once more would show 5 if the scene and the key still
  // used the same bag.
  sc->Attachments->at(0).Props.Set("Speed", num(5));
  s->Restore(*key);  // the key did not share the bag
  EXPECT_EQ(scene::Get<scriptcomp::ScriptComponent>(*s, n)->Attachments->at(0).Props.Get("Speed")->F, 1.0);
}

}  // namespace
