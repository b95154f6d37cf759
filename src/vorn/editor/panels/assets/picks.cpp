// The Assets panel's selection: pressing, ranges, settling at the release, inspecting.
#include <algorithm>

#include "vorn/core/check/check.hpp"
#include "vorn/editor/panels/assets/internal.hpp"

namespace vorn::editor::panels::assets {

void Picks::Prune() {
  const Listing& list = p_.list;
  sel_.eraseIf([&list](const AssetID& id) { return list.Find(id) == nullptr; });
  if (!active_.IsZero() && list.Find(active_) == nullptr) active_ = {};
  VORN_VALIDATE(std::all_of(sel_.begin(), sel_.end(), [&list](const AssetID& id) { return list.Find(id) != nullptr; }));
}

void Picks::Only(AssetID id) {
  sel_.clear();
  if (!id.IsZero()) sel_.insert(id);
  active_ = anchor_ = id;
}

void Picks::List(const std::vector<AssetID>& ids) {
  sel_.clear();
  sel_.insert(ids.begin(), ids.end());
  active_ = ids.empty() ? AssetID{} : ids.back();
  anchor_ = scrollTo_ = ids.empty() ? AssetID{} : ids.front();
}

void Picks::Assign(const std::vector<AssetID>& ids) {
  sel_.assign(ids.begin(), ids.end());
  active_ = ids.back();
  anchor_ = ids.front();
}

void Picks::MenuOn(AssetID id) {
  if (!sel_.contains(id)) Only(id);
  active_ = id;
}

void Picks::Opened(AssetID id) {
  Only(id);
  pending_ = {};
  inspectPending_ = false;
}

void Picks::Clear() {
  sel_.clear();
  active_ = anchor_ = {};
  dir_.clear();
}

void Picks::Press(AssetID a, uint16_t mods) {
  dir_.clear();
  const bool shift = (mods & 1) != 0, ctrl = (mods & 2) != 0;
  if (ctrl) {
    if (sel_.erase(a) > 0) {
      if (active_ == a) active_ = {};
    } else {
      sel_.insert(a);
      active_ = a;
    }
    anchor_ = a;
  } else if (shift) {
    range(a);
  } else if (sel_.contains(a) && sel_.size() > 1) {
    // A press on a multiple selection keeps it, so that a drag carries all of it.
    pending_ = active_ = a;
  } else {
    Only(a);
  }
  inspectPending_ = true;
}

void Picks::range(AssetID a) {
  const Listing& list = p_.list;
  const int64_t i = list.ViewIndex(anchor_), j = list.ViewIndex(a);
  if (i < 0 || j < 0) {
    Only(a);
    return;
  }
  sel_.clear();
  for (int64_t k = std::min(i, j); k <= std::max(i, j); ++k)
    sel_.insert(list.Items()[size_t(list.View()[size_t(k)])].ID);
  active_ = a;
}

void Picks::Settle(bool dragging, bool mouseDown) {
  if (dragging) {
    pending_ = {};
    inspectPending_ = false;
    return;
  }
  if (mouseDown) return;
  if (!pending_.IsZero()) {
    Only(pending_);
    pending_ = {};
  }
  if (inspectPending_) {
    inspectPending_ = false;
    inspect();
  }
}

void Picks::inspect() {
  const Deps& d = p_.d;
  if (!d.Inspect) return;
  const AssetInfo* e = p_.list.Find(active_);
  if (e != nullptr && sel_.size() == 1 && (e->Kind == "data" || (d.Viewable && d.Viewable(e->Kind))))
    d.Inspect(e->ID);
  else
    d.Inspect({});
}

std::vector<AssetID> Picks::Selection() const {
  std::vector<AssetID> out;
  for (const auto& e : p_.list.Items())
    if (sel_.contains(e.ID)) out.push_back(e.ID);
  return out;
}

std::vector<AssetID> Picks::FileSelection() const {
  std::vector<AssetID> out;
  for (const auto& e : p_.list.Items())
    if (sel_.contains(e.ID) && e.Kind != "editor.source" && !p_.list.IsCell(e.ID)) out.push_back(e.ID);
  return out;
}

}  // namespace vorn::editor::panels::assets
