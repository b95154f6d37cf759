// Compiled modules of the script corpus as seeds of the verifier's fuzz loops: real
// compiler output mutated by instruction, table and byte edits must never verify while
// breaking a promise the machine relies on.
#include "vorn/script/verify/fuzz_test.hpp"

#include "vorn/script/compiler/harness_test.hpp"

namespace vorn::script::compiler {
namespace {

std::vector<bytecode::Module> CorpusModules() {
  std::string err;
  auto host = checker::testing::CorpusHost(&err);
  EXPECT_TRUE(host) << err;
  std::vector<bytecode::Module> out;
  for (const auto& c : checker::testing::Cases("valid")) {
    auto r = testing::CompileSources(c.Files, host.get());
    for (auto& [path, o] : r.Packages)
      if (o.Module) out.push_back(std::move(*o.Module));
  }
  return out;
}

TEST(CompiledFuzz, StructuralEditsThatVerifyKeepThePromises) {
  const auto seeds = CorpusModules();
  ASSERT_GE(seeds.size(), 12u);
  const int iters = 5000;
  const int passed = verify::testing::FuzzEdits(seeds, 0x2545F4914F6CDD1Dull, iters);
  EXPECT_GT(passed, int(seeds.size()) * iters / 50) << passed;
}

TEST(CompiledFuzz, ByteEditsThatDecodeAndVerifyKeepThePromises) {
  const auto seeds = CorpusModules();
  const auto [decoded, passed] = verify::testing::FuzzBytes(seeds, 0x9FB21C651E98DF25ull, 5000);
  EXPECT_GT(decoded, 0);
  EXPECT_GT(passed, 0);
}

}  // namespace
}  // namespace vorn::script::compiler
