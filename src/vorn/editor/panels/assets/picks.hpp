// The Assets panel's selection: the selected assets, the active one (the one inspected,
// renamed or opened from the menu), the anchor of a Shift range, a press that waits for
// its release (a press on one of several keeps them all for a drag), the folder tile
// picked, and the asset the grid scrolls to next. Owns all of it; main thread only.
//
// picks.cpp implements it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/panels/assets/assets.hpp"

namespace vorn::editor::panels::assets {

struct Parts;

// The selected assets, counting their changes: what is worked out from the selection is
// looked up again only after one. Every change goes through here.
class SelectionSet {
 public:
  bool contains(AssetID id) const { return set_.contains(id); }
  size_t size() const { return set_.size(); }
  bool empty() const { return set_.empty(); }
  auto begin() const { return set_.begin(); }
  auto end() const { return set_.end(); }
  uint64_t Epoch() const { return epoch_; }
  void insert(AssetID id) {
    set_.insert(id);
    ++epoch_;
  }
  template <class It>
  void insert(It first, It last) {
    set_.insert(first, last);
    ++epoch_;
  }
  template <class It>
  void assign(It first, It last) {
    set_ = std::set<AssetID>(first, last);
    ++epoch_;
  }
  size_t erase(AssetID id) {
    const size_t n = set_.erase(id);
    epoch_ += n;
    return n;
  }
  template <class P>
  void eraseIf(P pred) {
    if (std::erase_if(set_, pred) > 0) ++epoch_;
  }
  void clear() {
    set_.clear();
    ++epoch_;
  }

 private:
  std::set<AssetID> set_;
  uint64_t epoch_ = 1;
};

class Picks {
 public:
  // The panel whose listing and inspection hook the selection uses.
  explicit Picks(Parts& p) : p_(p) {}

  bool Has(AssetID id) const { return sel_.contains(id); }
  size_t Count() const { return sel_.size(); }
  // Moves with every change of the selected assets.
  uint64_t Epoch() const { return sel_.Epoch(); }
  AssetID Active() const { return active_; }
  // The selected assets in the listing's order; FileSelection without the source files
  // and sheet cells, which are no files of their own to copy, move or delete.
  std::vector<AssetID> Selection() const;
  std::vector<AssetID> FileSelection() const;

  // A press on an asset with the modifiers (1 Shift, 2 Ctrl): Ctrl toggles it, Shift
  // selects the range from the anchor, a plain press selects it alone, except on one of
  // several selected, which waits for the release. The release inspects.
  void Press(AssetID a, uint16_t mods);
  // Each frame: a drag drops the waiting press and the inspection; the release without one
  // narrows to the pressed asset and inspects the active one.
  void Settle(bool dragging, bool mouseDown);
  // A drag began: nothing is inspected at its release.
  void NoInspect() { inspectPending_ = false; }
  // The asset alone, active and the anchor.
  void Only(AssetID id);
  // The assets, the last active, the first the anchor; List also scrolls to the first.
  void List(const std::vector<AssetID>& ids);
  void Assign(const std::vector<AssetID>& ids);
  // A right click on an asset: selected alone unless it already is, and made active.
  void MenuOn(AssetID id);
  // An asset opened: selected alone, nothing waits for a release.
  void Opened(AssetID id);
  // A press on the grid's background: nothing selected, no folder tile picked.
  void Clear();
  void Erase(AssetID id) { sel_.erase(id); }
  void ClearActive() { active_ = {}; }
  // After the list was read again: what it no longer holds is dropped.
  void Prune();

  // ---- the folder tile picked ----
  const std::string& Dir() const { return dir_; }
  void PickDir(std::string_view dir) { dir_.assign(dir); }

  // ---- the asset the grid scrolls to once it shows it ----
  AssetID ScrollTarget() const { return scrollTo_; }
  void ScrollTo(AssetID id) { scrollTo_ = id; }

 private:
  void range(AssetID a);
  void inspect();

  Parts& p_;
  SelectionSet sel_;
  AssetID active_{}, anchor_{}, pending_{};
  bool inspectPending_ = false;
  std::string dir_;
  AssetID scrollTo_{};
};

}  // namespace vorn::editor::panels::assets
