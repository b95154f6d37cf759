// The inspector's data-asset view: one card of a data asset's fields (its path, undo,
// redo and revert, its base, its issues and each editor field), edited through the
// data-edit service; while Play runs, live-tunable fields are written into the running
// game and the rest are read-only. Owns the reset menu of a field the file sets and the
// open edit step. Drawn by its Panel, on the editor's main thread.
//
// dataasset.cpp implements all of it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/schema/fwd.hpp"
#include <cstdint>

namespace vorn::editor::panels::inspector {

class DataDoc;
class Panel;

class DataView {
 public:
  // The panel whose services, card frame, value editors and scroll the view uses.
  explicit DataView(Panel& host) : p_(host) {}

  void Draw(vorn::core::ids::AssetID asset, vorn::core::mathx::Rect r);
  // Whether an asset fits a field's asset kind: a data or table kind names the data type
  // (its last element is enough); other kinds, and assets of unknown type, always fit.
  bool Fits(std::string_view kind, vorn::core::ids::AssetID asset) const;

 private:
  void drawHeader(DataDoc* dd, bool playing);
  void drawBase(DataDoc* dd, bool playing);
  void drawIssue(std::string_view text);
  void drawField(DataDoc* dd, const schema::FieldDescriptor& field, bool playing,
                 const std::function<schema::Value(const schema::FieldDescriptor&)>* liveRec);

  Panel& p_;
  uint64_t menuID_ = 0;
  std::string menu_;   // the field the reset menu is for
  bool step_ = false;  // an edit began: the next change is a new undo step
};

}  // namespace vorn::editor::panels::inspector
