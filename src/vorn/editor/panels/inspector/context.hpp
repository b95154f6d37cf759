// The inspector panel's record: what it is given (Deps), what it keeps between frames and
// what it rebuilds each frame, shared by the panel's cards and menus and by the field
// rows that edit one field of the inspected nodes. One Panel lives as long as the editor
// (plus one per open data-asset document); everything runs on the editor's main thread
// inside Draw, without locks.
//
// The frame: Draw picks the document (the locked one or the active one), commits a drag
// that is over (settle), gathers the inspected nodes, then draws the node card, the prefab
// card, the transform card, the component cards, the script cards and the two add
// buttons; the field rows report each edit step through apply, which keeps one history
// transaction open from press to release, and every action over more than ten nodes
// passes confirm, which asks first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/schema/fwd.hpp"
#include "vorn/schema/value.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::engine::module {
class Sections;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::clipboard {
struct Env;
}
namespace vorn::editor::core::history {
class Transaction;
}
namespace vorn::editor::core::document {
class SceneDocument;
}
namespace vorn::editor::core::context {
class Pipeline;
}
namespace vorn::editor::core::services {
class Prefabs;
class Presets;
struct PrefabInfo;
}  // namespace vorn::editor::core::services
namespace vorn::editor::ext::inspect {
class Registry;
}
namespace vorn::project::refactor {
struct PrefabChange;
}

