// Requirements and conflicts between component types, and the prefab operations.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/mutate/fixture_test.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"

namespace mutate_rules_test {

namespace mutate = vorn::scene::mutate;
namespace schema = vorn::schema;
namespace scene = vorn::scene;
using mutate_fixture::Cause;

// RuleA to RuleE are plain components with one integer each. They carry no rules themselves; the
// tests write requirements and conflicts into their descriptors.
struct RuleA {
  int32_t a;
  static void vorn_fields(schema::FieldList<RuleA>& f) { VORN_FIELD(a); }
};
struct RuleB {
  int32_t b;
  static void vorn_fields(schema::FieldList<RuleB>& f) { VORN_FIELD(b); }
};
struct RuleC {
  int32_t c;
  static void vorn_fields(schema::FieldList<RuleC>& f) { VORN_FIELD(c); }
};
struct RuleD {
  int32_t d;
  static void vorn_fields(schema::FieldList<RuleD>& f) { VORN_FIELD(d); }
};
struct RuleE {
  int32_t e;
  static void vorn_fields(schema::FieldList<RuleE>& f) { VORN_FIELD(e); }
};

// Registers the five types in a registry of its own, so rules changed by one test do not reach
// another. reg must be declared before types, whose initialiser uses it.
struct Rules {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  // Filled at the end of the constructor. They are plain pointers obtained from reg and own
  // nothing, so they are not to be used after it is gone.
  schema::TypeDescriptor *a, *b, *c, *d, *e;
  Rules() {
    EXPECT_TRUE(scene::RegisterComponent<RuleA>(*types, {schema::Name("r.A")}));
    EXPECT_TRUE(scene::RegisterComponent<RuleB>(*types, {schema::Name("r.B")}));
    EXPECT_TRUE(scene::RegisterComponent<RuleC>(*types, {schema::Name("r.C")}));
    // The only type limited to 3D, which lets a test offer a choice that does not fit a 2D node.
    EXPECT_TRUE(scene::RegisterComponent<RuleD>(*types, {schema::Name("r.D"), schema::Space(schema::SpaceKind::ThreeD)}));
    EXPECT_TRUE(scene::RegisterComponent<RuleE>(*types, {schema::Name("r.E")}));
    // Every registration has to come before this call; the descriptors are looked up afterwards.
    // The tests still edit their rule lists later, which is how one registry serves many cases.
    EXPECT_TRUE(reg->Freeze());
    a = reg->ByNativeType(schema::NativeOf<RuleA>());
    b = reg->ByNativeType(schema::NativeOf<RuleB>());
    c = reg->ByNativeType(schema::NativeOf<RuleC>());
    d = reg->ByNativeType(schema::NativeOf<RuleD>());
    e = reg->ByNativeType(schema::NativeOf<RuleE>());
  }
};

// Changes the rules on the descriptors step by step and clears each one before the next case, so
// that a result depends on a single rule.
TEST(Requirements, WalkChoicesConflictsAndCycles) {
  Rules r;
  auto s = scene::New(r.types);
  const scene::NodeHandle n = s->Create(s->Root(), "N");
  r.a->Requires = {"r.B"};
  r.b->Requires = {"r.C"};
  auto added = mutate::RequiredPick(*s, *r.a, n, {});
  ASSERT_TRUE(added) << added.error().Text();
  ASSERT_EQ(added->size(), 2u);
  // A needs B and B needs C. The list gives the deepest requirement first, so each component finds
  // its own needs met when added in this order. A itself is not in the list.
  EXPECT_EQ((*added)[0], r.c);
  EXPECT_EQ((*added)[1], r.b);
  // A cycle of requirements is reported, not walked for ever.
  r.c->Requires = {"r.A"};
  auto cycle = mutate::RequiredPick(*s, *r.a, n, {});
  ASSERT_FALSE(cycle);
  EXPECT_NE(cycle.error().Text().find("form a cycle"), std::string::npos) << cycle.error().Text();
  r.c->Requires.clear();
  r.b->Requires.clear();
  // A "one of" group: the 3D member does not fit a 2D node; picks choose among the rest.
  r.a->Requires = {};
  r.a->RequiresAny = {{"r.D", "r.B", "r.E"}};
  auto choices = mutate::Choices(*s, *r.a, n);
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].Alts.size(), 2u);
  // A pick counts among the alternatives that fit. With r.D dropped, r.B is 0 and r.E is 1,
  // although r.E is third in the declared group.
  const int second[] = {1};
  EXPECT_EQ((*mutate::RequiredPick(*s, *r.a, n, second))[0], r.e);
  // A pick beyond the two remaining alternatives falls back to the first one, r.B.
  const int wild[] = {7};
  EXPECT_EQ((*mutate::RequiredPick(*s, *r.a, n, wild))[0], r.b);
  r.a->RequiresAny = {{"r.D"}};
  EXPECT_EQ(mutate::RequiredPick(*s, *r.a, n, {}).error().Text(), "r.A needs one of r.D, and none fits this node");
  r.a->RequiresAny.clear();
  r.a->Requires = {"r.Nothing"};
  EXPECT_EQ(mutate::RequiredPick(*s, *r.a, n, {}).error().Text(), "r.A needs r.Nothing, which no module registers");
  r.a->Requires.clear();
  // Conflicts are found from either side.
  ASSERT_TRUE(s->AddByType(n, r.b->ID));
  // The added component is flushed into the scene before Conflict looks at the node.
  s->Flush();
  // Here the rule stands on the component already present, and below on the one to be added. Both
  // must name r.B.
  r.b->Conflicts = {"r.A"};
  EXPECT_EQ(mutate::Conflict(*s, *r.a, n), r.b);
  r.b->Conflicts.clear();
  r.a->Conflicts = {"r.B"};
  EXPECT_EQ(mutate::Conflict(*s, *r.a, n), r.b);
  r.a->Conflicts.clear();
}

