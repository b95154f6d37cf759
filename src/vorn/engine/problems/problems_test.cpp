/*
 * Tests the problems service through fake sources whose revision and answer the test sets directly
 * and which count how often they are asked. The counters show when a cached answer is reused, the
 * collected messages show order and removal of duplicates, and the revisions show what counts as a
 * change.
 */
#include "vorn/engine/problems/problems.hpp"

#include <gtest/gtest.h>

namespace problems = vorn::engine::problems;
namespace ids = vorn::core::ids;

namespace {

problems::Diagnostic diag(std::string code, std::string msg, problems::Severity sev = problems::Warning,
                          bool blocks = false) {
  return problems::Diagnostic{.Owner = "engine", .Code = std::move(code), .Severity = sev, .Message = std::move(msg),
                              .BlocksPlay = blocks};
}

// A source whose answer and revision the test sets, counting how often it is asked.
struct fakeSource {
  uint64_t rev = 1;
  std::vector<problems::Diagnostic> out;
  int appends = 0;

  // Leaving a function out gives a source with an empty one, the case the service treats
  // specially. The closures point at this object, so it must stay in place while the service
  // collects.
  problems::Source Source(bool withRevision = true, bool withAppend = true) {
    problems::Source s;
    if (withRevision) s.Revision = [this] { return rev; };
    if (withAppend)
      s.Append = [this](std::vector<problems::Diagnostic> list) {
        ++appends;
        list.insert(list.end(), out.begin(), out.end());
        return list;
      };
    return s;
  }
};

std::vector<std::string> messages(const problems::Collected& c) {
  std::vector<std::string> m;
  for (const auto& d : c.List) m.push_back(d.Message);
  return m;
}

TEST(Problems, EmptyServiceIsStable) {
  auto s = problems::New();
  auto a = s->Collect();
  auto b = s->Collect();
  EXPECT_TRUE(a.List.empty());
  EXPECT_EQ(a.Revision, b.Revision);
  // A null service is allowed and gives revision 0 with an empty list.
  EXPECT_EQ(problems::Collect(nullptr).Revision, 0u);
  EXPECT_TRUE(problems::Collect(nullptr).List.empty());
}

TEST(Problems, CachedUntilTheRevisionMoves) {
  auto s = problems::New();
  fakeSource steady, moving;
  steady.out = {diag("A001", "steady")};
  moving.out = {diag("B001", "moving")};
  s->Add(steady.Source());
  s->Add(moving.Source());
  auto first = s->Collect();
  EXPECT_EQ(messages(first), (std::vector<std::string>{"steady", "moving"}));
  const auto* storage = first.List.data();
  auto again = s->Collect();
  EXPECT_EQ(again.Revision, first.Revision);
  EXPECT_EQ(again.List.data(), storage);  // the same list, not rebuilt
  EXPECT_EQ(steady.appends, 1);
  EXPECT_EQ(moving.appends, 1);

  // The answer and the revision must move together: with the revision still at 1, the service
  // would keep its cached answer and miss "more".
  moving.rev = 2;
  moving.out.push_back(diag("B002", "more"));
  auto moved = s->Collect();
  EXPECT_NE(moved.Revision, first.Revision);
  EXPECT_EQ(messages(moved), (std::vector<std::string>{"steady", "moving", "more"}));
  EXPECT_EQ(steady.appends, 1);  // its cached answer is reused
  EXPECT_EQ(moving.appends, 2);
}

TEST(Problems, SourcesWithoutRevisionOrAppend) {
  auto s = problems::New();
  fakeSource always, silent;
  always.out = {diag("C001", "asked every time")};
  s->Add(always.Source(false));
  s->Add(silent.Source(true, false));
  auto a = s->Collect();
  auto b = s->Collect();
  // Two collects mean two requests, as without a revision no answer can be reused.
  EXPECT_EQ(always.appends, 2);
  EXPECT_EQ(messages(b), std::vector<std::string>{"asked every time"});

  // A source that cannot append still moves the revision.
  auto only = problems::New();
  fakeSource counter;
  only->Add(counter.Source(true, false));
  auto r1 = only->Collect().Revision;
  // Going from 1 to 9 changes the combined hash although the list stays empty.
  counter.rev = 9;
  EXPECT_NE(only->Collect().Revision, r1);
  EXPECT_TRUE(only->Collect().List.empty());
  (void)a;
}

TEST(Problems, DuplicatesByKeyFirstWins) {
  auto s = problems::New();
  fakeSource one, two;
  auto d1 = diag("TAG002", "from the first", problems::Warning);
  d1.Subject.Kind = problems::SubjectComponent;
  d1.Subject.Node = ids::NodeID{1, 2};
  auto d2 = d1;
  d2.Message = "from the second";
  d2.Severity = problems::Error;
  d2.Subject.Scene = reinterpret_cast<vorn::scene::Scene*>(0x10);  // the scene is not part of the key
  auto d3 = d1;
  d3.Subject.Line = 4;
  // Of the four diagnostics two survive. The second d1 repeats a key, d2 differs from d1 only in
  // message, severity and scene, which the key leaves out, and d3 stays because its line is 4.
  one.out = {d1, d1};
  two.out = {d2, d3};
  s->Add(one.Source());
  s->Add(two.Source());
  auto c = s->Collect();
  ASSERT_EQ(c.List.size(), 2u);
  EXPECT_EQ(c.List[0].Message, "from the first");
  EXPECT_EQ(c.List[1].Subject.Line, 4);
  // Spells out the format: kind 2, then the node as two halves of 16 hex digits, with the empty
  // field, setting and file leaving only their separators.
  EXPECT_EQ(d1.Key(), "engine|TAG002|2|00000000000000010000000000000002||00000000000000000000000000000000||:0:0");
}

TEST(Problems, AddAndRemoveMoveTheRevision) {
  auto s = problems::New();
  auto r0 = s->Collect().Revision;
  fakeSource src;
  auto remove = s->Add(src.Source());
  auto r1 = s->Collect().Revision;
  remove();
  auto r2 = s->Collect().Revision;
  EXPECT_NE(r0, r1);
  EXPECT_NE(r1, r2);
  EXPECT_NE(r0, r2);  // the generation went up twice
  // A second removal finds no entry with its id and leaves the generation alone, so the revision
  // stays at r2.
  remove();
  EXPECT_EQ(s->Collect().Revision, r2);
  s.reset();
  remove();  // after the service has gone: harmless
}

TEST(Problems, Blocking) {
  auto s = problems::New();
  fakeSource src;
  // X001 does not ask to block and X002 is only a warning, so both are skipped; X003 and X004
  // count, giving 2.
  src.out = {diag("X001", "error, not blocking", problems::Error, false),
             diag("X002", "warning that blocks", problems::Warning, true),
             diag("X003", "first blocker", problems::Error, true), diag("X004", "second blocker", problems::Error, true)};
  s->Add(src.Source());
  auto [first, n] = s->Blocking();
  EXPECT_EQ(n, 2);
  EXPECT_EQ(first.Message, "first blocker");
  auto empty = problems::New();
  // Without a blocker the pair holds a default diagnostic and 0, so callers should look at the
  // count.
  auto [none, zero] = empty->Blocking();
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(none.Code, "");
}

}  // namespace
