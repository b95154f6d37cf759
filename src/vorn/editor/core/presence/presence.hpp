// Where the coding agent works in the editor and what it just touched: one marker per
// actor, short highlights (flashes) of applied changes, outlines (ghosts) of removed
// nodes, marks on script lines and edit marks on fields that a pending proposal will
// change. Data only; the follow service writes it and the panels read it every frame.
// Times are seconds of the editor's platform clock, always passed in by the caller.
// Main thread only; every query is a scan of small lists and allocates nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"

namespace vorn::editor::core::presence {

using vorn::core::ids::NodeID;

// A place in the editor.
struct Spot {
  std::string Doc{};
  NodeID Node{};
  std::string Type{}, Field{};
  int64_t Line = 0;
  std::string Panel{};  // "code", "table", "console", "problems", or empty for a scene place
  friend bool operator==(const Spot&, const Spot&) = default;
};

struct Who {
  std::string Name;
  presence::Spot Spot;
  double At = 0;
};

enum FlashKind : uint8_t { FlashChange = 0, FlashAdd = 1, FlashGhost = 2 };

struct Flash {
  presence::Spot Spot;
  FlashKind Kind = FlashChange;
  double At = 0;
  vorn::core::mathx::Rect Ghost{};  // the removed node's bounds (FlashGhost)
  std::string Name;                 // the removed node's name (FlashGhost)
};

struct Lines {
  std::string Doc;
  int64_t From = 0, To = 0;
  double At = 0;
  std::vector<std::string> Pending;  // the proposed lines while the proposal waits
};

struct Edit {
  presence::Spot Spot;
  int64_t Card = 0;
};

class Model {
 public:
  bool Following = false;

  uint64_t Rev() const { return rev_; }
  void Move(std::string_view name, const Spot& spot, double now);
  // The named marker's spot and arrival time while it is present (under 5 s old).
  bool Where(std::string_view name, double now, Spot& spot, double& at) const;
  std::vector<Who>& Present(double now, std::vector<Who>& into) const;
  // The age of the first present marker on that document and non-zero node.
  bool At(std::string_view doc, NodeID node, double now, double& age) const;
  void Light(const Flash& f);
  float FieldLight(std::string_view doc, NodeID node, std::string_view type, std::string_view field, double now) const;
  float NodeLight(std::string_view doc, NodeID node, std::string_view type, double now) const;
  void Ghosts(std::string_view doc, double now, const std::function<void(const Flash&, float)>& fn) const;
  void Mark(const Lines& l);
  void Unmark(std::string_view doc, int64_t from);
  void LinesOf(std::string_view doc, double now, const std::function<void(const Lines&, float)>& fn) const;
  void SetEdits(const std::vector<Edit>& edits);
  bool Editing(std::string_view doc, NodeID node, std::string_view type, std::string_view field) const;
  void Clear();
  void Prune(double now);

  const std::vector<Who>& Markers() const { return who_; }
  const std::vector<Flash>& Flashes() const { return flashes_; }
  const std::vector<Lines>& LineMarks() const { return lines_; }
  const std::vector<Edit>& Edits() const { return edits_; }

 private:
  std::vector<Who> who_;
  std::vector<Flash> flashes_;
  std::vector<Lines> lines_;
  std::vector<Edit> edits_;
  uint64_t rev_ = 0;
};

// A flash's strength at now: 1 - age/2 while younger than 2 seconds, else 0.
float FlashStrength(double at, double now);
// A line mark's strength: 1 while pending, else fading over 10 seconds.
float LineStrength(const Lines& l, double now);

}  // namespace vorn::editor::core::presence
