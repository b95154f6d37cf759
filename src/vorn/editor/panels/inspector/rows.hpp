// The inspector's field rows: which fields of a type are shown and which two share a row,
// one labelled row per field with its markers (validation error, driven by a clip, prefab
// override, agent activity), the value common to the inspected nodes and the value being
// edited, and the editor that a field's kind and hints pick: numbers, vectors, colours,
// texts, enumerations, choice lists and bit sets, curves, lists and nested structures,
// and the asset and node reference boxes with their pickers, drops and pastes.
//
// Every editor reports one edit step a frame as three flags, changed, began, ended (all
// three at once for a one-shot edit); the row turns them into an undoable write through
// the panel's apply. RowState keeps what lasts between frames; RowDeps is what the panel
// hands it each frame. Main thread only, inside the inspector's Draw.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/schema/fwd.hpp"
#include "vorn/schema/value.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::dnd {
class State;
}
namespace vorn::ui::widgets {
struct CurveState;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::engine::module {
class Sections;
}
namespace vorn::editor::ext::inspect {
class Registry;
}
namespace vorn::editor::core::document {
class SceneDocument;
}
namespace vorn::editor::core::history {
class Transaction;
}
namespace vorn::editor::core::context {
class Pipeline;
}
namespace vorn::editor::core::services {
class Notices;
class Navigation;
class Selection;
class ThumbSource;
class AssetOps;
}  // namespace vorn::editor::core::services
namespace vorn::platform::clip {
class Reader;
}
namespace vorn::format::image {
class Image;
}

namespace vorn::editor::panels::inspector {

namespace rowerrs = vorn::core::errs;
using RowNodeID = vorn::core::ids::NodeID;
using RowAssetID = vorn::core::ids::AssetID;
using RowRect = vorn::core::mathx::Rect;
using RowID = ui::core::ID;
using RowEdit = ui::widgets::Edit;
using RowDoc = editor::core::document::SceneDocument;
using RowEditFn = std::function<rowerrs::Status(editor::core::history::Transaction*)>;

// A planned row: one field, or two drawn side by side (b absent).
struct planRow {
  int a = -1;
  int b = -1;
};

// What a reference box shows: 0 none, 1 present, 2 built-in engine asset, 3 missing,
// 4 a node without the required component.
struct refState {
  int kind = 0;
  std::string label;
  std::string tip;
  std::string icon;
};

// A thumbnail as the box draws it.
struct refLook {
  bool mixed = false;
  uint64_t texture = 0;
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  float w = 0, h = 0;  // the thumbnail's own size; 0: stretch over the well
  bool hasThumb = false;
};

struct refBoxResult {
  bool clicked = false;
  bool cleared = false;
  RowID popup = 0;
  RowRect box{};
};

// The main box of an asset field drawn this frame.
struct fieldBox {
  std::string field;
  RowRect box{};
};

// One project asset as the picker lists it.
struct assetListing {
  RowAssetID ID{};
  std::string Kind;
  std::string Name;
};

// What the panel gives the rows each frame. Optional members are tested before use.
struct RowDeps {
  ui::core::Context* UI = nullptr;
  ui::dnd::State* DnD = nullptr;
  double Now = 0;
  bool Playing = false;  // the document manager has a play document
  std::span<const RowNodeID> Nodes;
  const schema::Registry* Schema = nullptr;  // data assets: the registry without a document
  ext::inspect::Registry* Reg = nullptr;
  engine::module::Sections* Sections = nullptr;
  editor::core::services::Notices* Notices = nullptr;
  editor::core::services::Navigation* Nav = nullptr;
  editor::core::services::Selection* Selection = nullptr;
  editor::core::context::Pipeline* Pipeline = nullptr;
  editor::core::services::ThumbSource* Thumbs = nullptr;
  editor::core::services::AssetOps* Assets = nullptr;
  platform::clip::Reader* Clip = nullptr;                 // the system clipboard
  std::string ProjectRoot;                                // for clipboard file paths
  std::function<std::vector<assetListing>()> AssetList;   // the project's assets, in index order
  std::function<std::pair<bool, bool>(RowAssetID, bool)> Audition;
  std::function<bool(RowDoc*, RowNodeID, uint64_t, uint64_t)> Driven;
  std::function<bool(std::string_view kind, RowAssetID)> DataFits;
  // The panel's edit step: opens, runs and commits its gesture transaction.
  std::function<void(bool changed, bool began, bool ended, std::string_view label, const RowEditFn& edit)> Apply;
  std::function<bool(ui::core::Context&, RowID)> Editing;
  std::function<std::string(const schema::TypeDescriptor*, const schema::FieldDescriptor&)> LabelOf;
  std::function<std::string(RowDoc*, uint64_t, uint64_t, std::string_view)> MixedTip;
  std::function<bool(ui::core::Context&, RowID, int, float, float, float, float)> TriCheck;
  std::function<void(std::string_view type, std::string_view member)> GotoScript;
  std::function<bool(const schema::TypeDescriptor&, const schema::FieldDescriptor&)> Overridden;
  // Agent presence over one node: the glow strength of a field, and whether it edits it.
  std::function<float(std::string_view path, RowNodeID, std::string_view type, std::string_view field, double now)>
      AgentGlow;
  std::function<bool(std::string_view path, RowNodeID, std::string_view type, std::string_view field)> AgentEdits;
  // The follow service's deferral: the spot and a write to run again after the agent.
  std::function<void(std::string_view path, RowNodeID, std::string_view type, std::string_view field,
                     std::function<void()>)>
      Defer;
  std::function<void(rowerrs::Error)> Report;
  // The open scene document of an id (none once closed): a deferred write runs only while
  // the document it was made for is still open.
  std::function<RowDoc*(uint32_t id)> DocOf;
  RowID FieldMenuID = 0;
};

// A field under the pointer or of an opened field menu.
struct rowField {
  uint64_t t = 0;
  uint64_t f = 0;
  bool ok = false;
};

struct RowState {
  RowState();
  ~RowState();

