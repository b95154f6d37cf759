// Which scene nodes are selected in the editor, across every open document: each item
// names a node and the document that holds it; the last item is the active one. Views
// notice changes by the revision or by subscribing. A trail of recent selections lets the
// user step back and forward. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/notify/notify.hpp"

namespace vorn::editor::core::selection {

// The identity of an open document, issued by the document manager from 1; 0 is none.
using DocID = uint32_t;

struct Item {
  DocID Doc = 0;
  vorn::core::ids::NodeID Node{};
  friend bool operator==(const Item&, const Item&) = default;
};

class Service {
 public:
  static constexpr size_t kTrail = 64;

  void Set(std::span<const Item> items);
  void Add(std::span<const Item> items);
  void Remove(std::span<const Item> items);
  void Toggle(DocID doc, vorn::core::ids::NodeID node);
  void Clear();
  // The service's own list, valid until the next change.
  const std::vector<Item>& Items() const { return items_; }
  int64_t Len() const { return int64_t(items_.size()); }
  std::pair<Item, bool> Active() const;
  bool Contains(DocID doc, vorn::core::ids::NodeID node) const;
  // The nodes of doc's items in selection order, written into buf from its start.
  std::vector<vorn::core::ids::NodeID>& Nodes(DocID doc, std::vector<vorn::core::ids::NodeID>& buf) const;
  // Drops the items of doc for which keep is false; the trail is left alone.
  void Prune(DocID doc, const std::function<bool(vorn::core::ids::NodeID)>& keep);
  void DropDoc(DocID doc);
  uint64_t Revision() const { return rev_; }
  std::function<void()> Subscribe(std::function<void()> fn) { return subs_.Subscribe(std::move(fn)); }
  // The user made the current selection, by a click in the named panel (the hierarchy,
  // the scene view): the shell then brings the Inspector forward. Selections the editor
  // makes itself (undo, the agent, a new node) are no picks.
  void Pick(std::string_view panel);
  uint64_t Picks() const { return picks_; }
  const std::string& PickedIn() const { return pickedIn_; }
  bool CanBack() const { return pos_ > 1; }
  bool CanForward() const { return pos_ < trail_.size(); }
  bool Back();
  bool Forward();

 private:
  void changed();
  void record();
  void restore();
  size_t find(const Item& it) const;

  std::vector<Item> items_;
  uint64_t rev_ = 0;
  notify::Subscribers subs_;
  std::vector<std::vector<Item>> trail_;
  uint64_t picks_ = 0;
  std::string pickedIn_;
  size_t pos_ = 0;
};

}  // namespace vorn::editor::core::selection
