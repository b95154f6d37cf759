// The service core: snapshots, request generations, and answers of background work that
// reach the main thread only while they are current, on a queue the test runs by hand and
// on the engine's own job pool.
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <mutex>

#include "vorn/engine/jobs.hpp"
#include "vorn/script/diag/diag.hpp"
#include "vorn/script/langsvc/fixture_test.hpp"

namespace vorn::script::langsvc::coretest {

using fixture::Project;

// Jobs the test runs by hand: Submit and OnMain only queue.
struct Queue final : Jobs {
  std::mutex mu;
  std::vector<Action> work, main;
  void OnMain(Action fn) override {
    std::lock_guard lk(mu);
    main.push_back(std::move(fn));
  }
  void Submit(Action fn) override {
    std::lock_guard lk(mu);
    work.push_back(std::move(fn));
  }
  // Runs the queued work, as workers would, in order.
  void runWork() {
    std::vector<Action> w;
    {
      std::lock_guard lk(mu);
      w.swap(work);
    }
    for (auto& f : w) f();
  }
  // The start of a frame: the actions posted for the main thread.
  void frame() {
    std::vector<Action> m;
    {
      std::lock_guard lk(mu);
      m.swap(main);
    }
    for (auto& f : m) f();
  }
};

// The engine's job pool as the service's Jobs, as the editor host wires it.
struct EngineJobs final : Jobs {
  engine::Jobs& pool;
  explicit EngineJobs(engine::Jobs& p) : pool(p) {}
  void OnMain(Action fn) override { pool.OnMain(std::move(fn)); }
  void Submit(Action fn) override { pool.Submit(std::move(fn)); }
};

TEST(LangsvcCore, FixtureAnalysesCleanly) {
  Project p;
  auto s = p.snap();
  ASSERT_TRUE(s);
  std::string all;
  for (const auto& d : s->Diagnostics)
    if (d.Severity == diag::Severity::Error) all += diag::Format(s->Sources.get(), d) + "\n";
  EXPECT_EQ(all, "");
  EXPECT_EQ(s->Files.size(), 4u);
}

TEST(LangsvcCore, OverlayEditChangesAnalysisAndSearchButNotTheBuild) {
  Project p;
  auto built = p.ws->Build();
  ASSERT_TRUE(built.Gen->Failed.empty());
  const uint64_t v = p.ws->Version();
  const std::string edited = std::string(fixture::kCombat) + "\nfunc Broken() int {\n\treturn \"needle\"\n}\n";
  p.ws->SetOverlay("scripts/combat/hit.vns", edited);
  EXPECT_EQ(p.ws->Version(), v + 1);
  auto s = p.snap();
  EXPECT_EQ(s->Gen, v + 1);
  EXPECT_GT(s->Errors(), 0);
  EXPECT_NE(p.svc->HoverIn(s, p.id("scripts/combat/hit.vns"), p.at("scripts/combat/hit.vns", "Broken")), std::nullopt);
  auto hits = p.ws->Grep("needle", {}, 0);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->Matches.size(), 1u);
  EXPECT_EQ(hits->Matches[0].Path, "scripts/combat/hit.vns");
  auto again = p.ws->Build();
  EXPECT_EQ(again.Gen->ID, built.Gen->ID);
  EXPECT_TRUE(again.Gen->Changed.empty());
  EXPECT_TRUE(again.Gen->Failed.empty());
}

TEST(LangsvcCore, WithoutASnapshotEveryQueryIsEmpty) {
  Project p;
  Service& svc = *p.svc;
  ASSERT_EQ(svc.Latest(), nullptr);
  const source::FileID f = p.id("scripts/player.vns");
  const uint32_t off = p.at("scripts/player.vns", "Strike");
  EXPECT_FALSE(svc.Hover(f, off));
  EXPECT_FALSE(svc.Definition(f, off));
  EXPECT_TRUE(svc.References(f, off).empty());
  EXPECT_TRUE(svc.Symbols(f).empty());
  EXPECT_TRUE(svc.SemanticTokens(f).empty());
  EXPECT_TRUE(svc.WorkspaceSymbols().empty());
  EXPECT_EQ(svc.Stub("stub:vorn/builtin.vns"), nullptr);
  EXPECT_FALSE(svc.ScriptDeclaration("game.Player", ""));
  auto [uses, snap] = svc.ScriptUsages("game.Player", "");
  EXPECT_TRUE(uses.empty());
  EXPECT_EQ(snap, nullptr);
  EXPECT_FALSE(svc.SignatureAt(nullptr, f, "f(", 2));
  EXPECT_TRUE(svc.HintsIn(nullptr, f).empty());
  EXPECT_TRUE(svc.ScriptDocs(nullptr).empty());
}

