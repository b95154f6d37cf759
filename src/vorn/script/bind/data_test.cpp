/*
 * Runs data access end to end with in-memory loaders. The fixture registers Event as the row type
 * AudioEvent, and the tests look up the resulting intrinsics by name and signature and call them
 * on a machine with a binding context. They check which fields survive, what each operation writes
 * into the window, and which fault follows a nil reference, a missing row or a failing loader. The
 * last test covers asset-reference types and needs no fixture.
 */
#include "vorn/script/bind/data.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>

#include "vorn/core/curve/curve.hpp"
#include "vorn/script/bind/harness_test.hpp"

namespace vorn::datatest {

// One field for each case of the field filter. Volume and Cooldown are kept, Clips and Fade have
// types a struct cannot carry and are reported, and hidden (unexported) and Skipped (tagged "-")
// vanish without a report.
struct Event {
  float Volume;
  std::vector<float> Clips;
  core::curve::Curve Fade;
  int32_t hidden;
  int32_t Skipped;
  double Cooldown;
  static void vorn_fields(schema::FieldList<Event>& f) {
    VORN_FIELD(Volume);
    VORN_FIELD(Clips);
    VORN_FIELD(Fade);
    VORN_FIELD(hidden);
    VORN_FIELD(Skipped, "-");
    VORN_FIELD(Cooldown, "-cool");
  }
};

struct ClipRef {
  core::ids::AssetID ID;
};
// Larger than one identity, so it fails the layout check of AssetRefType.
struct TwoFields {
  core::ids::AssetID ID;
  int32_t More;
};

}  // namespace vorn::datatest

namespace {

namespace abi = vorn::script::abi;
namespace bind = vorn::script::bind;
namespace vm = vorn::script::vm;
namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace dat = vorn::datatest;
using bind::bindtest::Call;
using bind::bindtest::FaultOf;
using bind::bindtest::Host;

struct DataFixture : ::testing::Test {
  bind::Registry r;
  bind::Ctx ctx;
  vm::Machine m;
  std::map<std::string, dat::Event> rows{{"boom", dat::Event{0.5f, {}, {}, 0, 0, 2.0}}};
  // Counts loader calls, so a test can show that a call failed before reaching its loader.
  int loads = 0;
  std::vector<std::string> left;
  const ids::AssetID table{1, 2};

  void SetUp() override {
    // Without a context here, each intrinsic would end with the "without a binding context" error.
    m.Env = &ctx;
    bind::DataLoaders<dat::Event> l;
    l.Record = [this](bind::Ctx&, ids::AssetID id) -> errs::Result<dat::Event> {
      loads++;
      // Two ways to fail, picked by the identity: 9 gives a ready fault, which must pass
      // unchanged, and 8 a plain error, which must be given a fault code.
      if (id.Hi == 9) return std::unexpected(vm::NewFault("VNS6004", "asset gone"));
      if (id.Hi == 8) return std::unexpected(errs::Plain("disk on fire"));
      return dat::Event{1.5f, {}, {}, 0, 0, 0.25};
    };
    l.Row = [this](bind::Ctx&, ids::AssetID, std::string_view key) -> errs::Result<std::optional<dat::Event>> {
      loads++;
      auto it = rows.find(std::string(key));
      // A missing row is a successful answer without a value. Has turns it into false and Row into
      // a fault.
      if (it == rows.end()) return std::optional<dat::Event>();
      return std::optional(it->second);
    };
    l.Rows = [this](bind::Ctx&, ids::AssetID) -> errs::Result<int64_t> {
      loads++;
      return int64_t(rows.size());
    };
    auto got = bind::DataAccess<dat::Event>(r, "AudioEvent", l, bind::Doc("AudioEvent is an audio event asset."));
    ASSERT_TRUE(got) << got.error().Text();
    left = *got;
  }

