/*
 * Pins the cache key from both sides. One digest over a small fixed input holds the byte layout
 * still, and a table of single changes shows that each of them moves the key. The same inputs
 * stated another way, by naming the default language version or filling the maps in another order,
 * must leave it alone.
 */
#include <gtest/gtest.h>

#include <functional>

#include "vorn/script/compiler/compiler.hpp"

namespace vorn::script::compiler {
namespace {

using Sources = core::strs::StringMap<std::string>;
using Deps = core::strs::StringMap<bytecode::Hash>;

std::string Hex(const bytecode::Hash& h) { return core::strs::HexEncode(h.data(), h.size()); }

bytecode::Hash Filled(uint8_t b) {
  bytecode::Hash h;
  h.fill(b);
  return h;
}

TEST(CacheKey, LayoutOfTheDigestedBytes) {
  // Header 07 00 02 00 00 00 00 00, the ABI hash, each source as name, 8-byte length and
  // bytes in name order, each dependency as path and hash.
  const Sources sources{{"b.vns", ""}, {"a.vns", "abc"}};
  const Deps deps{{"game/util", Filled(0x11)}};
  // The empty b.vns still adds its name and a zero length, and a.vns goes first although it is
  // listed second.
  EXPECT_EQ(Hex(CacheKey(sources, deps, Options{}, bytecode::Hash{})),
            "277aec4e6982c8bdcb81ca435d8a1faf1f8dbfafa11ba6b14d39e9e3df19477f");
}

TEST(CacheKey, EveryInputCounts) {
  const Sources sources{{"a.vns", "package a\nfunc F() {}\n"}, {"b.vns", "package a\n"}};
  const Deps deps{{"game/util", Filled(1)}, {"game/ai", Filled(2)}};
  const Options opt{};
  const bytecode::Hash abi = Filled(9);
  const bytecode::Hash base = CacheKey(sources, deps, opt, abi);

  struct Case {
    const char* name;
    std::function<bytecode::Hash()> key;
  } changed[] = {
      {"a source byte",
       [&] {
         // Each case edits its own copy, so the shared inputs stay as they were for the cases
         // after it.
         Sources s = sources;
         s["a.vns"][0] = 'P';
         return CacheKey(s, deps, opt, abi);
       }},
      {"a file name",
       [&] {
         // The text moves unchanged and still sorts second, so the name alone makes the
         // difference.
         Sources s = sources;
         s["c.vns"] = s["b.vns"];
         s.erase("b.vns");
         return CacheKey(s, deps, opt, abi);
       }},
      {"a dependency's hash",
       [&] {
         Deps d = deps;
         // Flips one bit in the last byte of the 32, so a digest that stopped short would show.
         d["game/ai"][31] ^= 1;
         return CacheKey(sources, d, opt, abi);
       }},
      {"the debug flag", [&] { return CacheKey(sources, deps, Options{.Debug = true}, abi); }},
      {"the language version", [&] { return CacheKey(sources, deps, Options{.LangVersion = 1}, abi); }},
      {"the ABI hash", [&] { return CacheKey(sources, deps, opt, Filled(8)); }},
  };
  for (const auto& c : changed) EXPECT_NE(Hex(c.key()), Hex(base)) << c.name;

  EXPECT_EQ(Hex(CacheKey(sources, deps, Options{.LangVersion = 2}, abi)), Hex(base));
  // The same maps filled in other orders.
  Sources s2;
  s2["b.vns"] = sources.at("b.vns");
  s2["a.vns"] = sources.at("a.vns");
  Deps d2;
  d2["game/ai"] = deps.at("game/ai");
  d2["game/util"] = deps.at("game/util");
  EXPECT_EQ(Hex(CacheKey(s2, d2, opt, abi)), Hex(base));
}

}  // namespace
}  // namespace vorn::script::compiler
