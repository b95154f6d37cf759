/*
 * Stores timestamped markers, flashes and line marks and works out their visibility from the time
 * passed to each query. Expired entries are therefore already hidden before Prune removes them.
 * Changes to markers, flashes and line marks raise rev_, while SetEdits and Prune leave it alone.
 */
#include "vorn/editor/core/presence/presence.hpp"

#include <algorithm>

namespace vorn::editor::core::presence {

namespace {
// Lifetimes in seconds. FlashStrength has the inverse of kFlash written out as 0.5, so the two
// must change together.
constexpr double kPresent = 5, kFlash = 2, kLines = 10;
}

// A time before the flash gives 0, as does an age of exactly 2. A flash made at 10 has strength
// 0.25 at 11.5.
float FlashStrength(double at, double now) {
  const double age = now - at;
  if (age < 0 || age >= kFlash) return 0;
  return float(1 - age * 0.5);
}

// Pending lines override the clock. An applied mark made at 0 has strength 0.6 at 4.
float LineStrength(const Lines& l, double now) {
  if (!l.Pending.empty()) return 1;
  const double age = now - l.At;
  if (age < 0 || age >= kLines) return 0;
  return float(1 - age / kLines);
}

// Reusing the entry of the same name keeps one marker per name. Prune does not drop markers, so an
// old one stays in who_ until Clear.
void Model::Move(std::string_view name, const Spot& spot, double now) {
  ++rev_;
  for (auto& w : who_)
    if (w.Name == name) {
      w.Spot = spot;
      w.At = now;
      return;
    }
  who_.push_back(Who{std::string(name), spot, now});
}

// On a miss the outputs are reset, so a caller does not keep an earlier spot by accident.
bool Model::Where(std::string_view name, double now, Spot& spot, double& at) const {
  for (const auto& w : who_)
    if (w.Name == name && now - w.At < kPresent) {
      spot = w.Spot;
      at = w.At;
      return true;
    }
  spot = Spot{};
  at = 0;
  return false;
}

// Appends without clearing, so a buffer reused between frames must be emptied by the caller.
std::vector<Who>& Model::Present(double now, std::vector<Who>& into) const {
  for (const auto& w : who_)
    if (now - w.At < kPresent) into.push_back(w);
  return into;
}

// The zero node is refused first, because markers placed without a node carry it too and would
// match each other.
bool Model::At(std::string_view doc, NodeID node, double now, double& age) const {
  age = 0;
  if (node.IsZero()) return false;
  for (const auto& w : who_)
    if (w.Spot.Doc == doc && w.Spot.Node == node && now - w.At < kPresent) {
      age = now - w.At;
      return true;
    }
  return false;
}

void Model::Light(const Flash& f) {
  ++rev_;
  flashes_.push_back(f);
}

// Overlapping flashes do not add up: the strongest one wins, whatever its kind.
float Model::FieldLight(std::string_view doc, NodeID node, std::string_view type, std::string_view field,
                        double now) const {
  float best = 0;
  for (const auto& f : flashes_)
    if (f.Spot.Doc == doc && f.Spot.Node == node && f.Spot.Type == type && f.Spot.Field == field)
      best = std::max(best, FlashStrength(f.At, now));
  return best;
}

float Model::NodeLight(std::string_view doc, NodeID node, std::string_view type, double now) const {
  float best = 0;
  for (const auto& f : flashes_)
    if (f.Kind == FlashAdd && f.Spot.Doc == doc && f.Spot.Node == node && f.Spot.Type == type && f.Spot.Field.empty())
      best = std::max(best, FlashStrength(f.At, now));
  return best;
}

// The callback gets a reference into flashes_ during the loop, so it must not call Light, Clear or
// Prune on this model.
void Model::Ghosts(std::string_view doc, double now, const std::function<void(const Flash&, float)>& fn) const {
  for (const auto& f : flashes_)
    if (f.Kind == FlashGhost && f.Spot.Doc == doc)
      if (const float s = FlashStrength(f.At, now); s > 0) fn(f, s);
}

// Document and first line identify a mark; a new last line or new pending text replaces the old
// mark.
void Model::Mark(const Lines& l) {
  ++rev_;
  for (auto& m : lines_)
    if (m.Doc == l.Doc && m.From == l.From) {
      m = l;
      return;
    }
  lines_.push_back(l);
}

// Needs pending lines to match, so a mark already applied is left to fade and the revision stays.
void Model::Unmark(std::string_view doc, int64_t from) {
  auto it = std::find_if(lines_.begin(), lines_.end(),
                         [&](const Lines& m) { return m.Doc == doc && m.From == from && !m.Pending.empty(); });
  if (it == lines_.end()) return;
  lines_.erase(it);
  ++rev_;
}

void Model::LinesOf(std::string_view doc, double now, const std::function<void(const Lines&, float)>& fn) const {
  for (const auto& m : lines_)
    if (m.Doc == doc)
      if (const float s = LineStrength(m, now); s > 0) fn(m, s);
}

void Model::SetEdits(const std::vector<Edit>& edits) { edits_.assign(edits.begin(), edits.end()); }

// An edit with an empty field stands for the whole component and matches whichever field is asked
// for.
bool Model::Editing(std::string_view doc, NodeID node, std::string_view type, std::string_view field) const {
  return std::any_of(edits_.begin(), edits_.end(), [&](const Edit& e) {
    return e.Spot.Doc == doc && e.Spot.Node == node && e.Spot.Type == type &&
           (e.Spot.Field == field || e.Spot.Field.empty());
  });
}

void Model::Clear() {
  ++rev_;
  who_.clear();
  flashes_.clear();
  lines_.clear();
  edits_.clear();
}

// Pending marks are kept at any age; they go through Unmark, Clear or a replacing Mark.
void Model::Prune(double now) {
  std::erase_if(flashes_, [&](const Flash& f) { return now - f.At >= kFlash; });
  std::erase_if(lines_, [&](const Lines& l) { return l.Pending.empty() && now - l.At >= kLines; });
}

}  // namespace vorn::editor::core::presence