TEST(Requirements, AddCompReportsProblems) {
  Rules r;
  r.a->Requires = {"r.B", "r.Unregistered"};
  r.c->Conflicts = {"r.A"};
  mutate_fixture::Doc doc("scene version=1 {\n  node name=\"N\" {}\n}\n", mutate::Env{.Types = r.types});
  // C goes in first, so the conflict declared on C is found when A arrives. The missing r.B is a
  // problem without the Error flag, and the unregistered requirement adds no entry, which leaves
  // two.
  auto res = doc.apply({mutate::AddComp("N", "r.C"), mutate::AddComp("N", "r.A")});
  ASSERT_EQ(res.Problems.size(), 2u);
  EXPECT_EQ(res.Problems[0].Message, "r.A needs r.B on the same node");
  EXPECT_FALSE(res.Problems[0].Error);
  EXPECT_EQ(res.Problems[1].Message, "r.A and r.C cannot share a node");
  // A is still on the node from the first transaction, so taking B away again breaks its
  // requirement. The lasting conflict between A and C is not repeated, as these operations do not
  // touch it.
  auto rm = doc.apply({mutate::AddComp("N", "r.B"), mutate::RemoveComp("N", "r.B")});
  ASSERT_EQ(rm.Problems.size(), 1u);
  EXPECT_EQ(rm.Problems[0].Message, "r.A needs r.B on the same node");
  r.a->Requires.clear();
  r.c->Conflicts.clear();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(PrefabOps, InstantiateRevertUnpack) {
  // The fixture starts with an empty scene only to provide the assets; its document is replaced
  // below by main.vnscene, loaded with those assets as resolver.
  mutate_fixture::Doc d("scene version=1 {}\n");
  d.assets.Put(*vorn::core::ids::ParseAssetID("9fab0000000000000000000000000001"),
               ReadFile("testdata/project/small/prefabs/crate.vnprefab"));
  auto loaded = mutate::Document::Load(ReadFile("testdata/project/small/scenes/main.vnscene"), "main",
                                       mutate::Env{.Types = mutate_fixture::Types(), .Resolver = &d.assets});
  ASSERT_TRUE(loaded) << loaded.error().Text();
  d.d = std::move(*loaded);
  const std::string before = d->Bytes();
  mutate::Op inst;
  inst.Kind = "prefab-instantiate";
  inst.Parent = "Root";
  inst.Prefab = "9fab0000000000000000000000000001";
  inst.Name = "Player";
  auto r = d.apply({inst.At(0)});
  ASSERT_EQ(r.Created.size(), 1u);
  // The redo is an insert and not a second prefab-instantiate, so it is recorded in another form
  // than the operation that was applied.
  EXPECT_EQ(r.Redo.Ops[0].Kind, "insert");
  EXPECT_EQ(r.Redo.Ops[0].Index, 0);
  // The name Player is already taken under the root, so the new instance gets a suffix.
  EXPECT_EQ(d->Scene->Name(d->Scene->FirstChild(d->Scene->Root())), "Player_2");
  d.apply(r.Inverse.Ops);
  EXPECT_EQ(d->Bytes(), before);
  inst.Prefab = "prefabs/none.vnprefab";
  EXPECT_EQ(Cause(d.fail({inst})).Msg(), "no asset with this id or path");

  // An override made in the document is reverted; a second revert finds nothing.
  d.apply({mutate::Rename("#10000000000000000000000000000005", "Top")});
  const std::string renamed = d->Bytes();
  mutate::Op revert;
  revert.Kind = "prefab-revert";
  revert.Node = "#10000000000000000000000000000005";
  revert.Level = "node";
  auto rv = d.apply({revert});
  EXPECT_EQ(d->Scene->Name(*d->Node("#10000000000000000000000000000005")), "Lid");
  EXPECT_EQ(Cause(d.fail({revert})), mutate::ErrNothingMatches());
  // Undoing the revert has to bring the override back, byte for byte.
  d.apply(rv.Inverse.Ops);
  EXPECT_EQ(d->Bytes(), renamed);
  d.apply({mutate::Rename("#10000000000000000000000000000005", "Lid")});
  revert.Level = "everything";
  EXPECT_EQ(Cause(d.fail({revert})).Msg(), "level is property, component, node, all or orphan");
  // The level is still the invalid one from above, yet the message is about the node: membership
  // in an instance is checked before the level.
  revert.Node = "Player";
  EXPECT_EQ(Cause(d.fail({revert})).Msg(), "Root/Player is not part of a prefab instance");

  mutate::Op unpack;
  unpack.Kind = "prefab-unpack";
  unpack.Node = "#10000000000000000000000000000005";  // a node inside the instance
  auto up = d.apply({unpack});
  // The instance header with its id mapping must be gone from the text after unpacking.
  EXPECT_EQ(d->Bytes().find("prefab=asset(\"9fab0000000000000000000000000001\") {\n    id \"c0000000000000000000000000000001\" node=node(\"10000000000000000000000000000003\")"),
            std::string::npos);
  const std::string unpacked = d->Bytes();
  d.apply(up.Inverse.Ops);
  // Taken after the first undo, not before the unpack. The last check therefore shows that a
  // second undo gives the same bytes as the first.
  const std::string packed = d->Bytes();
  d.apply(up.Redo.Ops);
  EXPECT_EQ(d->Bytes(), unpacked);
  d.apply(up.Inverse.Ops);
  EXPECT_EQ(d->Bytes(), packed);
}

}  // namespace mutate_rules_test
