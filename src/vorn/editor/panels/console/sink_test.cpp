/*
 * Checks the console sink from record to snapshot: how a record's fields become an entry, when a
 * repeat folds into the newest entry, what a full or cleared ring keeps, and what the level
 * counters report. The ring tests call Write directly, read the result through a reused Snapshot
 * buffer and compare identifiers with the revision, which rises with each record. The text helpers
 * are tested on their own, without a sink. One test goes through a logger from eight threads, and
 * the last one counts heap allocations once the ring is warm.
 */
#include "vorn/editor/panels/console/sink.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/stats/metrics.hpp"

namespace vorn::editor::panels::console {
namespace {

using log::F;
using log::Field;
using log::Level;

// The fields are passed on as a span, not copied, so they must outlive every use of the record.
log::Record rec(std::string_view msg, std::span<const Field> fs = {}, Level l = Level::INFO,
                std::string_view ch = "editor", double t = 1) {
  return log::Record{t, l, ch, msg, fs};
}

// Goes straight to entryOf and past the ring, so the ID stays 0 and Count stays 1, which the field
// test relies on.
Entry entry(std::string_view msg, std::vector<Field> fs) {
  Entry e;
  entryOf(e, rec(msg, fs));
  return e;
}

TEST(ConsoleSink, EntryFieldsFollowTheirKeys) {
  struct Case {
    const char* name;
    std::vector<Field> fields;
    std::string text, code, cause, asset, path;
    int64_t line;
  };
  // A non-empty path wins over file in either order, while an empty path leaves file in charge.
  // Line is read from a signed integer only: 12 as text or as uint64_t gives 0, and a later line
  // field of the wrong type sets an earlier 4 back to 0.
  const std::vector<Case> cases = {
      {"no fields", {}, "loaded", "", "", "", "", 0},
      {"code and asset",
       {F("code", "CFG004"), F("asset", "tex/a.png"), F("n", 3), F("ok", true), F("f", 0.1)},
       "loaded code=CFG004 asset=tex/a.png n=3 ok=true f=0.1", "CFG004", "", "tex/a.png", "", 0},
      {"err sentence", {F("err", "tag TAG001 is unknown")}, "loaded err=tag TAG001 is unknown", "", "TAG001", "", "", 0},
      {"err error value", {F("err", vorn::core::errs::Plain("bad VNS2001: x"))}, "loaded err=bad VNS2001: x", "", "VNS2001", "", "",
       0},
      {"dotted code is no cause", {F("err", "sceneio.parse")}, "loaded err=sceneio.parse", "", "", "", "", 0},
      {"file then path", {F("file", "a.vns"), F("path", "b.vns")}, "loaded file=a.vns path=b.vns", "", "", "", "b.vns", 0},
      {"empty path then file", {F("path", ""), F("file", "a.vns")}, "loaded path= file=a.vns", "", "", "", "a.vns", 0},
      {"path then file", {F("path", "b.vns"), F("file", "a.vns")}, "loaded path=b.vns file=a.vns", "", "", "", "b.vns", 0},
      {"line as int64", {F("line", int64_t(12))}, "loaded line=12", "", "", "", "", 12},
      {"line as text", {F("line", "12")}, "loaded line=12", "", "", "", "", 0},
      {"line unsigned", {F("line", uint64_t(12))}, "loaded line=12", "", "", "", "", 0},
      {"later line resets", {F("line", int64_t(4)), F("line", "x")}, "loaded line=4 line=x", "", "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Entry e = entry("loaded", c.fields);
    EXPECT_EQ(e.Text, c.text);
    EXPECT_EQ(e.Code, c.code);
    EXPECT_EQ(e.Cause, c.cause);
    EXPECT_EQ(e.Asset, c.asset);
    EXPECT_EQ(e.Path, c.path);
    EXPECT_EQ(e.Line, c.line);
    EXPECT_EQ(e.Count, 1);
    EXPECT_EQ(e.ID, 0u);
  }
  EXPECT_EQ(entry("", {F("k", 1)}).Text, " k=1") << "an empty message with fields starts with a space";
}

TEST(ConsoleSink, DiagnosticCodesStandAsWholeWords) {
  // The limits of the pattern from both sides: one capital (A001) and nine (ABCDEFGHI001) fail
  // while eight pass, and two digits (AB12) and six (AB123456) fail while five pass. A failed
  // candidate does not end the search, so the scan goes past TAG_001 and finds HLT009.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"CFG004", "CFG004"},         {"see TAG001.", "TAG001"},  {"xTAG001", ""},       {"TAG001x", ""},
      {"A001", ""},                 {"ABCDEFGHI001", ""},       {"ABCDEFGH001", "ABCDEFGH001"},
      {"AB12", ""},                 {"AB123456", ""},           {"AB12345", "AB12345"}, {"TAG_001 HLT009", "HLT009"},
      {"abc TAG01 then VNS2001", "VNS2001"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(firstCode(text), want) << text;
}

TEST(ConsoleSink, FoldsRepeatsOfTheNewestEntryOnly) {
  Sink s(16);
  const Field a[] = {F("n", 1)}, b[] = {F("n", 2)};
  // Three equal records make one entry that keeps the first identifier, 1, and takes the last
  // time, 3.0. The revision and the warning counter still advance for each record.
  for (double t : {1.0, 2.0, 3.0}) s.Write(rec("same", a, Level::WARN, "editor", t));
  std::vector<Entry> buf;
  s.Snapshot(buf);
  ASSERT_EQ(buf.size(), 1u);
  EXPECT_EQ(buf[0].ID, 1u);
  EXPECT_EQ(buf[0].Count, 3);
  EXPECT_EQ(buf[0].Time, 3.0);
  EXPECT_EQ(s.Revision(), 3u);
  EXPECT_EQ(s.Counts().Warnings, 3);

  s.Write(rec("same", b, Level::WARN));           // other field value: other text
  s.Write(rec("same", a, Level::WARN));           // A again after B
  s.Write(rec("same", a, Level::WARN, "play"));   // other channel
  s.Write(rec("same", a, Level::ERROR, "play"));  // other level
  s.Snapshot(buf);
  ASSERT_EQ(buf.size(), 5u);
  // The two folded writes used up revisions 2 and 3, so the next stored entry gets 4 and the
  // identifiers have a gap.
  const uint64_t ids[] = {1, 4, 5, 6, 7};
  for (size_t i = 0; i < buf.size(); ++i) EXPECT_EQ(buf[i].ID, ids[i]);
  const auto c = s.Counts();
  EXPECT_EQ(c.Info, 0);
  // Three folded warnings plus three of the four later records: folding does not lower the counts
  // per level.
  EXPECT_EQ(c.Warnings, 6);
  EXPECT_EQ(c.Errors, 1);
}

TEST(ConsoleSink, FullRingDropsTheOldestAndClearNeverReusesIdentifiers) {
  // One record more than there are slots, so just the entry with identifier 1 falls out and the
  // front is the record with i=2.
  Sink s(4000);
  for (int i = 1; i <= 4001; ++i) {
    // The changing field makes each text differ from the one before; with equal texts and levels
    // the records could fold and the ring would not fill.
    const Field f[] = {F("i", i)};
    s.Write(rec("r", f, Level(i % 6)));
  }
  std::vector<Entry> buf;
  s.Snapshot(buf);
  ASSERT_EQ(buf.size(), 4000u);
  EXPECT_EQ(buf.front().ID, 2u);
  EXPECT_EQ(buf.front().Text, "r i=2");
  EXPECT_EQ(buf.back().Text, "r i=4001");

  // Clear takes a revision of its own. The revision is 4001 here, Clear moves it to 4002, and the
  // next record is stored as 4003, which is before + 2.
  const uint64_t before = s.Revision();
  s.Clear();
  EXPECT_GT(s.Revision(), before);
  EXPECT_TRUE(s.Snapshot(buf).empty());
  const auto c = s.Counts();
  EXPECT_EQ(c.Info + c.Warnings + c.Errors, 0);
  s.Write(rec("after"));
  s.Snapshot(buf);
  ASSERT_EQ(buf.size(), 1u);
  EXPECT_EQ(buf[0].ID, before + 2);
}

// Slots are reused through the writers' scratch entries: every field of an entry comes
// from its own record, never from the record that held the slot before.
TEST(ConsoleSink, ReusedSlotsKeepNoFieldOfTheirFormerEntry) {
  Sink s(2);
  const Field full[] = {F("code", "EDT001"), F("err", "failed: IMP123"), F("asset", "a1"), F("path", "p.vns"),
                        F("line", int64_t(7))};
  // Six writes into two slots put three records through each slot, so strings of earlier records
  // come back through the scratch entry. The last pair leaves the full record as the older entry
  // and the bare one as the newer.
  for (int round = 0; round < 3; ++round) {
    s.Write(rec("full", full, Level::WARN, "assets", 2));
    s.Write(rec("bare", {}, Level::INFO, "editor", 3));
  }
  std::vector<Entry> buf;
  s.Snapshot(buf);
  ASSERT_EQ(buf.size(), 2u);
  const Entry& f = buf[0];
  EXPECT_EQ(std::tuple(f.Code, f.Cause, f.Asset, f.Path, f.Line, f.Channel, f.Level, f.Time),
            std::tuple("EDT001", "IMP123", "a1", "p.vns", int64_t(7), "assets", Level::WARN, 2.0));
  const Entry& b = buf[1];
  EXPECT_EQ(std::tuple(b.Code, b.Cause, b.Asset, b.Path, b.Line, b.Channel, b.Level, b.Time, b.Text),
            std::tuple("", "", "", "", int64_t(0), "editor", Level::INFO, 3.0, "bare"));
  EXPECT_EQ(b.ID, f.ID + 1);
}

TEST(ConsoleSink, LevelsOutsideTheSixAreStoredButNotCounted) {
  Sink s(2);
  // Level 9 lies past the six counters, so it must not be used as an index into them; the entry is
  // still kept and shows its level as L9.
  s.Write(rec("odd", {}, Level(9)));
  std::vector<Entry> buf;
  ASSERT_EQ(s.Snapshot(buf).size(), 1u);
  EXPECT_EQ(buf[0].Message().Level, "L9");
  const auto c = s.Counts();
  EXPECT_EQ(c.Info + c.Warnings + c.Errors, 0);
}

TEST(ConsoleSink, DetailsLeaveOutEmptyTextsAndEscapeMarkup) {
  Entry e = entry("a <b> & c", {});
  e.Level = Level::ERROR;
  e.Time = 1.5;
  // Empty code, cause, path and asset are left out of the JSON, while line and count are written
  // even at 0 and 1.
  EXPECT_EQ(details(e),
            "{\n  \"time\": 1.5,\n  \"level\": \"ERROR\",\n  \"channel\": \"editor\",\n"
            "  \"text\": \"a \\u003cb\\u003e \\u0026 c\",\n  \"line\": 0,\n  \"count\": 1\n}");
  e = entry("x", {F("code", "CFG004"), F("err", "CFG005 bad"), F("path", "p.vns"), F("asset", "a"), F("line", int64_t(3))});
  const std::string d = details(e);
  for (const char* k : {"\"code\": \"CFG004\"", "\"causeCode\": \"CFG005\"", "\"path\": \"p.vns\"", "\"asset\": \"a\"",
                        "\"line\": 3"})
    EXPECT_NE(d.find(k), std::string::npos) << k;
  // The order of the keys is part of the expected output, not only their presence.
  EXPECT_LT(d.find("\"code\""), d.find("\"causeCode\""));
  EXPECT_LT(d.find("\"asset\""), d.find("\"line\""));
}

TEST(ConsoleSink, FirstLine) {
  EXPECT_EQ(firstLine("one line"), "one line");
  EXPECT_EQ(firstLine("first\nsecond"), "first \u2026");
  // The cut is made at the newline alone, so the carriage return before it stays in the text.
  EXPECT_EQ(firstLine("first\r\nsecond"), "first\r \u2026");
}

// Eight threads through one logger: every record is counted, the held entries keep
// rising identifiers, and each thread's repeats fold or stay apart as they arrived.
TEST(ConsoleSink, EightThreadsLogAtOnce) {
  auto sink = std::make_shared<Sink>(512);
  auto logger = log::New({sink});
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      auto l = logger->With("t" + std::to_string(t));
      for (int i = 0; i < kEach; ++i) {
        // i / 2 gives the same number to two records in a row. Records 0 and 1 both log i=0 at
        // INFO and may fold; records 2 and 3 both log i=1, but the second is a warning, so they
        // stay apart.
        if (i % 4 == 3)
          l.Warn("tick", F("i", i / 2));
        else
          l.Info("tick", F("i", i / 2));  // pairs repeat unless another thread cuts in
      }
    });
  for (auto& t : ts) t.join();
  const auto c = sink->Counts();
  // Of the 16000 records one in four is a warning, which leaves 12000 infos and 4000 warnings,
  // however the threads interleave.
  EXPECT_EQ(c.Info, kThreads * kEach * 3 / 4);
  EXPECT_EQ(c.Warnings, kThreads * kEach / 4);
  EXPECT_EQ(sink->Revision(), uint64_t(kThreads * kEach));
  std::vector<Entry> buf;
  sink->Snapshot(buf);
  ASSERT_EQ(buf.size(), 512u) << "the ring overflowed and holds its full length";
  int64_t held = 0;
  for (size_t i = 0; i < buf.size(); ++i) {
    held += buf[i].Count;
    EXPECT_GE(buf[i].Count, 1);
    EXPECT_LE(buf[i].Count, 2);
    if (i > 0) EXPECT_LT(buf[i - 1].ID, buf[i].ID);
  }
  // 512 entries of at most two records each stand for at most 1024 of the 16000 records, yet the
  // counters above cover them all.
  EXPECT_LT(held, kThreads * kEach);
}

TEST(ConsoleSinkAllocations, WarmWritesAndSnapshotsAllocateNothing) {
  Sink s(64);
  const Field f[] = {F("path", "scenes/main.vnscene"), F("line", int64_t(7)), F("code", "CFG004")};
  auto round = [&](int base) {
    // 200 writes go round the 64 slots more than three times. i % 97 differs between neighbours,
    // so none of them folds.
    for (int i = 0; i < 200; ++i) {
      const Field g[] = {f[0], f[1], f[2], F("i", base + i % 97)};
      s.Write(rec("a message of some length", g, Level(i % 5)));
    }
  };
  std::vector<Entry> buf;
  round(1000);  // every slot and the thread's scratch entry reach their sizes
  // This first copy gives the buffer its entries and their string space, which the measured
  // Snapshot then reuses.
  s.Snapshot(buf);
  std::vector<log::Record> recs;
  // Sized once and not grown afterwards, because each record below holds a span into it.
  std::vector<std::array<Field, 4>> fields(200);
  // The numbers run from 2000 to 2096 and those of the warm-up from 1000 to 1096: equally many
  // digits, so no text outgrows the strings already held.
  for (int i = 0; i < 200; ++i) fields[size_t(i)] = {f[0], f[1], f[2], F("i", 2000 + i % 97)};
  for (int i = 0; i < 200; ++i) recs.push_back(rec("a message of some length", fields[size_t(i)], Level(i % 5)));
  // Records and fields are built before this point, so the difference covers just Write and
  // Snapshot.
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (const log::Record& r : recs) s.Write(r);
  s.Snapshot(buf);
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u);
}

}  // namespace
}  // namespace vorn::editor::panels::console
