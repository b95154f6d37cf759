/*
 * Registers small records and runs the CloneInto that registration gave them, then changes the
 * copy or compares pointers to see what is still shared. The records differ in what their members
 * hold: plain numbers, strings, nested lists, or references behind a skipped member. That decides
 * whether registration succeeds without a clone function and whether the type is marked Flat.
 * Later tests pass Clone and FullClone options and tell from the resulting numbers which steps
 * ran.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "vorn/schema/registry.hpp"

namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;

namespace game {
namespace {

struct Flat {
  int32_t n;
  float f;
  mathx::Vec2 v;
  static void vorn_fields(schema::FieldList<Flat>& f) {
    VORN_FIELD(n);
    VORN_FIELD(f);
    VORN_FIELD(v);
  }
};
struct Named {
  std::string name;
  int32_t n;
  static void vorn_fields(schema::FieldList<Named>& f) {
    VORN_FIELD(name);
    VORN_FIELD(n);
  }
};
struct Listy {
  std::vector<float> xs;
  static void vorn_fields(schema::FieldList<Listy>& f) { VORN_FIELD(xs); }
};
// Fixed arrays and lists of records reached only through skipped members.
struct Deep {
  std::array<Listy, 2> pair;
  std::vector<Listy> many;
  std::array<Listy, 0> none;
  int32_t n;
  static void vorn_fields(schema::FieldList<Deep>& f) {
    VORN_FIELD(pair, "-");
    VORN_FIELD(many, "-");
    VORN_FIELD(none, "-");
    VORN_FIELD(n);
  }
};
// A tree: a list of itself.
struct Tree {
  // The search for references meets Tree again inside its own list. RecordRefs remembers the types
  // it has seen and answers false for a repeat, which ends the recursion.
  std::vector<Tree> kids;
  int32_t v;
  static void vorn_fields(schema::FieldList<Tree>& f) {
    VORN_FIELD(kids, "-");
    VORN_FIELD(v);
  }
};
struct SkipsPointer {
  int32_t n;
  // A plain copy would leave both records pointing at one integer, so this record cannot be
  // registered without a clone function.
  std::shared_ptr<int32_t> cache;
  static void vorn_fields(schema::FieldList<SkipsPointer>& f) {
    VORN_FIELD(n);
    VORN_FIELD(cache, "-");
  }
};
struct SkipsValues {
  std::string s;
  int64_t n;
  Flat rec;
  std::vector<std::string> names;
  static void vorn_fields(schema::FieldList<SkipsValues>& f) {
    VORN_FIELD(s, "-");
    VORN_FIELD(n, "-");
    VORN_FIELD(rec, "-");
    VORN_FIELD(names, "-");
  }
};
struct HoldsFn {
  void (*fn)();
  static void vorn_fields(schema::FieldList<HoldsFn>& f) { VORN_FIELD(fn, "-"); }
};
// The embedded record is not skipped itself, so skippedRef searches inside it; the error then
// names the inner field fn together with the outer type Wrapper.
struct Wrapper {
  HoldsFn inner;
  int32_t n;
  static void vorn_fields(schema::FieldList<Wrapper>& f) {
    VORN_EMBED(inner);
    VORN_FIELD(n);
  }
};
// A skipped record whose own (described) member holds a pointer.
struct PtrRec {
  const int32_t* p;
  static void vorn_fields(schema::FieldList<PtrRec>& f) { VORN_FIELD(p, "-"); }
};
// RecordRefs pays no attention to tags, so the search goes from the skipped rec into PtrRec and
// finds p although p is skipped there too.
struct SkipsPtrRec {
  PtrRec rec;
  static void vorn_fields(schema::FieldList<SkipsPtrRec>& f) { VORN_FIELD(rec, "-"); }
};

TEST(Clone, FlatRecordsCopyAsMemory) {
  auto r = schema::NewRegistry();
  auto d = schema::RegisterStruct<Flat>(*r);
  ASSERT_TRUE(d);
  EXPECT_TRUE((*d)->Flat);
  Flat a{1, 2, {3, 4}}, b{};
  (*d)->CloneInto(&b, &a);
  EXPECT_EQ(b.n, 1);
  EXPECT_EQ(b.v, (mathx::Vec2{3, 4}));

  // Strings copy through their own copy: a full clone, but not plain memory.
  d = schema::RegisterStruct<Named>(*r);
  ASSERT_TRUE(d);
  EXPECT_FALSE((*d)->Flat);
  Named n1{"hero", 1}, n2{};
  (*d)->CloneInto(&n2, &n1);
  EXPECT_EQ(n2.name, "hero");
}

TEST(Clone, ListsAreCopiedAtAnyDepth) {
  auto r = schema::NewRegistry();
  auto l = schema::RegisterStruct<Listy>(*r);
  ASSERT_TRUE(l);
  Listy a{{1, 2, 3}}, b{};
  (*l)->CloneInto(&b, &a);
  b.xs[0] = 9;
  EXPECT_EQ(a.xs[0], 1);
  // b.xs started empty, so the copy allocates for three elements and the check expects no spare
  // room.
  EXPECT_EQ(b.xs.capacity(), 3u);
  // Copying an empty list over a filled one must replace the old content: the 5 has to go.
  Listy none{}, into{{5}};
  (*l)->CloneInto(&into, &none);
  EXPECT_TRUE(into.xs.empty());

  auto d = schema::RegisterStruct<Deep>(*r);
  ASSERT_TRUE(d) << d.error().Text();
  Deep src{{Listy{{1}}, Listy{{2}}}, {Listy{{3}}}, {}, 4}, dst{};
  (*d)->CloneInto(&dst, &src);
  // Writes go to the copy and the checks read the source; a shared element would show up there as
  // 20 or 30.
  dst.pair[1].xs[0] = 20;
  dst.many[0].xs[0] = 30;
  EXPECT_EQ(src.pair[1].xs[0], 2);
  EXPECT_EQ(src.many[0].xs[0], 3);

  auto t = schema::RegisterStruct<Tree>(*r);
  ASSERT_TRUE(t) << t.error().Text();
  // Three levels with the values 1, 2 and 3; the change is made at the deepest one, so a copy that
  // stopped higher up would be noticed.
  Tree root{{Tree{{Tree{{}, 3}}, 2}}, 1}, copy{};
  (*t)->CloneInto(&copy, &root);
  copy.kids[0].kids[0].v = 30;
  EXPECT_EQ(root.kids[0].kids[0].v, 3);
}

TEST(Clone, SkippedReferencesNeedACloneFunction) {
  auto r = schema::NewRegistry();
  auto d = schema::RegisterStruct<SkipsPointer>(*r);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Text(),
            "schema.bad_field: field cache of game.SkipsPointer is skipped with vorn:\"-\" and holds references; "
            "register schema.Clone for the type type=game.SkipsPointer field=cache");
  // A refused registration leaves no entry, and the same record is registered in this registry
  // just below.
  EXPECT_EQ(r->Len(), 0);

  // With Clone: the plain copy, then the custom step.
  std::vector<std::string> steps;
  // dst.n already reads 5 when the custom function runs, which proves that the plain copy came
  // first. That copy also made dst.cache share the source's integer, until the next statement
  // gives dst its own.
  d = schema::RegisterStruct<SkipsPointer>(*r, {schema::Clone<SkipsPointer>([&](SkipsPointer& dst, const SkipsPointer& src) {
        steps.push_back("custom n=" + std::to_string(dst.n));
        dst.cache = std::make_shared<int32_t>(*src.cache);
      })});
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_FALSE((*d)->Flat);
  SkipsPointer a{5, std::make_shared<int32_t>(7)}, b{};
  (*d)->CloneInto(&b, &a);
  EXPECT_EQ(steps, std::vector<std::string>{"custom n=5"});
  EXPECT_NE(b.cache, a.cache);
  EXPECT_EQ(*b.cache, 7);

  // With FullClone only the custom function runs.
  auto r2 = schema::NewRegistry();
  d = schema::RegisterStruct<SkipsPointer>(
      *r2, {schema::FullClone<SkipsPointer>([](SkipsPointer& dst, const SkipsPointer&) { dst.n = -1; })});
  ASSERT_TRUE(d);
  SkipsPointer c{};
  (*d)->CloneInto(&c, &a);
  EXPECT_EQ(c.n, -1);
  // The function sets n alone, so a cache that is still null shows that no plain copy took place.
  EXPECT_FALSE(c.cache);

  // The last of several clone options wins.
  auto r3 = schema::NewRegistry();
  d = schema::RegisterStruct<SkipsPointer>(
      *r3, {schema::FullClone<SkipsPointer>([](SkipsPointer& dst, const SkipsPointer&) { dst.n = -1; }),
            schema::Clone<SkipsPointer>([](SkipsPointer& dst, const SkipsPointer&) { dst.n += 100; })});
  ASSERT_TRUE(d);
  (*d)->CloneInto(&c, &a);
  // c enters with n = -1 from the previous case. The plain copy sets it to 5 and the custom step
  // adds 100; without the plain copy it would be 99, and with FullClone in force -1.
  EXPECT_EQ(c.n, 105);
}

TEST(Clone, WhatHoldsReferences) {
  auto r = schema::NewRegistry();
  // Every member is skipped, yet strings, numbers and lists of them are values, so no clone
  // function is asked for.
  EXPECT_TRUE(schema::RegisterStruct<SkipsValues>(*r));
  auto w = schema::RegisterStruct<Wrapper>(*r);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Text(),
            "schema.bad_field: field fn of game.Wrapper is skipped with vorn:\"-\" and holds references; "
            "register schema.Clone for the type type=game.Wrapper field=fn");
  auto p = schema::RegisterStruct<SkipsPtrRec>(*r);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Code(), "schema.bad_field");
}

}  // namespace
}  // namespace game