TEST(LangsvcCore, RefreshKeepsTheNewestSnapshot) {
  Project p;
  auto first = p.svc->Refresh();
  EXPECT_EQ(p.svc->Latest(), first);
  EXPECT_EQ(p.svc->Refresh(), first);  // unchanged workspace: the cached snapshot
  p.ws->SetOverlay("scripts/extra.vns", "package game\n");
  auto second = p.svc->Refresh();
  EXPECT_GT(second->Gen, first->Gen);
  EXPECT_EQ(p.svc->Latest(), second);
  EXPECT_EQ(p.svc->Invalidate(), 1u);
  EXPECT_EQ(p.svc->Invalidate(), 2u);
  EXPECT_EQ(p.svc->Current(), 2u);
}

TEST(LangsvcCore, AnswersRunOnTheNextFrameOnlyWhileTheirGenerationIsCurrent) {
  Queue q;
  Project p(&q);
  const source::FileID f = p.id("scripts/player.vns");
  const uint32_t off = p.at("scripts/player.vns", "pos := node.", 0, 12);
  int fresh = 0, stale = 0;
  p.svc->Complete(p.svc->Current(), f, off, [&](Completion c) {
    ++fresh;
    EXPECT_NE(fixture::find(c.Items, "Position"), nullptr);
  });
  q.runWork();
  EXPECT_EQ(fresh, 0);  // not before the frame
  q.frame();
  EXPECT_EQ(fresh, 1);

  // Answers computed under a generation and held until after an Invalidate are dropped:
  // the generation is judged when the posted action runs, not when the job ended.
  p.svc->Complete(p.svc->Current(), f, off, [&](Completion) { ++stale; });
  p.svc->Diagnostics(p.svc->Current(), [&](std::vector<diag::Diagnostic>) { ++stale; });
  p.svc->Analyze(p.svc->Current(), f, [&](Snap, std::vector<diag::Diagnostic>, std::vector<Token>) { ++stale; });
  q.runWork();
  p.svc->Invalidate();
  q.frame();
  EXPECT_EQ(stale, 0);
}

TEST(LangsvcCore, AnalysisResultsComeFromOneSnapshot) {
  Queue q;
  Project p(&q);
  const std::string path = "scripts/combat/hit.vns";
  const source::FileID f = p.id(path);
  struct got {
    Snap s;
    std::vector<diag::Diagnostic> diags;
    std::vector<Token> toks;
  };
  std::vector<got> answers;
  auto ask = [&] {
    p.svc->Analyze(p.svc->Current(), f, [&](Snap s, std::vector<diag::Diagnostic> d, std::vector<Token> t) {
      answers.push_back({std::move(s), std::move(d), std::move(t)});
    });
  };
  // The editor sends each text as an overlay, invalidates, then asks.
  p.ws->SetOverlay(path, std::string(fixture::kCombat) + "\nconst Broken int = \"x\"\n");
  p.svc->Invalidate();
  ask();
  q.runWork();  // analysed at this version
  const std::string fixed = std::string("// moved down\n") + fixture::kCombat;
  p.ws->SetOverlay(path, fixed);
  p.svc->Invalidate();
  ask();
  q.runWork();
  q.frame();
  ASSERT_EQ(answers.size(), 1u);  // the first answer was overtaken by the edit
  const got& a = answers[0];
  EXPECT_EQ(a.s->Gen, p.ws->Version());
  EXPECT_EQ(a.s->Errors(), 0);
  EXPECT_EQ(a.diags.size(), a.s->Diagnostics.size());
  // Every token names an identifier of the text that snapshot analysed.
  const std::string text = *a.s->Sources->Source(f);
  EXPECT_EQ(text, fixed);
  ASSERT_FALSE(a.toks.empty());
  for (const Token& t : a.toks) {
    ASSERT_LE(t.Span.End, text.size());
    const char c = text[t.Span.Start];
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c)) || c == '_') << t.Span.Start;
  }

  // A file the snapshot does not hold: its snapshot and diagnostics, no tokens.
  answers.clear();
  p.svc->Analyze(p.svc->Current(), 999, [&](Snap s, std::vector<diag::Diagnostic> d, std::vector<Token> t) {
    answers.push_back({std::move(s), std::move(d), std::move(t)});
  });
  q.runWork();
  q.frame();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].s);
  EXPECT_TRUE(answers[0].toks.empty());
}