  RowDeps d;
  std::unordered_map<RowID, schema::Value> live;
  std::unordered_map<RowID, std::shared_ptr<ui::widgets::CurveState>> curves;
  std::unordered_map<RowID, bool> collapsed;
  std::string pick;  // the pickers' shared search text, never cleared
  std::vector<fieldBox> boxes;
  rowField hover, menu;
  bool rightUsed = false;
  std::unordered_map<std::string, std::string> labels;

  // ---- rows ----
  std::vector<planRow> planFiltered(const schema::TypeDescriptor& t, bool playing,
                                    const std::function<bool(const schema::FieldDescriptor&)>& visible) const;
  void fields(RowDoc* doc, const schema::TypeDescriptor& t);
  void fieldIn(RowDoc* doc, const schema::TypeDescriptor& t, const schema::FieldDescriptor& f,
               const std::pair<RowRect, RowRect>* rects);
  RowEdit value(RowDoc* doc, const schema::FieldDescriptor& f, schema::Value& v, bool mixed, std::string_view label,
                std::string_view tooltip, bool readOnly);
  RowEdit scalarIn(RowDoc* doc, const schema::FieldDescriptor& f, schema::Value& v, bool mixed,
                   std::string_view label, std::string_view tooltip, RowRect labelRect, RowRect valueRect,
                   bool readOnly);
  bool driven(RowDoc* doc, const schema::TypeDescriptor& t, const schema::FieldDescriptor& f) const;

  // ---- editors ----
  RowEdit scalar(RowDoc* doc, RowID id, const schema::FieldDescriptor& f, schema::Value& v, bool mixed, RowRect r);
  RowEdit choices(RowID id, const schema::FieldDescriptor& f, schema::Value& v, bool mixed, RowRect r);
  RowEdit bitset(RowID id, const schema::FieldDescriptor& f, schema::Value& v, bool mixed, RowRect r);
  RowEdit listValue(RowDoc* doc, const schema::FieldDescriptor& f, schema::Value& v, bool mixed,
                    std::string_view label, bool readOnly);
  RowEdit structValue(RowDoc* doc, const schema::FieldDescriptor& f, schema::Value& v, bool mixed,
                      std::string_view label, bool readOnly);
  bool foldHeader(RowID id, std::string_view text, float x, float y, float w, float h);
  std::string summary(RowDoc* doc, const schema::FieldDescriptor& f, bool mixed, const schema::Value& v) const;

  // ---- references ----
  RowEdit assetField(RowID id, const schema::FieldDescriptor& f, schema::Value& v, bool mixed, RowRect r);
  RowEdit nodeField(RowDoc* doc, RowID id, schema::Value& v, bool mixed, std::string_view component, RowRect r);
  refState assetState(RowAssetID asset) const;
  refBoxResult refBox(RowID id, const refState& st, const refLook& look, RowRect r);
  bool thumbRow(RowID id, std::string_view label, RowAssetID asset, bool selected);
  std::pair<bool, RowRect> AssetFieldRect(std::string_view field) const;

  // ---- copying and pasting into asset fields ----
  bool copyTexture(RowDoc* doc, const schema::TypeDescriptor& t, const schema::FieldDescriptor& f);
  std::pair<RowAssetID, bool> refFromFiles(const schema::FieldDescriptor& f);
  std::pair<bool, rowerrs::Status> pasteAsset(RowDoc* doc, const schema::TypeDescriptor& t,
                                              const schema::FieldDescriptor& f);
  rowerrs::Status pasteImage(RowDoc* doc, const schema::TypeDescriptor& t, const schema::FieldDescriptor& f);

 private:
  const schema::Registry* registryFor(RowDoc* doc) const;
  RowEdit intEdit(RowID id, const schema::FieldDescriptor& f, schema::Kind k, schema::Value& v, bool mixed, RowRect r);
  std::string labelOf(const schema::TypeDescriptor* t, const schema::FieldDescriptor& f);
  void notice(std::string text);
};

// The empty value of a field's kind (new list elements, missing structures, defaults).
schema::Value zeroValue(const schema::Registry* reg, const schema::FieldDescriptor& f);
// The label and value rectangles of two fields on one row; false when they do not fit.
struct pairLayout {
  RowRect label1{}, value1{}, label2{}, value2{};
  bool ok = false;
};
pairLayout pairRects(ui::core::Context& c, std::string_view label1, std::string_view label2, bool firstIsBool,
                     float x, float y, float w, float rowH);
refState nodeState(scene::Scene& s, RowNodeID node, std::string_view component);
bool hasComponent(scene::Scene& s, scene::NodeHandle node, std::string_view fullName);
// A node or field name as a file name: trimmed, unsafe characters as "-", no leading dots.
std::string fileSafe(std::string_view text);
// Whether an asset field's filter takes textures.
bool imageField(const schema::FieldDescriptor& f);

}  // namespace vorn::editor::panels::inspector
