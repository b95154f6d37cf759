#include "vorn/script/bytecode/file.hpp"

#include <gtest/gtest.h>

#include "vorn/script/bytecode/sample_test.hpp"

namespace vorn::script::bytecode {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Emptya() {
  Bytes want = {'V', 'N', 'S', 'B', 7, 0, 2, 0, 1, 'a'};
  want.resize(85, 0);
  return want;
}

// Appends a varint the way the writer does.
void PutUv(Bytes& b, uint64_t v) {
  while (v >= 0x80) b.push_back(uint8_t(v) | 0x80), v >>= 7;
  b.push_back(uint8_t(v));
}

TEST(ModuleFile, EmptyModuleIsTheExact85Bytes) {
  const Bytes got = Encode(NewModule("a"));
  EXPECT_EQ(got, Emptya());
  auto back = Decode(got);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, NewModule("a"));
}

TEST(ModuleFile, VarintsUseTheShortestFormAndReadLongerOnes) {
  struct Case {
    uint64_t v;
    Bytes want;
  } cases[] = {{127, {0x7F}}, {128, {0x80, 0x01}}, {300, {0xAC, 0x02}}};
  for (const auto& c : cases) {
    // A function's line number is a plain varint: it shows the encoding in isolation.
    Module m = NewModule("a");
    Function f;
    f.Lines = {{0, uint32_t(c.v)}};
    m.Functions = {f};
    const Bytes b = Encode(m);
    ASSERT_GE(b.size(), c.want.size());
    EXPECT_EQ(Bytes(b.end() - long(c.want.size()), b.end()), c.want) << c.v;
  }
  // The package length written as a two-byte varint (81 00) still reads.
  Bytes longer = Emptya();
  longer[8] = 0x81;
  longer.insert(longer.begin() + 9, 0x00);
  auto m = Decode(longer);
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->Package, "a");
}

TEST(ModuleFile, SampleRoundTripsFieldForField) {
  const Module m = testing::Sample();
  const Bytes b = Encode(m);
  auto back = Decode(b);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, m);
  EXPECT_EQ(Encode(*back), b);
}

TEST(ModuleFile, EveryProperPrefixIsTruncated) {
  const Bytes b = Encode(testing::Sample());
  for (size_t n = 0; n < b.size(); ++n) {
    auto r = Decode(std::span(b.data(), n));
    ASSERT_FALSE(r) << n;
    EXPECT_TRUE(Is(r.error(), ErrTruncated())) << n << ": " << r.error().Text();
  }
}

TEST(ModuleFile, DecodeErrors) {
  const Bytes ok = Emptya();
  auto with = [&](auto edit) {
    Bytes b = ok;
    edit(b);
    return b;
  };
  struct Case {
    const char* name;
    Bytes in;
    const core::errs::Error& want;
  } cases[] = {
      {"three bytes", {'V', 'N', 'S'}, ErrTruncated()},
      {"magic only", {'V', 'N', 'S', 'B'}, ErrTruncated()},
      {"reversed magic", with([](Bytes& b) { std::swap(b[0], b[3]), std::swap(b[1], b[2]); }), ErrNotModule()},
      {"other magic, short", {'X', 'X', 'X', 'X', 1}, ErrNotModule()},
      {"extra byte", with([](Bytes& b) { b.push_back(0); }), ErrTrailing()},
      {"package longer than the rest", with([](Bytes& b) { b[8] = 77; }), ErrTruncated()},
      {"ten-byte varint with a tenth byte of 2",
       with([](Bytes& b) {
         const uint8_t v[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02};
         b[8] = 0x80;
         b.insert(b.begin() + 9, v + 1, v + 10);
       }),
       ErrTruncated()},
      {"import count beyond the input", with([](Bytes& b) { b[74] = 12; }), ErrTruncated()},
  };
  for (const auto& c : cases) {
    auto r = Decode(c.in);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(Is(r.error(), c.want)) << c.name << ": " << r.error().Text();
    EXPECT_EQ(r.error().Text(), c.want.Text()) << c.name;
  }
}

TEST(ModuleFile, VersionErrorCarriesTheVersion) {
  Module m = NewModule("a");
  m.Version = 6;
  auto r = Decode(Encode(m));
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrVersion()));
  EXPECT_EQ(r.error().Text(), "bytecode: unsupported bytecode version: 6");
  // The language version is the verifier's concern.
  m.Version = 7;
  m.LangVersion = 3;
  EXPECT_TRUE(Decode(Encode(m)));
}

TEST(ModuleFile, OnlyHostSignaturesAndSignalParamsAreParsed) {
  // Type texts of structure, script, cross-script fields and slice types stay text.
  Module m = testing::Sample();
  m.Types[0].Elem = "no such type";
  m.Structs[0].Fields[0].Type = "<";
  m.Scripts[0].Fields[0].Type = "";
  m.XFields[0].Type = "[]void";
  EXPECT_TRUE(Decode(Encode(m)));

  // A signature's or signal parameter's text that does not parse: the encoder writes the
  // reference's text, so the bad text is patched into the bytes.
  const std::string good = "ComponentRef<game.Sprite>";
  const std::string bad = "ComponentRef<game.Sprite";  // the same length less one
  for (const char* where : {"signature", "signal"}) {
    Module n = testing::Sample();
    if (std::string(where) == "signal") n.Imports.clear();
    n.Scripts[0].Signals[1].Params[0] = testing::TR(good.c_str());
    Bytes b = Encode(n);
    std::string s(b.begin(), b.end());
    const size_t at = s.find(good);
    ASSERT_NE(at, std::string::npos);
    s.replace(at - 1, good.size() + 1, std::string(1, char(bad.size())) + bad);
    auto r = Decode(s);
    ASSERT_FALSE(r) << where;
    EXPECT_TRUE(Is(r.error(), ErrTypeRef())) << where << ": " << r.error().Text();
  }
}

TEST(ModuleFile, LineNumbersAreNotBoundedByTheInputLength) {
  // A short module of a long source file: line 70000 and an instruction index past the
  // input's length are plain values, not counts.
  Module m = NewModule("a");
  Function f;
  f.Name = "F";
  f.Registers = 1;
  f.Code = {MakeABC(Opcode::RET, 0, 0, 0)};
  f.Lines = {{0, 70000}, {5000, 4000000000u}};
  m.Functions = {f};
  const Bytes b = Encode(m);
  ASSERT_LT(b.size(), 200u);
  auto r = Decode(b);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Functions[0].Lines, f.Lines);

  // A line varint past 32 bits keeps its low 32 bits.
  m.Functions[0].Lines = {{0, 70000}, {1, 1}};
  Bytes big = Encode(m);
  big.resize(big.size() - 1);  // drop the last line, a one-byte varint
  PutUv(big, (uint64_t(1) << 40) | 9);
  auto r2 = Decode(big);
  ASSERT_TRUE(r2) << r2.error().Text();
  EXPECT_EQ(r2->Functions[0].Lines.back().Line, 9u);
}

TEST(ModuleFile, CountsBeyondTheBytesLeftFailWithoutAllocating) {
  // A function count of 2^62 in an otherwise empty module must fail as truncated, not
  // try to make room for that many functions.
  Bytes b = Emptya();
  b.pop_back();
  PutUv(b, uint64_t(1) << 62);
  auto r = Decode(b);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrTruncated()));
}

}  // namespace
}  // namespace vorn::script::bytecode