namespace vorn::editor::panels::inspector {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace services = editor::core::services;
using vorn::core::mathx::Color;
using vorn::core::mathx::Rect;
using vorn::core::mathx::Vec2;
using DocID = editor::core::selection::DocID;
using NodeID = ids::NodeID;
using TypeID = schema::TypeID;
using FieldID = schema::FieldID;
using SceneDocument = editor::core::document::SceneDocument;
using Transaction = editor::core::history::Transaction;
using UIID = ui::core::ID;
// The three flags every value editor reports in a frame: changed, began, ended.
using Edit = ui::widgets::Edit;

// A field of a component type; valid only when ok is set.
struct fieldRef {
  TypeID t = 0;
  FieldID f = 0;
  bool ok = false;
};

// The payload of a dragged asset (drag kind "asset"): the hub's one type, so drags from
// any panel land here.
using AssetPayload = editor::core::context::AssetPayload;

// The screen box of an asset reference field drawn this frame (drops land on it).
struct assetBox {
  std::string field;
  Rect box{};
};

// Where the agent is editing: the document's path, the node, the component's full type
// name and the field's name (empty: every field of the component).
struct Spot {
  std::string Path;
  NodeID Node{};
  std::string Type;
  std::string Field;
};

// What the panel asks of the presence model (who else is editing, and where).
class Presence {
 public:
  virtual ~Presence() = default;
  // The editor follows the agent's selection.
  virtual bool Following() = 0;
  // The strength (0 to 1) of the agent's latest highlight on a component at time now.
  virtual float NodeLight(std::string_view path, NodeID node, std::string_view type, double now) = 0;
  // The strength of the agent's latest highlight on one field (a change it applied).
  virtual float FieldLight(std::string_view, NodeID, std::string_view, std::string_view, double) { return 0; }
  // Whether the agent has an edit pending on the field (field empty: any field).
  virtual bool Editing(std::string_view path, NodeID node, std::string_view type, std::string_view field) = 0;
};

// A data asset under edit (a record of a registered data type, possibly over a base).
class DataDoc {
 public:
  virtual ~DataDoc() = default;
  virtual ids::AssetID ID() const = 0;
  virtual std::string Path() const = 0;
  virtual const schema::TypeDescriptor* Type() const = 0;
  virtual std::vector<std::string> Issues() const = 0;
  virtual ids::AssetID Base() const = 0;
  // The composed record's value of a field.
  virtual schema::Value Get(const schema::FieldDescriptor& f) const = 0;
  // The current bytes differ from the bytes last saved.
  virtual bool Unsaved() const = 0;
  // The file itself sets the field.
  virtual bool Own(std::string_view field) const = 0;
  virtual errs::Status Set(const schema::FieldDescriptor& f, const schema::Value& v, bool newStep) = 0;
  virtual errs::Status SetBase(ids::AssetID base) = 0;
  virtual errs::Status Revert(std::string_view field) = 0;
  virtual errs::Status Undo() = 0;
  virtual errs::Status Redo() = 0;
};

// The data-edit service: which data asset is under inspection and its documents.
class DataService {
 public:
  virtual ~DataService() = default;
  virtual ids::AssetID Inspected() = 0;
  virtual errs::Result<DataDoc*> Doc(ids::AssetID asset) = 0;
  // The data type named by a data or table asset; false when unreadable.
  virtual std::pair<std::string, bool> TypeOf(ids::AssetID asset) = 0;
  virtual errs::Status SaveDoc(DataDoc* d) = 0;
  // The asset's record in the running game, read through its field values.
  virtual errs::Result<std::function<schema::Value(const schema::FieldDescriptor&)>> LiveRecord(
      ids::AssetID asset) = 0;
  virtual errs::Status LiveSet(ids::AssetID asset, const schema::FieldDescriptor& f, const schema::Value& v) = 0;
  // Forgets the edited copy so the next Doc reads the file again.
  virtual void Forget(ids::AssetID asset) = 0;
};

struct Deps {
  services::DocumentAccess* Docs = nullptr;  // always present
  services::Selection* Selection = nullptr;  // always present
  editor::core::command::Registry* Commands = nullptr;  // always present
  services::Notices* Notices = nullptr;      // always present
  services::Navigation* Nav = nullptr;
  services::Problems* Problems = nullptr;
  services::Prefabs* Prefabs = nullptr;
  engine::module::Sections* Sections = nullptr;
  editor::core::context::Pipeline* Pipeline = nullptr;
  services::ThumbSource* Thumbs = nullptr;
  services::PlayBridge* Play = nullptr;
  std::function<services::ScriptNav*()> Code;
  const editor::core::clipboard::Env* Clip = nullptr;
  services::AssetOps* Assets = nullptr;
  services::SceneOps* Scenes = nullptr;
  // The project folder: files pasted from the clipboard are found in the asset index by
  // their path under it. Empty: pasted files are not taken.
  std::string ProjectRoot;
  std::map<std::string, bool, std::less<>>* Collapsed = nullptr;
  std::function<void(std::string_view)> Watch;
  DataService* Data = nullptr;
  const schema::Registry* Schema = nullptr;
  services::Presets* Presets = nullptr;
  std::function<bool(ids::AssetID)> AssetView;
  std::function<std::pair<bool, bool>(ids::AssetID, bool)> Audition;
  std::function<bool(SceneDocument*, NodeID, TypeID, FieldID)> Driven;
  inspector::Presence* Presence = nullptr;
  editor::core::selection::Service* AgentSel = nullptr;
  std::function<void(const Spot&, std::function<void()>)> Defer;
  std::function<void()> StopFollowing;
  std::function<void(std::span<const NodeID>, Vec2, std::string_view)> AddComponent;
};

// One open card: what beginCard found and endCard needs.
struct card {
  bool open = false;
  bool more = false;
  bool button = false;
  UIID id = 0;
  Rect header{};
  int32_t slot = -1;
  float top = 0;
  TypeID type = 0;
};

// One category group of component cards.
struct Section {
  std::string Category;
  std::vector<TypeID> Types;
  int64_t rank = 0;
  int64_t pos = 0;
};

// A row of the field plan: one field, or two drawn side by side.
struct fieldRow {
  const schema::FieldDescriptor* a = nullptr;
  const schema::FieldDescriptor* b = nullptr;
};

// The field rows' own state between frames (pickers and the like).
struct RowState;
class CardMenus;
class ComponentCards;
class DataView;
class NodeCard;
class LockBars;
class PrefabCard;
class ScriptCards;
class TransformCard;

// An action over the inspected nodes: reads nodes when it runs.
using Action = std::function<errs::Status()>;
// An edit step's work inside the given transaction.
using EditFn = std::function<errs::Status(Transaction*)>;

class Panel final : public editor::core::workspace::Panel {
 public:
  Panel();
  ~Panel() override;
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // ---- the workspace and the shell ----
  std::string ID() const override { return "inspector"; }
  std::string Title() const override;
  std::string Scope() const override { return "inspector"; }
  void Draw(services::Frame& frame, Rect r) override;
  // The card of a component type scrolls into view; the add palette opens with a query.
  void ScrollTo(std::string_view fullName);
  void OpenAdd(std::string_view query);
  bool Locked() const;
  void ToggleLock();
  bool CanCopy() const { return hoverField.ok || hoverType != 0; }
  errs::Status CopyHovered();
  bool CanWatch() const { return hoverField.ok && bool(d.Watch); }
  errs::Status WatchHovered();
  errs::Status PasteHovered();
  // A panel for one data-asset document, sharing the registry and the services.
  std::unique_ptr<Panel> NewAssetView() const;
  void DrawAsset(services::Frame& frame, ids::AssetID asset, Rect r);

  // ---- shared by the cards and the field rows ----
  void settle(SceneDocument* doc);
  void apply(bool changed, bool began, bool ended, std::string_view label, const EditFn& edit);
  std::string labelOf(const schema::TypeDescriptor* type, const schema::FieldDescriptor& field);
  bool editing(ui::core::Context& ui, UIID id) const;
  bool triCheck(ui::core::Context& ui, UIID id, int state, float x, float y, float w, float h);
  void confirm(SceneDocument* doc, std::string_view label, Action action);
  std::string mixedTip(SceneDocument* doc, TypeID type, FieldID field, std::string_view tip);
  void report(const errs::Error& err);
  void report(const errs::Status& st);
  // The document edits run on: the drawn one, else the active one.
  SceneDocument* editDoc() const;

