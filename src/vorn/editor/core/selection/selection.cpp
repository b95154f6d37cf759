/*
 * Keeps an ordered list of distinct items and tells views about changes through a revision counter
 * and subscribers. Edits end in changed(), which also records the selection in the trail; stepping
 * through the trail and pruning report the change without recording it. The trail position pos_
 * counts entries up to and including the current one, so 0 means nothing is recorded yet.
 */
#include "vorn/editor/core/selection/selection.hpp"

#include <algorithm>

namespace vorn::editor::core::selection {

namespace ids = vorn::core::ids;

// Gives items_.size() when the item is absent; callers test for that before erasing.
size_t Service::find(const Item& it) const {
  return size_t(std::find(items_.begin(), items_.end(), it) - items_.begin());
}

// The revision goes up before Notify so that subscribers already read the new number; the trail is
// updated only after they have run.
void Service::changed() {
  ++rev_;
  subs_.Notify();
  record();
}

void Service::record() {
  if (items_.empty()) return;
  if (pos_ > 0 && trail_[pos_ - 1] == items_) return;
  // Cuts off the entries ahead of the current one. With A, B recorded and a step back to A,
  // selecting C leaves A, C.
  trail_.resize(pos_);
  trail_.push_back(items_);
  if (trail_.size() > kTrail) trail_.erase(trail_.begin(), trail_.begin() + ptrdiff_t(trail_.size() - kTrail));
  pos_ = trail_.size();
}

// Needs pos_ of at least 1. It does not call record(), so the entries ahead stay available to
// Forward.
void Service::restore() {
  items_ = trail_[pos_ - 1];
  ++rev_;
  subs_.Notify();
}

void Service::Pick(std::string_view panel) {
  ++picks_;
  pickedIn_.assign(panel);
}

void Service::Set(std::span<const Item> items) {
  items_.clear();
  for (const Item& it : items)
    if (find(it) == items_.size()) items_.push_back(it);
  changed();
}

void Service::Add(std::span<const Item> items) {
  for (const Item& it : items) {
    size_t at = find(it);
    // An item already selected moves to the end and so becomes the active one.
    if (at < items_.size()) items_.erase(items_.begin() + ptrdiff_t(at));
    items_.push_back(it);
  }
  changed();
}

void Service::Remove(std::span<const Item> items) {
  for (const Item& it : items) {
    size_t at = find(it);
    if (at < items_.size()) items_.erase(items_.begin() + ptrdiff_t(at));
  }
  changed();
}

void Service::Toggle(DocID doc, ids::NodeID node) {
  const Item it{doc, node};
  size_t at = find(it);
  if (at < items_.size())
    items_.erase(items_.begin() + ptrdiff_t(at));
  else
    items_.push_back(it);
  changed();
}

void Service::Clear() {
  if (items_.empty()) return;
  items_.clear();
  changed();
}

std::pair<Item, bool> Service::Active() const {
  if (items_.empty()) return {Item{}, false};
  return {items_.back(), true};
}

bool Service::Contains(DocID doc, ids::NodeID node) const { return find(Item{doc, node}) < items_.size(); }

std::vector<ids::NodeID>& Service::Nodes(DocID doc, std::vector<ids::NodeID>& buf) const {
  buf.clear();
  for (const Item& it : items_)
    if (it.Doc == doc) buf.push_back(it.Node);
  return buf;
}

void Service::Prune(DocID doc, const std::function<bool(ids::NodeID)>& keep) {
  const size_t before = items_.size();
  std::erase_if(items_, [&](const Item& it) { return it.Doc == doc && !keep(it.Node); });
  if (items_.size() == before) return;
  ++rev_;
  subs_.Notify();
}

void Service::DropDoc(DocID doc) {
  Prune(doc, [](ids::NodeID) { return false; });
}

bool Service::Back() {
  // Clear leaves pos_ alone, so Back after a Clear goes to the entry before the cleared selection,
  // not to that selection itself.
  if (pos_ < 2) return false;
  --pos_;
  restore();
  return true;
}

bool Service::Forward() {
  if (pos_ >= trail_.size()) return false;
  ++pos_;
  restore();
  return true;
}

}  // namespace vorn::editor::core::selection
