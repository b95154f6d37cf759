/*
 * Exercises the in-memory document tree through its public interface, first single values and then
 * whole nodes. Most cases build a tree, copy or move it, change one side and compare the two, so
 * they lean on operator== as much as on the accessors. Small helpers build fields without a
 * position and a node with deliberately repeated names. Two cases build chains 300000 levels deep,
 * where a copy, comparison or destructor that recursed per level would be likely to exhaust the
 * call stack.
 */
#include "vorn/format/vntext/model.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/core/errs/errs.hpp"

namespace vt = vorn::format::vntext;
namespace ids = vorn::core::ids;

namespace {

// The empty braces leave Pos zero, as for any field made in memory; Equality sets such a field
// against one at {3, 4} to show that positions are ignored.
vt::Field F(std::string name, vt::Value v) { return vt::Field{std::move(name), std::move(v), {}}; }

TEST(Value, ConstructorsSetOnlyTheirPart) {
  EXPECT_EQ(vt::Value().Kind(), vt::KindNone);
  auto i = vt::Int(-7);
  EXPECT_EQ(i.Kind(), vt::KindInt);
  EXPECT_EQ(i.Int(), -7);
  // Asking for a part of another kind must answer zero or empty, not reinterpret the bytes of the
  // integer stored in the same union.
  EXPECT_EQ(i.Float(), 0.0);
  EXPECT_EQ(i.Str(), "");
  auto f = vt::Float32(0.1f);
  EXPECT_EQ(f.Kind(), vt::KindFloat);
  EXPECT_TRUE(f.Single());
  // Widening 0.1f to double keeps the 32-bit rounding, so the expected number is not 0.1.
  EXPECT_EQ(f.Float(), 0.10000000149011612);
  EXPECT_FALSE(vt::Float64(0.1).Single());
  EXPECT_TRUE(vt::Bool(true).Bool());
  EXPECT_EQ(vt::Color(0x11223344).Color(), 0x11223344u);
  // At 38 bytes this text exceeds the 32-byte inline room and is held on the heap.
  auto s = vt::String("a long string that does not fit inline");
  EXPECT_EQ(s.Str(), "a long string that does not fit inline");
  EXPECT_EQ(s.Ident(), "");
  EXPECT_EQ(vt::Ident("Walk").Ident(), "Walk");
  EXPECT_EQ(vt::Ident("Walk").Str(), "");
  // The first word gives the first 16 digits and the second the last 16; NodeID{0, 1} below shows
  // that leading zeros are kept.
  ids::AssetID a{0x0123456789abcdefull, 0xfedcba9876543210ull};
  EXPECT_EQ(vt::AssetRef(a).Str(), "0123456789abcdeffedcba9876543210");
  EXPECT_EQ(vt::AssetRef(a).Kind(), vt::KindAssetRef);
  EXPECT_EQ(vt::NodeRef(ids::NodeID{0, 1}).Str(), "00000000000000000000000000000001");
  EXPECT_EQ(vt::NodeRef(ids::NodeID{0, 1}).Kind(), vt::KindNodeRef);
  EXPECT_TRUE(vt::Int(1).List().empty());
  EXPECT_TRUE(vt::Int(1).Obj().empty());
  vt::Value i2 = vt::Int(1);
  // Reading the list of an integer gives an empty list, but asking to change it throws, since
  // there is no list to change.
  EXPECT_THROW(i2.MutableList(), vorn::core::errs::Panic);
  EXPECT_THROW(vt::MakeText(vt::KindInt, "x"), vorn::core::errs::Panic);
}

TEST(Value, TextsInlineAndOnTheHeap) {
  // Texts of up to 32 bytes are kept inside the value, longer ones on the heap; copies,
  // moves and comparisons behave the same for both.
  for (size_t n : {0, 1, 31, 32, 33, 100}) {
    std::string text(n, 'x');
    // A distinct last byte exposes a copy that drops or cuts the end, which matters most at 32 and
    // 33, either side of the inline limit.
    if (n) text[n - 1] = 'y';
    vt::Value v = vt::String(text);
    EXPECT_EQ(v.Str(), text);
    vt::Value c = v;
    EXPECT_EQ(c.Str(), text);
    EXPECT_EQ(c, v);
    vt::Value m = std::move(c);
    EXPECT_EQ(m.Str(), text);
    EXPECT_EQ(c.Kind(), vt::KindNone);  // NOLINT(bugprone-use-after-move)
    c = m;
    // Overwriting m releases its text; c must still read correctly, which proves that the copy
    // owns its own bytes.
    m = vt::Int(1);
    EXPECT_EQ(c.Str(), text);
    // With n = 0, n - 1 would wrap around. Otherwise the changed text has the same length and
    // differs only in its last byte, so the comparison must reach the end.
    if (n) {
      EXPECT_NE(vt::String(text.substr(0, n - 1) + "z"), v);
    }
  }
}

TEST(Value, AsFloatAndAsInt) {
  struct Case {
    vt::Value v;
    double f;
    int64_t i;
  };
  const Case cases[] = {
      {vt::Int(5), 5.0, 5},
      {vt::Float64(-2.7), -2.7, -2},
      {vt::Float64(2.7), 2.7, 2},
      {vt::Float64(1e300), 1e300, INT64_MAX},
      {vt::Float64(NAN), NAN, 0},
      {vt::String("3"), 0, 0},
      {vt::Bool(true), 0, 0},
      {vt::Color(7), 0, 0},
      {vt::MakeText(vt::KindAssetRef, "1"), 0, 0},
  };
  for (const auto& c : cases) {
    // NaN is unequal to itself, so EXPECT_EQ on the doubles would fail even for a right answer.
    if (std::isnan(c.f)) {
      EXPECT_TRUE(std::isnan(c.v.AsFloat()));
    } else {
      EXPECT_EQ(c.v.AsFloat(), c.f);
    }
    EXPECT_EQ(c.v.AsInt(), c.i);
  }
}

TEST(Value, CopiesAreDeep) {
  vt::Value src = vt::List({vt::Int(1), vt::Struct({F("a", vt::List({vt::String("a deep string longer than thirty-two bytes")}))})});
  vt::Value c = src.Clone();
  EXPECT_EQ(c, src);
  // Changes the innermost list through every container on the way, so a level shared between c and
  // src would show up in src below.
  c.MutableList()[1].MutableObj()[0].Value.MutableList()[0] = vt::Int(9);
  c.MutableList()[0] = vt::Int(2);
  EXPECT_EQ(src.List()[0], vt::Int(1));
  EXPECT_EQ(src.List()[1].Obj()[0].Value.List()[0].Str(), "a deep string longer than thirty-two bytes");
  EXPECT_NE(c, src);

  // Assigning a value from inside itself keeps the part.
  vt::Value v = src;
  // The source lives in the list that the assignment replaces, so it must be taken out before that
  // list is destroyed.
  v = std::move(v.MutableList()[1]);
  EXPECT_EQ(v.Kind(), vt::KindStruct);
  EXPECT_EQ(v.Obj()[0].Name, "a");
  vt::Value w = src;
  // The same hazard with a copy: the item has to be copied before w's old list goes.
  w = w.List()[0];
  EXPECT_EQ(w, vt::Int(1));
  // A moved-from value is none.
  vt::Value m = vt::String("x");
  vt::Value n = std::move(m);
  EXPECT_EQ(m.Kind(), vt::KindNone);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(n.Str(), "x");
}

TEST(Value, Equality) {
  EXPECT_EQ(vt::Float64(NAN), vt::Float64(NAN));
  EXPECT_NE(vt::Float64(0.0), vt::Float64(-0.0));
  EXPECT_NE(vt::Float64(1), vt::Int(1));
  // 0.5 is exact in both widths, so the bits agree and only the Single mark makes these differ.
  EXPECT_NE(vt::Float32(0.5f), vt::Float64(0.5));
  EXPECT_NE(vt::String("a"), vt::Ident("a"));
  EXPECT_NE(vt::String("a"), vt::MakeText(vt::KindAssetRef, "a"));
  EXPECT_EQ(vt::Value(), vt::Value());
  EXPECT_NE(vt::List({vt::Int(1)}), vt::List({vt::Int(1), vt::Int(2)}));
  EXPECT_NE(vt::Struct({F("a", vt::Int(1))}), vt::Struct({F("b", vt::Int(1))}));
  // Both inner containers are empty, so only their kinds can tell them apart.
  EXPECT_NE(vt::List({vt::List({})}), vt::List({vt::Struct({})}));
  // Field positions are not part of the content.
  EXPECT_EQ(vt::Struct({vt::Field{"a", vt::Int(1), {3, 4}}}), vt::Struct({F("a", vt::Int(1))}));
}

// A value nested far deeper than any parse allows: copy, compare and destroy must not
// recurse per level.
TEST(Value, DeepNestingIsWalkedWithoutRecursion) {
  constexpr int kDepth = 300000;
  vt::Value v = vt::Int(0);
  for (int i = 0; i < kDepth; ++i) {
    if (i % 2) {
      vt::ValueList items;
      // Moving the chain built so far keeps each step cheap; copying it would make the whole build
      // quadratic.
      items.push_back(std::move(v));
      v = vt::List(std::move(items));
    } else {
      vt::FieldList fs;
      fs.push_back(F("x", std::move(v)));
      v = vt::Struct(std::move(fs));
    }
  }
  vt::Value c = v;
  EXPECT_EQ(c, v);
  vt::Value d = v;
  vt::Value* leaf = &d;
  while (leaf->Kind() != vt::KindInt) leaf = leaf->Kind() == vt::KindList ? &leaf->MutableList()[0] : &leaf->MutableObj()[0].Value;
  *leaf = vt::Int(1);
  // Only the innermost value differs, so the comparison has to walk all 300000 levels to find it.
  EXPECT_NE(d, v);
}

vt::Node sample() {
  vt::Node n;
  n.Head = "root";
  // Repeated names, here and among the fields and the "row" children, let the lookups prove that
  // the first match wins.
  n.Attrs = {F("v", vt::Int(1)), F("v", vt::Int(2))};
  n.Fields = {F("a", vt::Int(1)), F("b", vt::Int(2)), F("a", vt::Int(3)), F("c", vt::Int(4))};
  for (auto [head, label] : {std::pair{"row", "a"}, {"row", "b"}, {"other", ""}, {"row", "c"}}) {
    vt::Node& b = n.Blocks.emplace_back();
    b.Head = head;
    b.Label = label;
  }
  return n;
}

TEST(Node, Lookups) {
  vt::Node n = sample();
  ASSERT_NE(n.Attr("v"), nullptr);
  EXPECT_EQ(*n.Attr("v"), vt::Int(1));
  EXPECT_EQ(n.Attr("a"), nullptr);
  EXPECT_EQ(*n.Field("a"), vt::Int(1));
  EXPECT_EQ(n.Field("V"), nullptr);

  // Only the first of the two "a" fields changes; the one at index 2 keeps 3.
  n.SetField("a", vt::String("x"));
  EXPECT_EQ(n.Fields[0].Value, vt::String("x"));
  EXPECT_EQ(n.Fields[2].Value, vt::Int(3));
  n.SetField("new", vt::Int(5));
  EXPECT_EQ(n.Fields.back().Name, "new");
  EXPECT_EQ(n.Fields.back().Pos, vt::Pos{});

  EXPECT_FALSE(n.RemoveField("missing"));
  EXPECT_EQ(n.Fields.size(), 5u);
  EXPECT_TRUE(n.RemoveField("b"));
  ASSERT_EQ(n.Fields.size(), 4u);
  EXPECT_EQ(n.Fields[0].Name, "a");
  EXPECT_EQ(n.Fields[1].Name, "a");
  EXPECT_EQ(n.Fields[2].Name, "c");

  ASSERT_NE(n.Block("row", "b"), nullptr);
  EXPECT_EQ(n.Block("row", "b")->Label, "b");
  // Without a label, the first child with the head matches, whatever its own label.
  EXPECT_EQ(n.Block("row")->Label, "a");
  EXPECT_EQ(n.Block("row", "z"), nullptr);
  EXPECT_EQ(n.Block("Row"), nullptr);

  std::vector<std::string> seen;
  n.EachBlock("row", [&](vt::Node& b) {
    // The label is read before the push_back below, which may move the children and leave b
    // dangling.
    seen.push_back(b.Label);
    vt::Node extra;
    extra.Head = "row";
    n.Blocks.push_back(std::move(extra));  // not visited
  });
  // Each of the three visits appends a row, growing the children from four to seven, yet the count
  // taken at the start stops the walk after four.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Node, CloneIsDeepAndEqual) {
  vt::Node n = sample();
  n.Blocks[0].Fields.push_back(F("l", vt::List({vt::Int(1)})));
  n.Blocks[1].Blocks.emplace_back().Head = "grandchild";
  vt::Node c = n.Clone();
  EXPECT_EQ(c, n);
  EXPECT_EQ(c.Blocks.size(), 4u);
  c.Blocks[0].Fields[0].Value.MutableList()[0] = vt::Int(2);
  EXPECT_EQ(n.Blocks[0].Fields[0].Value.List()[0], vt::Int(1));
  EXPECT_NE(c, n);
  c = n;
  c.Blocks[1].Blocks[0].Label = "x";
  EXPECT_EQ(n.Blocks[1].Blocks[0].Label, "");
  EXPECT_NE(c, n);

  vt::Node moved = std::move(c);
  EXPECT_NE(moved, n);
  // Assigning a node from its own subtree keeps the subtree.
  moved = std::move(moved.Blocks[1]);
  // The target was the parent of the node moved into it; the label "x" given to the grandchild
  // above must survive too.
  EXPECT_EQ(moved.Label, "b");
  EXPECT_EQ(moved.Blocks.at(0).Label, "x");
  moved = n;
  EXPECT_EQ(moved, n);
}

TEST(Node, DeepTreesAreWalkedWithoutRecursion) {
  constexpr int kDepth = 300000;
  vt::Node root;
  root.Head = "n";
  vt::Node* cur = &root;
  for (int i = 0; i < kDepth; ++i) {
    // Growing cur's own list does not move cur, and each node gets just one child, so the pointers
    // along the chain stay valid.
    cur = &cur->Blocks.emplace_back();
    cur->Head = "n";
  }
  vt::Node copy = root;
  EXPECT_EQ(copy, root);
  // cur still points at the deepest node of root, so this changes the original and leaves the copy
  // alone.
  cur->Head = "m";
  EXPECT_NE(copy, root);
}

}  // namespace