  // ---- card frame ----
  // buttonIcon: the icon the header's button shows instead of its text where the text
  // would leave the title too little room (the text becomes its tooltip); none keeps it.
  card beginCard(std::string_view key, std::string_view title, std::string_view badge, std::string_view icon,
                 std::string_view button, bool withMore, std::string_view buttonIcon = {});
  void endCard(ui::core::Context& ui, card& c);
  // Opens the card's menu ("menu") on a right click on its header or its menu button;
  // true while the menu is open (the caller ends the popup).
  bool cardMenu(const card& k);


  // ---- component cards (ComponentCards', componentcards.hpp) ----
  ComponentCards& Cards() { return *cards_; }
  void remove(SceneDocument* doc, const schema::TypeDescriptor& type);
  void reset(SceneDocument* doc, const schema::TypeDescriptor& type);

  // ---- menus and values (CardMenus', cardmenus.hpp) ----
  CardMenus& Menus() { return *menus_; }
  schema::Value defaultValue(const schema::TypeDescriptor& type, const schema::FieldDescriptor& field) const;

  // ---- prefab card (PrefabCard's, prefabcard.hpp) ----
  PrefabCard& Prefab() { return *prefab_; }

  // ---- scripts (ScriptCards', scriptcards.hpp) ----
  ScriptCards& Scripts() { return *scripts_; }

  // ---- data-asset view (DataView's, dataview.hpp) ----
  bool dataFits(std::string_view kind, ids::AssetID asset);

  // ---- field rows (the rows files) ----
  void fields(SceneDocument* doc, const schema::TypeDescriptor& type);
  void fieldIn(SceneDocument* doc, const schema::TypeDescriptor& type, const schema::FieldDescriptor& field,
               const std::pair<Rect, Rect>* rects);
  // One labelled value on a row of its own, edited in place; doc may be absent.
  Edit value(SceneDocument* doc, const schema::FieldDescriptor& field, schema::Value& v, bool mixed,
             std::string_view label, std::string_view tooltip, bool readOnly);
  // The one-line text of a value.
  std::string summary(SceneDocument* doc, const schema::FieldDescriptor& field, const schema::Value& v);
  // For a texture asset field with one common value: copies the asset and gives true.
  bool copyTexture(SceneDocument* doc, const schema::TypeDescriptor& type, const schema::FieldDescriptor& field);
  // Takes files or an image from the clipboard into an editable asset field.
  std::pair<bool, errs::Status> pasteAsset(SceneDocument* doc, const schema::TypeDescriptor& type,
                                           const schema::FieldDescriptor& field);
  errs::Status pasteImage(SceneDocument* doc, const schema::TypeDescriptor& type,
                          const schema::FieldDescriptor& field);

  // ---- kept between frames ----
  std::vector<assetBox> assetBoxes;
  float top = 0;
  std::shared_ptr<ext::inspect::Registry> reg;
  Deps d;
  services::Frame f;
  std::shared_ptr<Transaction> tx;
  DocID txDoc = 0;
  SceneDocument* doc = nullptr;
  float scroll = 0;
  float content = 0;
  float labelColumn = 0;  // the label column the last frame's labels needed
  std::vector<NodeID> nodes;
  std::vector<TypeID> types;
  std::unordered_map<std::string, std::string> labels;
  fieldRef hoverField;
  TypeID hoverType = 0;
  bool rightUsed = false;
  // The field rows, with the maps they keep per field (live values while a drag lasts,
  // curve editors, collapsed rows) and the pickers' search text.
  std::unique_ptr<RowState> rows;

 private:
  std::unique_ptr<DataView> data_;
  std::unique_ptr<ScriptCards> scripts_;
  std::unique_ptr<PrefabCard> prefab_;
  std::unique_ptr<TransformCard> transform_;
  std::unique_ptr<LockBars> lock_;
  std::unique_ptr<NodeCard> node_;  // nodecard.hpp; the lock and agent bars are LockBars'
  std::unique_ptr<ComponentCards> cards_;
  std::unique_ptr<CardMenus> menus_;
  ui::core::Context& ui() const { return *f.UI; }
  void gather(SceneDocument* doc, std::span<const NodeID> src);
  void drawBody(SceneDocument* doc, Rect content);
  void scrollWheel(Rect content, UIID id);
};

// The component types' category groups, sorted by module rank, then registration position.
std::vector<Section> groupComponents(ext::inspect::Registry& reg, const schema::Registry& schema,
                                     std::span<const TypeID> types);
// The package path of a script type name: the part before the last ".", dots as "/".
std::string scriptPackage(std::string_view typeName);

}  // namespace vorn::editor::panels::inspector