TEST(LangsvcCore, StaleAnswersAreDroppedOnTheEngineJobPool) {
  engine::Jobs pool(1);
  EngineJobs jobs(pool);
  Project p(&jobs);
  const source::FileID f = p.id("scripts/player.vns");
  const uint32_t off = p.at("scripts/player.vns", "pos := node.", 0, 12);
  // The one worker is held until the requests are invalidated.
  std::latch release(1);
  pool.Submit([&] { release.wait(); });
  int stale = 0, fresh = 0;
  bool done = false;
  p.svc->Complete(p.svc->Current(), f, off, [&](Completion) { ++stale; });
  p.svc->Analyze(p.svc->Current(), f, [&](Snap, std::vector<diag::Diagnostic>, std::vector<Token>) { ++stale; });
  p.svc->Invalidate();
  p.svc->Complete(p.svc->Current(), f, off, [&](Completion c) { fresh += c.Items.empty() ? 0 : 1; });
  release.count_down();
  // The worker runs in order; its last job posts the end marker after every answer.
  pool.Submit([&] { pool.OnMain([&] { done = true; }); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < until) {
    pool.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(stale, 0);
  EXPECT_EQ(fresh, 1);
  pool.stop();
}

// On a pool without threads each request is worked out inside its Submit; the answers
// still come on the main thread at the next drain, and those invalidated by then are
// dropped there.
TEST(LangsvcCore, OnAPoolWithoutThreadsAnswersWaitForTheDrainAndStaleOnesAreDropped) {
  engine::Jobs pool(engine::NoWorkerThreads);
  EngineJobs jobs(pool);
  Project p(&jobs);
  const source::FileID f = p.id("scripts/player.vns");
  const uint32_t off = p.at("scripts/player.vns", "pos := node.", 0, 12);
  int stale = 0, fresh = 0;
  p.svc->Complete(p.svc->Current(), f, off, [&](Completion) { ++stale; });
  p.svc->Analyze(p.svc->Current(), f, [&](Snap, std::vector<diag::Diagnostic>, std::vector<Token>) { ++stale; });
  p.svc->Invalidate();
  p.svc->Complete(p.svc->Current(), f, off, [&](Completion c) { fresh += c.Items.empty() ? 0 : 1; });
  EXPECT_EQ(stale + fresh, 0) << "no answer inside the request";
  pool.drain();
  EXPECT_EQ(stale, 0);
  EXPECT_EQ(fresh, 1);
  pool.stop();
}

TEST(LangsvcCore, CompleteNowAnalysesOnTheCallersThread) {
  Project p;
  const std::string path = "scripts/ai/brain.vns";
  const uint32_t off = p.edit(path, std::string(fixture::kBrain) + "\nfunc extra() {\n\tx := 1\n\tx^^\n}\n");
  ASSERT_EQ(p.svc->Latest()->Gen, p.ws->Version());
  p.ws->SetOverlay(path, std::string(fixture::kBrain) + "\nfunc extra() {\n\tx := 1\n\tx\n}\n");
  auto c = p.svc->CompleteNow(p.id(path), off);
  EXPECT_EQ(p.svc->Latest()->Gen, p.ws->Version());
  ASSERT_FALSE(c.Items.empty());
  EXPECT_EQ(c.Items[0].Label, "x");
  EXPECT_EQ(c.Prefix.Start, off - 1);
}

}  // namespace vorn::script::langsvc::coretest
