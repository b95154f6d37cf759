// Following the coding agent: each tool step (a tool name and its JSON arguments) becomes
// a place in the editor; the agent's presence marker moves there and, while following is
// on and not paused, the editor's views go there too. The agent's proposal cards become
// marks: lines a pending proposal changes, outlines of nodes it removes, fields it edits,
// and flashes on what an applied one changed. Following pauses while the user works and
// resumes after the user was idle for a while. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/editor/core/agentui/agentui.hpp"
#include "vorn/editor/core/presence/presence.hpp"
#include "vorn/editor/core/selection/selection.hpp"

namespace vorn::editor::core::follow {

using presence::Spot;
using vorn::core::ids::NodeID;
using vorn::core::mathx::Rect;

// The editor's navigation as the service drives it (the shell provides it).
class Nav {
 public:
  virtual ~Nav() = default;
  virtual std::optional<Rect> Bounds(std::string_view doc, NodeID node) = 0;
  virtual std::string FieldName(uint64_t type, uint64_t field) = 0;
  virtual void Frame(std::string_view doc, NodeID node) = 0;
  virtual void Inspect(std::string_view doc, NodeID node, std::string_view type) = 0;
  virtual std::optional<NodeID> Node(std::string_view doc, std::string_view node) = 0;
  virtual void OpenData(std::string_view doc, std::string_view key) = 0;
  virtual std::optional<selection::DocID> OpenScene(std::string_view doc) = 0;
  virtual void OpenScript(std::string_view doc, int64_t line) = 0;
  virtual void Reveal(std::string_view doc, NodeID node) = 0;
  virtual int64_t ScriptLine(std::string_view doc, std::string_view text) = 0;
  virtual void ShowConsole() = 0;
  virtual void ShowProblems() = 0;
  virtual std::string TypeName(uint64_t type) = 0;
};

class Service {
 public:
  presence::Model* Model = nullptr;
  selection::Service* Sel = nullptr;  // the agent's own selection; may be absent
  follow::Nav* Nav = nullptr;
  double Resume = 30;  // seconds of user inactivity after which following resumes; 0: never

  bool On() const { return on_; }
  void SetOn(bool on);
  bool Paused() const { return on_ && paused_; }
  bool Active() const { return on_ && !paused_; }
  void ResumeNow() { paused_ = false; }
  void UserActive(double now);
  void Tick(double now);
  void Step(std::string_view tool, std::string_view args, double now);
  void Go(std::string_view tool, std::string_view args);
  void GoTo(const Spot& s);
  void Cards(const std::vector<agentui::Card>& cards, double now);
  void Defer(const Spot& s, std::function<void()> run);

  // The place a step names; documents are opened only when open is set.
  std::optional<Spot> resolve(std::string_view tool, std::string_view args, bool open);

 private:
  struct deferred {
    Spot spot;
    std::function<void()> run;
  };
  struct ghost {
    int64_t card = 0;
    presence::Flash flash;
  };
  void stateChanged(const agentui::Card& c, agentui::State s, double now);
  void applied(const agentui::Card& c, double now);
  Spot changeSpot(const agentui::Card& c, const agentui::Change& ch);
  // The same spot written into s, its strings' storage reused, names cached by identity:
  // the per-frame card pass allocates nothing once warm.
  void changeSpotInto(Spot& s, const agentui::Card& c, const agentui::Change& ch);
  void redo(const Spot& s);
  void moveAgent(const Spot& s, double now);

  bool on_ = false, paused_ = false;
  double lastUser_ = 0;
  std::map<int64_t, agentui::State> seen_;
  std::vector<deferred> deferred_;
  std::vector<presence::Edit> edits_;
  std::map<uint64_t, std::string> typeNames_;
  std::map<std::pair<uint64_t, uint64_t>, std::string> fieldNames_;
  std::vector<ghost> ghosts_;
};

}  // namespace vorn::editor::core::follow
