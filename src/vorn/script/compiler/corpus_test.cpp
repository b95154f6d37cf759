// The script corpus through the compiler: every package of every valid case compiles
// without a diagnostic, passes the verifier and the host import check, survives the
// module file unchanged and prints as a listing.
#include <gtest/gtest.h>

#include <sstream>

#include "vorn/script/bytecode/disasm.hpp"
#include "vorn/script/bytecode/file.hpp"
#include "vorn/script/compiler/harness_test.hpp"
#include "vorn/script/verify/verify.hpp"

namespace vorn::script::compiler {
namespace {

TEST(CompileCorpus, ValidPackagesCompileVerifyRoundTripAndPrint) {
  std::string err;
  auto host = checker::testing::CorpusHost(&err);
  ASSERT_TRUE(host) << err;
  auto cases = checker::testing::Cases("valid");
  ASSERT_GE(cases.size(), 9u);
  int modules = 0;
  for (const auto& c : cases) {
    auto r = testing::CompileSources(c.Files, host.get());
    ASSERT_EQ(checker::testing::Lines(*r.Check.Sources, r.Check.All()), "") << c.Name;
    EXPECT_EQ(testing::Diags(r), "") << c.Name;
    for (const auto& [path, out] : r.Packages) {
      SCOPED_TRACE(c.Name + " " + path);
      ASSERT_TRUE(out.Module);
      const bytecode::Module& m = *out.Module;
      ++modules;
      for (const auto& d : verify::Module(m)) ADD_FAILURE() << d.Message;
      for (const auto& d : verify::Imports(m, *host)) ADD_FAILURE() << d.Message;
      EXPECT_EQ(m.ABIHash, host->Hash());
      EXPECT_EQ(m.Hash, InterfaceHash(*r.Check.A, path));
      auto back = bytecode::Decode(bytecode::Encode(m));
      ASSERT_TRUE(back) << back.error().Text();
      EXPECT_TRUE(*back == m);
      std::ostringstream listing;
      bytecode::DisassembleSource(listing, m);
      EXPECT_NE(listing.str().find(m.Package), std::string::npos);
      for (const auto& f : m.Functions) {
        EXPECT_FALSE(f.Code.empty()) << f.Name;
        EXPECT_FALSE(f.Lines.empty()) << f.Name;
        EXPECT_FALSE(f.File.empty()) << f.Name;
      }
    }
  }
  EXPECT_GE(modules, 12);
}

}  // namespace
}  // namespace vorn::script::compiler
