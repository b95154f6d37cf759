// The script corpus under testdata/script: every valid package checks without a single
// diagnostic, every invalid one reports exactly the lines of its expect.txt, and the
// invalid cases together reach every code the checker reports.
//
// Set VORN_UPDATE_GOLDEN=1 to rewrite the expect.txt files from the checker's output
// (then review the difference before committing it).
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "vorn/script/checker/harness_test.hpp"
#include "vorn/script/diag/help.hpp"

namespace vorn::script::checker {
namespace {

TEST(Corpus, ValidPackagesCheckClean) {
  auto cases = testing::Cases("valid");
  ASSERT_GE(cases.size(), 9u);
  for (const auto& c : cases) {
    auto r = testing::CheckSources(c.Files, &testing::SharedCorpusHost());
    EXPECT_EQ(testing::Lines(*r.Sources, r.All()), "") << c.Name;
    EXPECT_FALSE(r.A->Scripts.empty() && r.A->Packages.empty()) << c.Name;
  }
}

// analysis.txt beside a valid package pins what the compiler reads: the type and constant
// of every expression and what every call and selector resolved to.
TEST(Corpus, ValidPackagesRecordTheirAnalysis) {
  bool update = std::getenv("VORN_UPDATE_GOLDEN") != nullptr;
  int compared = 0;
  for (const auto& c : testing::Cases("valid")) {
    auto r = testing::CheckSources(c.Files, &testing::SharedCorpusHost());
    std::string got = testing::Dump(r);
    auto golden = c.Dir / "analysis.txt";
    if (update) {
      std::ofstream(golden, std::ios::binary) << got;
      continue;
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << c.Name;
    EXPECT_EQ(got, testing::ReadFile(golden)) << c.Name;
    ++compared;
  }
  if (!update) {
    EXPECT_GE(compared, 9);
  }
}

TEST(Corpus, InvalidPackagesReportTheirExpectedDiagnostics) {
  auto cases = testing::Cases("invalid");
  ASSERT_FALSE(cases.empty());
  bool update = std::getenv("VORN_UPDATE_GOLDEN") != nullptr;
  for (const auto& c : cases) {
    auto r = testing::CheckSources(c.Files, &testing::SharedCorpusHost());
    std::string got = testing::Lines(*r.Sources, r.All());
    if (update) {
      std::ofstream(c.Dir / "expect.txt", std::ios::binary) << got;
      continue;
    }
    EXPECT_FALSE(c.Expect.empty()) << c.Name << " has no expect.txt";
    EXPECT_EQ(got, c.Expect) << c.Name;
  }
}

// The codes of the checker's own diagnostics, including those of the declarations the
// resolver leaves to it.
const char* const kCheckerCodes[] = {
    "VNS2001", "VNS2002", "VNS2003", "VNS2004", "VNS2005", "VNS2006", "VNS2007", "VNS2008", "VNS2009",
    "VNS2010", "VNS2011", "VNS2012", "VNS2013", "VNS2014", "VNS2015", "VNS2016", "VNS2017", "VNS2018",
    "VNS2019", "VNS2020", "VNS2021", "VNS2022", "VNS2023", "VNS2024", "VNS2025", "VNS2026", "VNS2027",
    "VNS2028", "VNS2029", "VNS2031", "VNS2050", "VNS2051", "VNS2052", "VNS2053", "VNS2054", "VNS2055", "VNS2056",
    "VNS2057", "VNS2058", "VNS2059", "VNS2060", "VNS2061", "VNS3001", "VNS3002", "VNS3003", "VNS3004",
    "VNS3005", "VNS3006", "VNS3007", "VNS4006", "VNS4008", "VNS5001",
};

TEST(Corpus, InvalidCasesReachEveryCheckerCode) {
  std::set<std::string> reported;
  for (const auto& c : testing::Cases("invalid")) {
    // Each case is named after the code it is about and reports it.
    std::string code = "VNS" + c.Name.substr(3, 4);
    EXPECT_TRUE(c.Name.starts_with("vns")) << c.Name;
    EXPECT_NE(c.Expect.find(" " + code + ": "), std::string::npos) << c.Name;
    for (size_t at = c.Expect.find(" VNS"); at != std::string::npos; at = c.Expect.find(" VNS", at + 1))
      reported.insert(c.Expect.substr(at + 1, 7));
  }
  for (const char* code : kCheckerCodes) {
    EXPECT_TRUE(reported.contains(code)) << code << " is reached by no invalid case";
    EXPECT_NE(diag::Explain(code), nullptr) << code << " has no help";
  }
}

}  // namespace
}  // namespace vorn::script::checker
