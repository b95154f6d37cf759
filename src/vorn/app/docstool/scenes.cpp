// The checks that play every step scene and every try scene of the documentation in the
// docs runtime: each must parse, compile, load, run 60 frames without faults or warning
// lines and, for step scenes, validate; a try scene must also draw something.
#include <algorithm>
#include <cctype>
#include <ostream>
#include <set>

#include "vorn/app/docstool/docstool.hpp"
#include "vorn/app/playground/game.hpp"
#include "vorn/app/playground/playground.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/project/refs/refs.hpp"

namespace vorn::app::docstool {

namespace errs = vorn::core::errs;
namespace pg = vorn::app::playground;

namespace {

// At the 1/60 s frame time set in dtRuntime, this is one second of game time.
constexpr int kDtFrames = 60;

// The word that follows "head " at the start of a line at or after from; the position after
// it, or npos.
size_t dtLineWord(std::string_view code, std::string_view head, size_t from, std::string& word) {
  // The scan starts at from as if a line began there. The last line may lack a newline, so its end
  // is clamped to the size of the code. For "package demo" and the head "package ", the word is
  // "demo" and the result is 12.
  for (size_t at = from; at < code.size();) {
    const size_t end = std::min(code.find('\n', at), code.size());
    std::string_view line = code.substr(at, end - at);
    if (line.starts_with(head)) {
      size_t n = head.size();
      while (n < line.size() && (std::isalnum(static_cast<unsigned char>(line[n])) || line[n] == '_')) ++n;
      // A head with no word after it does not count, and the search goes on with the next line.
      if (n > head.size()) {
        word = std::string(line.substr(head.size(), n - head.size()));
        return at + n;
      }
    }
    at = end + 1;
  }
  return std::string_view::npos;
}

std::string dtUpper(std::string s) {
  // The cast matters: toupper is undefined for negative char values.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Returns null once the reason is written to w; the callers then give up with a count of 1.
std::unique_ptr<pg::Playground> dtRuntime(std::ostream& w, std::string_view check) {
  auto p = pg::New();
  if (!p) {
    w << check << ": cannot start the docs runtime: " << p.error().Text() << "\n";
    return nullptr;
  }
  (*p)->SetGame({.Headless = true, .FrameTime = 1.0 / 60, .Device = {}});
  return std::move(*p);
}

}  // namespace

// Gives a script the key it is compiled under: "package demo" followed by "script Door" gives
// "demo/Door". The script line is looked for only after the package line, and without both the key
// is "main".
std::string scriptKey(std::string_view code) {
  std::string pkg, script;
  const size_t after = dtLineWord(code, "package ", 0, pkg);
  if (after == std::string_view::npos || dtLineWord(code, "script ", after, script) == std::string_view::npos)
    return "main";
  return pkg + "/" + script;
}

// Returns an empty string on success, otherwise a phrase that checkSteps puts after "scene at line
// N". The stages run in order and the first failure ends the check, so later ones can rely on a
// parsed, compiled and loaded scene.
std::string playStep(pg::Playground& rt, std::string_view scene, const std::map<std::string, std::string>& files) {
  auto doc = format::vntext::Parse(scene, "step.vnscene");
  if (!doc) return "does not parse: " + doc.error().Text();
  for (const auto& m : project::refs::MissingNodesIn(*doc, "step"))
    return "has " + m.Owner + "." + m.Field + " pointing at node " + m.Target.String() +
           ", which the scene does not define";
  std::string code;
  if (!files.empty()) {
    auto c = rt.TryFiles(files);
    if (!c) return "has scripts that do not compile: " + c.error().Text();
    code = *c;
  }
  auto played = rt.PlayScene("step", scene, code, {}, {});
  if (!played.OK) return "does not load: " + played.Err;
  pg::Game* g = rt.GetGame();
  if (auto ok = g->Step(kDtFrames); !ok) return "stops the engine: " + ok.error().Text();
  auto polled = rt.PollGame();
  if (!polled.Faults.empty()) return "faults: " + polled.Faults[0].Code + " " + polled.Faults[0].Message;
  for (const auto& l : polled.Log) {
    // Folding the case lets one test match any spelling of a level; the prefix takes both "warn"
    // and "warning".
    const std::string level = dtUpper(l.Level);
    if (level == "ERROR" || level.starts_with("WARN")) return "logs " + vorn::core::strs::LowerASCII(level) + ": " + l.Text;
  }
  // Validation comes after the frames have run, and problems of severity Info or lower are let
  // through.
  for (const auto& d : g->ValidateScene())
    if (d.Severity > engine::problems::Info) return "has problem " + d.Code + ": " + d.Message;
  return {};
}

// Snippets are taken in page order, so a scene is played with the checked scripts that stand above
// it on its page. A later script with the same key replaces the earlier one, and each entry starts
// with no scripts. The runtime is made at the first scene and then reused, so entries without
// scenes need none.
int64_t checkSteps(std::span<const docs::Entry> entries, std::ostream& w) {
  std::unique_ptr<pg::Playground> rt;
  int64_t failed = 0;
  for (const auto& e : entries) {
    std::map<std::string, std::string> files;
    for (const auto& s : e.Snippets) {
      if (!s.Check) continue;
      if (s.Lang == "vns") {
        files[scriptKey(s.Code)] = s.Code;
        continue;
      }
      if (s.Lang != "vnscene") continue;
      if (!rt) {
        rt = dtRuntime(w, "steps");
        if (!rt) return 1;
      }
      const std::string why = playStep(*rt, s.Code, files);
      if (why.empty()) continue;
      w << e.ID << ": error: scene at line " << s.Line << " " << why << "\n";
      ++failed;
    }
  }
  if (rt) rt->Stop();
  return failed;
}

int64_t CheckSteps(const docs::Registry& reg, std::ostream& w) { return checkSteps(reg.Entries(), w); }

int64_t checkTry(std::span<const docs::Entry> entries, std::ostream& w) {
  auto rt = dtRuntime(w, "try");
  if (!rt) return 1;
  // The ids of the try scenes this runtime includes, looked up for each entry below.
  std::set<std::string> own;
  for (const auto& id : rt->TryScenes()) own.insert(id);
  int64_t total = 0;
  for (const auto& e : entries) {
    if (e.Try.empty()) continue;
    std::vector<std::string> msgs;
    auto add = [&](std::string m) {
      // One cause can show up both as a failure and in the log or faults. A message that contains
      // an earlier one, or is contained in it, is dropped, so the first wording stays and is
      // counted once.
      for (const auto& have : msgs)
        if (have == m || have.find(m) != std::string::npos || m.find(have) != std::string::npos) return;
      msgs.push_back(std::move(m));
    };
    std::string code;
    // A compile error is held rather than ending the entry: the scene is still played, with empty
    // code, and the error is reported below.
    errs::Error compileErr;
    if (!e.TryScript.empty()) {
      if (auto c = rt->TryFiles({{"main.vns", e.TryScript}}))
        code = *c;
      else
        compileErr = c.error();
    }
    const std::vector<std::vector<uint8_t>> bundles{std::vector<uint8_t>(e.TryArtifacts.begin(), e.TryArtifacts.end())};
    auto played = rt->PlayScene(e.ID, e.Try, code, e.TryPrefabs, bundles);
    bool ran = false;
    // Only the first matching cause is added. A scene outside the runtime's own set comes first,
    // before any compile or load error it may also have.
    if (!own.contains(e.ID)) {
      add("belongs to a module the docs runtime does not include");
    } else if (compileErr) {
      add("script does not compile: " + compileErr.Text());
    } else if (played.OK) {
      if (auto ok = rt->GetGame()->Step(kDtFrames); !ok)
        add("stops the engine: " + ok.error().Text());
      else
        ran = true;
    } else {
      add("does not load: " + played.Err);
    }
    // Logs and faults are read after a failed run as well, but the drawing test applies only when
    // all the frames ran.
    if (rt->GetGame() != nullptr) {
      auto polled = rt->PollGame();
      for (const auto& l : polled.Log)
        if (l.Level != "INFO" && l.Level != "DEBUG") add(l.Text);
      for (const auto& f : polled.Faults) add(f.Code + " " + f.Message);
      // A try page shows the scene running: one whose last frame drew nothing (no camera,
      // or nothing in its view) would show a blank canvas. The renderer counts what it
      // draws on the null device as on a real one.
      if (ran && polled.Stats.Sprites == 0 && polled.Stats.DrawCalls == 0)
        add("draws nothing: the page would show an empty canvas; give the scene a camera and something in its view");
    }
    for (const auto& m : msgs) w << e.ID << ": error: try scene " << m << "\n";
    // Counts messages, unlike checkSteps, which counts scenes: a try scene with two distinct
    // messages adds 2.
    total += int64_t(msgs.size());
  }
  // There is no game to stop or close if no try scene created one.
  if (rt->GetGame() != nullptr) {
    rt->Stop();
    rt->GetGame()->Close();
  }
  return total;
}

int64_t CheckTry(const docs::Registry& reg, std::ostream& w) { return checkTry(reg.Entries(), w); }

}  // namespace vorn::app::docstool
