/*
 * Checks that a host function can fill a script's list through Out, and that Packer moves a struct
 * through value slots with no machine. The fixture binds one function, Overlap, which the list
 * tests call with different lists; it returns how many elements it wrote, so 0 means the list was
 * taken as empty. The remaining tests cover the refusal of heap types and the slot layout of a
 * packed struct.
 */
#include "vorn/script/bind/out.hpp"

#include <gtest/gtest.h>

#include <array>

#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/harness_test.hpp"

namespace vorn::outtest {
// Each field fills one slot, six in all, and none needs the heap, so NewPacker accepts the struct.
struct Contact {
  core::mathx::Vec2 Point;
  core::mathx::Vec2 Normal;
  float Depth;
  scene::NodeHandle A;
  scene::NodeHandle B;
  int32_t Layer;
  static void vorn_fields(schema::FieldList<Contact>& f) {
    VORN_FIELD(Point);
    VORN_FIELD(Normal);
    VORN_FIELD(Depth);
    VORN_FIELD(A);
    VORN_FIELD(B);
    VORN_FIELD(Layer);
  }
};
}  // namespace vorn::outtest

namespace {

namespace abi = vorn::script::abi;
namespace bind = vorn::script::bind;
namespace vm = vorn::script::vm;
namespace scene = vorn::scene;
namespace ot = vorn::outtest;
using bind::bindtest::Call;
using bind::bindtest::Host;

struct OutFixture : ::testing::Test {
  bind::Registry r;
  bind::Ctx ctx;
  vm::Machine m;
  void SetUp() override {
    m.Env = &ctx;
    // A query that fills the caller's list with handles and gives how many it wrote.
    bind::Func1<bind::Out<scene::NodeHandle>, int64_t>(
        r.Module("vorn/physics"), "Overlap", [](bind::Ctx&, bind::Out<scene::NodeHandle> out) {
          int64_t n = 0;
          // Set's bool adds 1 per element written, and element i gets index 10 + i, so the fourth
          // holds 13.
          for (int64_t i = 0; i < out.Cap(); i++) n += out.Set(i, scene::NodeHandle{uint32_t(10 + i), 1});
          // Cap() is one past the last element; for an empty Out this is index 0, which must be
          // refused before the null codec is used.
          EXPECT_FALSE(out.Set(out.Cap(), {}));
          EXPECT_FALSE(out.Get(-1).second);
          return n;
        });
  }
  int64_t overlap(vm::Value list) {
    const abi::TypeRef slice = abi::SliceOf(abi::T(abi::Kind::NodeRef));
    // One register serves both ways: the list goes in and the count replaces it.
    std::array<vm::Value, 1> w{list};
    auto st = Call(m, Host(r, "vorn/physics", "Overlap", abi::Sig(abi::T(abi::Kind::Int), {slice})), w);
    EXPECT_TRUE(st) << st.error().Text();
    return w[0].Int();
  }
};

TEST_F(OutFixture, TheHostWritesTheScriptsListInPlace) {
  ASSERT_TRUE(r.Errors().empty()) << r.Errors().front().Text();
  EXPECT_EQ(r.Table().Func("vorn/physics", "Overlap")->String(), "([]NodeRef) int");
  std::array<vm::Value, 4> four{};
  const vm::Value list = m.MakeSlice(1, 0, four);
  EXPECT_EQ(overlap(list), 4);
  const auto view = m.SliceData(list);
  ASSERT_EQ(view.Data.size(), 4u);
  EXPECT_EQ(bind::NodeOf(view.Data[3]).Index, 13u);
}

TEST_F(OutFixture, NilListsAndListsOfAnotherWidthAreEmpty) {
  EXPECT_EQ(overlap(vm::Value{}), 0);
  std::array<vm::Value, 4> vals{};
  // A NodeRef takes one slot, so a list of width 2 gives an Out with Cap() 0 and its values stay
  // untouched.
  const vm::Value wide = m.MakeSlice(2, 0, vals);
  EXPECT_EQ(overlap(wide), 0);
  EXPECT_TRUE(m.SliceData(wide).Data[0].IsZero());
  EXPECT_EQ(overlap(m.Intern("not a list")), 0);
}

TEST(BindOut, HeapElementsAreRefusedAtBinding) {
  bind::Registry r;
  bind::Proc1<bind::Out<std::string>>(r.Module("vorn/t"), "Names", [](bind::Ctx&, bind::Out<std::string>) {});
  ASSERT_EQ(r.Errors().size(), 1u);
  EXPECT_EQ(r.Errors()[0].Text(), "vorn/t.Names: Out of string: the element must not live on the VM heap");
}

TEST(BindPacker, StructsPackWithoutAMachine) {
  bind::Registry r;
  ASSERT_NE(bind::Struct<ot::Contact>(r.Module("vorn/physics"), "Contact"), nullptr);
  auto p = bind::NewPacker<ot::Contact>(r);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Slots(), 6);
  EXPECT_EQ(p->Ref().String(), "struct:vorn/physics.Contact");
  // One slot more than the struct needs: the 99 in the last shows that Put stays within its six.
  std::array<vm::Value, 7> w{};
  w[6] = vm::Int(99);
  p->Put(w, ot::Contact{{1, 2}, {0, 1}, 0.5f, {3, 1}, {4, 1}, -2});
  EXPECT_EQ(w[5].Int(), -2);
  EXPECT_EQ(w[6].Int(), 99);
  EXPECT_EQ(p->Get(w).B.Index, 4u);
  EXPECT_EQ(bind::NewPacker<std::string>(r).error().Text(), "string cannot be packed without a VM heap");
}

}  // namespace
