/*
 * Fixes the exact text and JSON of an export report, byte for byte where the layout matters. Most
 * cases start from finished(), a complete successful export, and change the few fields that lead
 * Print or JSON down another path. The check-only case builds its own sparse report instead, to
 * show which keys and rows disappear.
 */
#include "vorn/app/export/report.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vorn::app::exporter {
namespace {

namespace problems = vorn::engine::problems;

// The cases sit at the unit limits: 1023 is the last plain byte count, and 1048575 stays in KB
// although it rounds to 1024.0.
TEST(ExportBytes, Thresholds) {
  const struct {
    int64_t n;
    const char* want;
  } cases[] = {{0, "0 B"},          {-5, "-5 B"},          {1023, "1023 B"},       {1536, "1.5 KB"},
               {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}};
  for (const auto& c : cases) EXPECT_EQ(Bytes(c.n), c.want) << c.n;
}

// The message is derived from the code, "m EXP001" for EXP001, so an expected line shows which
// diagnostic it came from.
problems::Diagnostic reportDiag(const char* code, problems::Severity sev, const char* file) {
  problems::Diagnostic d;
  d.Code = code;
  d.Severity = sev;
  d.Message = "m " + std::string(code);
  d.Subject.File = file;
  return d;
}

// Fills each field that yields a row except the gzip size, which one test adds itself.
Report finished() {
  Report r;
  r.Target = "linux/amd64";
  r.Profile = "release";
  r.Out = "/p/exports/linux-amd64-release";
  r.Binary = "game";
  r.BinarySize = 2048;
  r.Data = std::vector<runtime::bundle::Size>{{.Kind = "texture", .Count = 3, .Bytes = 1536}};
  // Differs from the texture's 1536 bytes on purpose of the rows: 1700 / 1024 prints as 1.7 KB on
  // the Data row, 1536 as 1.5 KB on the kind row.
  r.DataSize = 1700;
  r.Artifacts = 3;
  r.Modules = {"core", "render2d"};
  r.Millis = 1234;
  r.Hash = std::string(64, 'a');
  // Present but empty: the checks ran and found nothing, so Print writes no issue lines.
  r.Issues.emplace();
  return r;
}

TEST(ExportReport, PrintsAlignedRowsOfAFinishedExport) {
  std::ostringstream w;
  finished().Print(w);
  EXPECT_EQ(w.str(),
            "Target        linux/amd64\n"
            "Profile       release\n"
            "Output        /p/exports/linux-amd64-release\n"
            "Binary        game (2.0 KB)\n"
            "Data          1.7 KB in 3 artifacts\n"
            "  texture     1.5 KB, 3\n"
            "Modules       core, render2d\n"
            "Time          1.2 s\n"
            "Content hash  aaaaaaaaaaaaaaaa\n");
}

// "  animation-clip" is 16 characters with its indent, four more than "Content hash", so "Target"
// is now followed by 10 + 2 blanks.
TEST(ExportReport, AKindLabelLongerThanTheOthersWidensTheColumn) {
  Report r = finished();
  r.Data->push_back({.Kind = "animation-clip", .Count = 1, .Bytes = 10});
  r.BinaryGzip = 1024;
  std::ostringstream w;
  r.Print(w);
  EXPECT_NE(w.str().find("Target            linux/amd64\n"), std::string::npos) << w.str();
  EXPECT_NE(w.str().find("  animation-clip  10 B, 1\n"), std::string::npos);
  EXPECT_NE(w.str().find("game (2.0 KB, gzip 1.0 KB)"), std::string::npos);
}

// Two of the four diagnostics are errors, hence "2 problem(s)". The report still has a binary, yet
// no rows follow, because the blocked line ends the output. Findings without a file are printed
// under "export".
TEST(ExportReport, BlockedPrintsIssuesAndCountsOnlyErrors) {
  Report r = finished();
  r.Blocked = true;
  r.Diagnostics = {reportDiag("EXP001", problems::Error, "project.vorn"), reportDiag("EXP008", problems::Warning, "a"),
                   reportDiag("EXP003", problems::Error, ""), reportDiag("X1", problems::Info, "")};
  r.Issues.emplace();
  for (const auto& d : r.Diagnostics) r.Issues->push_back(IssueOf(d));
  std::ostringstream w;
  r.Print(w);
  EXPECT_EQ(w.str(),
            "project.vorn: error EXP001: m EXP001\n"
            "a: warning EXP008: m EXP008\n"
            "export: error EXP003: m EXP003\n"
            "export: info X1: m X1\n"
            "export: blocked by 2 problem(s)\n");
}

// No binary means no rows, even though target, profile and output are set. In the JSON the empty
// binary, gzip size, hash, error and file keys drop out, while zero sizes and counts stay. The
// angle brackets pass through unescaped.
TEST(ExportReport, CheckOnlyRunPrintsIssuesOnlyAndItsJSONLeavesOutEmptyKeys) {
  Report r;
  r.Target = "web";
  r.Profile = "development";
  r.Out = "/o";
  r.Modules = {"core"};
  r.Issues = std::vector<Issue>{{.Code = "EXP004", .Severity = "warning", .Message = "x <y>", .File = ""}};
  std::ostringstream text;
  r.Print(text);
  EXPECT_EQ(text.str(), "export: warning EXP004: x <y>\n");
  std::ostringstream js;
  ASSERT_TRUE(r.JSON(js));
  EXPECT_EQ(js.str(),
            "{\n"
            "  \"target\": \"web\",\n"
            "  \"profile\": \"development\",\n"
            "  \"out\": \"/o\",\n"
            "  \"binarySize\": 0,\n"
            "  \"data\": null,\n"
            "  \"dataSize\": 0,\n"
            "  \"artifacts\": 0,\n"
            "  \"modules\": [\n"
            "    \"core\"\n"
            "  ],\n"
            "  \"millis\": 0,\n"
            "  \"blocked\": false,\n"
            "  \"issues\": [\n"
            "    {\n"
            "      \"code\": \"EXP004\",\n"
            "      \"severity\": \"warning\",\n"
            "      \"message\": \"x <y>\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

// The binary is still set here, so it is the error alone that keeps the rows from being printed;
// the JSON carries the data gathered so far along with the error.
TEST(ExportReport, JSONOfAFailureBeforeTheChecksHasNullIssuesAndItsError) {
  Report r = finished();
  r.Issues.reset();
  r.Error = "boom";
  std::ostringstream js;
  ASSERT_TRUE(r.JSON(js));
  EXPECT_NE(js.str().find("\"issues\": null"), std::string::npos);
  EXPECT_NE(js.str().find("\"error\": \"boom\""), std::string::npos);
  // The match spans line breaks and indentation, so it also fixes the key order kind, count,
  // bytes.
  EXPECT_NE(js.str().find("\"data\": [\n    {\n      \"kind\": \"texture\",\n      \"count\": 3,\n      \"bytes\": 1536"),
            std::string::npos)
      << js.str();
  std::ostringstream text;
  r.Print(text);
  EXPECT_EQ(text.str(), "");  // a failed export prints no rows
}

}  // namespace
}  // namespace vorn::app::exporter