  abi::TypeRef ref(std::string kind) { return abi::TypeRef{abi::Kind::AssetRef, std::move(kind), nullptr}; }
  const abi::TypeRef rec{abi::Kind::Struct, "vorn/data.AudioEvent", nullptr};
  const abi::TypeRef str = abi::T(abi::Kind::String);
};

TEST_F(DataFixture, TheRowTypeKeepsWhatAStructCanCarry) {
  EXPECT_EQ(left, (std::vector<std::string>{"Clips", "Fade"}));
  auto def = r.Table().Struct("vorn/data", "AudioEvent");
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(def->Fields.size(), 2u);
  EXPECT_EQ(def->Fields[1].Name, "Cooldown");  // "-cool" is no "-"
  // One slot for each kept field: Cooldown is a double here but crosses as a single float.
  EXPECT_EQ(def->Slots, 2);
  EXPECT_EQ(r.Info("vorn/data", "AudioEvent").Doc, "AudioEvent is an audio event asset.");
  EXPECT_TRUE(r.Table().Module("vorn/data"));
}

TEST_F(DataFixture, CopyRowHasAndLen) {
  // Copy reads only the first slot, but its result takes two, so the window has to be this long.
  std::array<vm::Value, 2> w{bind::AssetValue({5, 6}), vm::Value{}};
  ASSERT_TRUE(Call(m, Host(r, "#AssetRef", "Copy<vorn/data.AudioEvent>", abi::Sig(rec, {ref("data:AudioEvent")})), w));
  EXPECT_EQ(w[0].Float(), 1.5f);
  EXPECT_EQ(w[1].Float(), 0.25f);

  const auto row = Host(r, "#AssetRef", "Row<vorn/data.AudioEvent>", abi::Sig(rec, {ref("table:AudioEvent"), str}));
  w = {bind::AssetValue(table), m.Intern("boom")};
  ASSERT_TRUE(Call(m, row, w));
  EXPECT_EQ(w[0].Float(), 0.5f);

  const auto has =
      Host(r, "#AssetRef", "Has<vorn/data.AudioEvent>", abi::Sig(abi::T(abi::Kind::Bool), {ref("table:AudioEvent"), str}));
  // The quotes in the key are there for the fault text checked below, which must show them
  // escaped.
  w = {bind::AssetValue(table), m.Intern("quiet \"one\"")};
  ASSERT_TRUE(Call(m, has, w));
  EXPECT_EQ(w[0].A, 0u);
  // Set again because Has wrote its answer over the table reference in slot 0.
  w = {bind::AssetValue(table), m.Intern("quiet \"one\"")};
  auto st = Call(m, row, w);
  ASSERT_FALSE(st);
  EXPECT_EQ(FaultOf(st.error()), "VNS6004 table has no row \"quiet \\\"one\\\"\"");

  std::array<vm::Value, 1> one{bind::AssetValue(table)};
  ASSERT_TRUE(Call(m, Host(r, "#AssetRef", "Len<vorn/data.AudioEvent>",
                           abi::Sig(abi::T(abi::Kind::Int), {ref("table:AudioEvent")})),
                   one));
  EXPECT_EQ(one[0].Int(), 1);
}

TEST_F(DataFixture, NilReferencesAndLoaderErrorsFault) {
  const auto copy = Host(r, "#AssetRef", "Copy<vorn/data.AudioEvent>", abi::Sig(rec, {ref("data:AudioEvent")}));
  const auto len =
      Host(r, "#AssetRef", "Len<vorn/data.AudioEvent>", abi::Sig(abi::T(abi::Kind::Int), {ref("table:AudioEvent")}));
  std::array<vm::Value, 2> w{};
  EXPECT_EQ(FaultOf(Call(m, len, w).error()), "VNS6004 data reference is nil");
  // The nil check comes before the loader.
  EXPECT_EQ(loads, 0);
  w[0] = bind::AssetValue({9, 0});
  EXPECT_EQ(FaultOf(Call(m, copy, w).error()), "VNS6004 asset gone");
  w[0] = bind::AssetValue({8, 0});
  EXPECT_EQ(FaultOf(Call(m, copy, w).error()), "VNS6010 disk on fire");

  // A stale key reads as the empty key.
  const auto has =
      Host(r, "#AssetRef", "Has<vorn/data.AudioEvent>", abi::Sig(abi::T(abi::Kind::Bool), {ref("table:AudioEvent"), str}));
  // With a row stored under the empty key, Has can answer 1 only if the stale string below is read
  // as "".
  rows[""] = dat::Event{};
  w = {bind::AssetValue(table), vm::Value{(uint64_t(77) << 32) | 3, 0}};
  ASSERT_TRUE(Call(m, has, w));
  EXPECT_EQ(w[0].A, 1u);
}

TEST_F(DataFixture, ARowTypeRegisteredTwiceIsRefused) {
  // The loaders may stay empty: registration fails on the row type before they could be called.
  bind::DataLoaders<dat::Event> none;
  // A new name does not help, since the check goes by the C++ type.
  auto again = bind::DataAccess<dat::Event>(r, "AudioEvent2", none);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "data type AudioEvent2: host type datatest.Event is already a script struct");
  auto plain = bind::DataAccess<int32_t>(r, "Number", bind::DataLoaders<int32_t>{});
  EXPECT_EQ(plain.error().Text(), "data type Number: int32 is not a struct");
}

TEST(BindAssetRefType, RecordsOfOneIdentity) {
  bind::Registry r;
  EXPECT_TRUE(bind::AssetRefType<dat::ClipRef>(r, "anim"));
  // Repeating the same kind succeeds and changes nothing.
  EXPECT_TRUE(bind::AssetRefType<dat::ClipRef>(r, "anim"));
  EXPECT_EQ(bind::AssetRefType<dat::ClipRef>(r, "audio").error().Text(),
            "datatest.ClipRef is already an asset reference of kind anim");
  // An AssetID has the right size but no member ID, so it is not a reference type itself.
  EXPECT_EQ(bind::AssetRefType<ids::AssetID>(r, "x").error().Text(),
            "ids.ID128 must be a struct with a single ids.AssetID field");
  EXPECT_FALSE(bind::AssetRefType<dat::TwoFields>(r, "x"));

  auto c = bind::codecOf<dat::ClipRef>(r);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ref.String(), "AssetRef<anim>");
  std::array<vm::Value, 1> w{};
  c->put(nullptr, w, dat::ClipRef{{3, 4}});
  EXPECT_EQ(w[0], (vm::Value{3, 4}));
  EXPECT_EQ(c->get(nullptr, w).ID, (ids::AssetID{3, 4}));
  EXPECT_EQ(bind::hostFault(errs::Plain("x")).As<vm::Fault>()->Code, "VNS6010");
}

}  // namespace
