/*
 * Pins the exact text of a log line and the way a logger filters and delivers records. The line
 * tests call FormatLine directly with a given time, so whole lines can be compared. The logger
 * tests use real loggers, whose clock runs, and so look only at messages or at the text after the
 * time.
 */
#include "vorn/core/log/log.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "vorn/core/errs/errs.hpp"

namespace vlog = vorn::core::log;
namespace errs = vorn::core::errs;
using vlog::F;

namespace {

// fs lives until the return, which keeps the record's span of fields valid while the line is
// built.
std::string line(vlog::Level lvl, std::string_view ch, std::string_view msg, std::vector<vlog::Field> fs = {},
                 double t = 1.5) {
  std::string out;
  vlog::FormatLine(out, vlog::Record{t, lvl, ch, msg, fs});
  return out;
}

TEST(TextLine, LevelPaddingAndChannel) {
  EXPECT_EQ(line(vlog::Level::INFO, "engine", "started"), "1.500 INFO  [engine] started\n");
  EXPECT_EQ(line(vlog::Level::TRACE, "", "m"), "1.500 TRACE [] m\n");
  EXPECT_EQ(line(vlog::Level::WARN, "a", "m"), "1.500 WARN  [a] m\n");
  // L7 is two characters, so three spaces of padding and the separator give four before the
  // bracket.
  EXPECT_EQ(line(vlog::Level(7), "a", "m"), "1.500 L7    [a] m\n");
  EXPECT_EQ(line(vlog::Level(12), "a", "m"), "1.500 L12   [a] m\n");
}

TEST(TextLine, TimeIsWrittenInFullHoweverLong) {
  // A record's time is the caller's value; a long one must not be cut or over-read.
  const std::string got = line(vlog::Level::INFO, "a", "m", {}, 1e300);
  // 1e300 has 301 digits before the point, and they do not end in zeros because the nearest double
  // is written out exactly.
  const std::string want = "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371"
                           "3750804478640437044438328838781769425232353604305756447921847867069828483872009265758037"
                           "3783023379478809005936895323497079994508111903896764088007465274278014249457925878882005"
                           "6842838115669472196386865459400540160.000 INFO  [a] m\n";
  EXPECT_EQ(got, want);
}

TEST(TextLine, FieldRendering) {
  struct Case {
    vlog::Field f;
    std::string want;
  };
  // An é with a no-break space holds nothing that calls for quotes and stays as it is. Once a
  // plain space forces quoting, the no-break space is escaped too, while é is kept.
  const Case cases[] = {
      {F("k", ""), "k=\"\""},
      {F("k", "a=b"), "k=\"a=b\""},
      {F("k", "two words"), "k=\"two words\""},
      {F("k", "plain"), "k=plain"},
      {F("k", "tab\there"), "k=\"tab\\there\""},
      {F("k", "q\"\x01\x7f\xff"), "k=\"q\\\"\\x01\\x7f\\xff\""},
      {F("k", "é\u00a0"), "k=é\u00a0"},
      {F("k", "é\u00a0 x"), "k=\"é\\u00a0 x\""},
      {F("k", 1e6), "k=1e+06"},
      {F("k", 0.1), "k=0.1"},
      {F("k", 3.14159265), "k=3.14159"},
      {F("k", 1234567.0f), "k=1.23457e+06"},
      {F("k", -42), "k=-42"},
      {F("k", false), "k=false"},
      {F("k", errs::New("vfs.io", "disk full")), "k=\"vfs.io: disk full\""},
      {F("k", errs::Error()), "k=<nil>"},
      {F("k", nullptr), "k=<nil>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line(vlog::Level::INFO, "c", "m", {c.f}), "1.500 INFO  [c] m " + c.want + "\n") << c.want;
  }
}

TEST(Logger, LevelFilteringAndSinkOrder) {
  std::vector<std::string> got;
  auto a = std::make_shared<vlog::FuncSink>([&](const vlog::Record& r) { got.push_back("a:" + std::string(r.Msg)); });
  auto b = std::make_shared<vlog::FuncSink>([&](const vlog::Record& r) { got.push_back("b:" + std::string(r.Msg)); });
  auto l = vlog::New({a});
  l->AddSink(b);
  auto ch = l->With("engine");
  ch.Debug("hidden");
  ch.Info("shown", F("n", 1));
  // ch shares this logger, so the new level also applies to the channel made earlier.
  l->SetLevel(vlog::Level::WARN);
  EXPECT_FALSE(ch.Enabled(vlog::Level::INFO));
  ch.Info("hidden");
  ch.Fatal("fatal");
  EXPECT_EQ(got, (std::vector<std::string>{"a:shown", "b:shown", "a:fatal", "b:fatal"}));
}

TEST(Logger, TextSinkWritesLines) {
  auto os = std::make_shared<std::ostringstream>();
  auto l = vlog::New({vlog::NewTextSink(os)});
  l->With("gpu").Warn("slow", F("ms", 16.7));
  std::string s = os->str();
  EXPECT_NE(s.find(" WARN  [gpu] slow ms=16.7\n"), std::string::npos) << s;
  // The first line feed is also the last character, so exactly one line was written.
  EXPECT_EQ(s.find('\n'), s.size() - 1);
}

TEST(Logger, NopAcceptsEverything) {
  auto l = vlog::Nop();
  l->With("x").Error("nothing", F("a", 1));
  EXPECT_EQ(l->Level(), vlog::Level::INFO);
}

}  // namespace
