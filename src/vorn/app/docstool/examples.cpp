// The checks that prove the diagnostics' examples in the docs runtime: every script
// diagnostic reproduces from its documented example, and every diagnostic page's example
// scene produces its page's code.
#include <algorithm>
#include <ostream>

#include "vorn/app/docstool/docstool.hpp"
#include "vorn/app/playground/game.hpp"
#include "vorn/app/playground/playground.hpp"
#include "vorn/script/diag/help.hpp"

namespace vorn::app::docstool {

namespace pg = vorn::app::playground;

// Sorting the codes keeps the problems in the same order from run to run. A runtime that does not
// start yields a single problem under the id "diagnostics"; after that, each code that fails to
// reproduce adds one, so an empty list means success.
std::vector<docs::Problem> DiagnosticProblems() {
  auto rt = pg::New();
  if (!rt) return {docs::Problem{"diagnostics", true, "cannot start the docs runtime: " + rt.error().Text()}};
  auto codes = script::diag::Codes();
  std::sort(codes.begin(), codes.end());
  std::vector<docs::Problem> out;
  for (const auto& code : codes) {
    pg::Diagnostic d;
    if (auto ok = (*rt)->Reproduce(code, d); !ok) out.push_back(docs::Problem{code, true, ok.error().Text()});
  }
  return out;
}

int64_t checkExamples(std::span<const docs::Entry> entries, std::ostream& w) {
  auto made = pg::New();
  if (!made) {
    w << "examples: cannot start the docs runtime: " << made.error().Text() << "\n";
    return 1;
  }
  auto& rt = **made;
  rt.SetGame({.Headless = true, .FrameTime = 1.0 / 60, .Device = {}});
  // Counts failing examples, not messages: the paths below add at most one per entry.
  int64_t failed = 0;
  for (const auto& e : entries) {
    if (e.Kind != docs::Kind::Code || !e.Diag || e.Diag->Example.empty()) continue;
    const std::string& id = e.ID;
    std::string code;
    // An example without a script leaves code empty and is played as a scene alone. One whose
    // script does not compile fails here and is never played.
    if (!e.Diag->ExampleScript.empty()) {
      auto c = rt.TryFiles({{"main.vns", e.Diag->ExampleScript}});
      if (!c) {
        w << id << ": error: example script does not compile: " << c.error().Text() << "\n";
        ++failed;
        continue;
      }
      code = *c;
    }
    std::string reason;
    // A diagnostic can surface at different stages, so seen gathers it from four places:
    // validation of the loaded scene, the game's problems after 60 frames, the faults, and the
    // log, where the id is searched for in the text.
    bool seen = false;
    auto played = rt.PlayScene("example-" + id, e.Diag->Example, code, {}, {});
    if (played.OK) {
      pg::Game* g = rt.GetGame();
      for (const auto& d : g->ValidateScene()) seen = seen || d.Code == id;
      if (auto ok = g->Step(60); !ok) reason = "stops the engine: " + ok.error().Text();
      for (const auto& d : g->Problems()) seen = seen || d.Code == id;
    } else {
      reason = "does not load: " + played.Err;
    }
    // Polled after a failed load too, when there is a game to ask.
    if (rt.GetGame() != nullptr) {
      auto polled = rt.PollGame();
      for (const auto& f : polled.Faults) seen = seen || f.Code == id;
      for (const auto& l : polled.Log) seen = seen || l.Text.find(id) != std::string::npos;
    }
    // A scene that fails to load or stops the engine is reported even when its code was seen.
    if (!reason.empty()) {
      w << id << ": error: example " << e.Diag->ExampleFile << " " << reason << "\n";
      ++failed;
    } else if (!seen) {
      w << id << ": error: example of " << id << " does not produce " << id << "\n";
      ++failed;
    }
  }
  if (rt.GetGame() != nullptr) {
    rt.Stop();
    rt.GetGame()->Close();
  }
  return failed;
}

int64_t CheckExamples(const docs::Registry& reg, std::ostream& w) { return checkExamples(reg.Entries(), w); }

}  // namespace vorn::app::docstool
