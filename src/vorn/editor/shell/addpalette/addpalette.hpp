// The add-component and create-node palette: one searchable picker in two modes. In the
// components mode it adds a component type, or attaches a script type, to the target
// nodes of the active scene document as one undo step; in the create mode it creates a
// node from a template, or runs a create action, under a parent. It remembers per project
// the recent picks, favourites, used categories and use counts of both modes in
// ".vorn/user/palette.vntext". The shell owns one service and draws it every frame.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/services/addcomponent.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/ui/widgets/palette/palette.hpp"

namespace vorn::schema {
struct TypeDescriptor;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class SceneDocument;
}
namespace vorn::editor::ext::inspect {
class Registry;
}

namespace vorn::editor::shell::addpalette {

namespace errs = vorn::core::errs;
using vorn::core::ids::NodeID;
using vorn::core::mathx::Rect;
using vorn::core::mathx::Vec2;

// A create action: a named step run with the parent node (zero: none).
struct Action {
  std::string Key{}, Name{}, Category{}, Icon{}, Doc{};
  std::function<errs::Status(NodeID parent)> Run{};
};

struct Deps {
  core::context::Editor* Ctx = nullptr;
  ext::inspect::Registry* Meta = nullptr;
  core::templates::Registry* Templates = nullptr;  // may be absent
  std::string Root{};                              // empty: nothing is stored
  std::function<std::vector<Action>()> Actions{};  // may be absent
};

enum Mode : uint8_t { ModeComponents = 0, ModeCreate = 1 };

// The remembered use of one mode.
struct modeState {
  std::vector<std::string> recent;  // most recent first
  std::vector<std::string> favs;    // in starring order
  std::vector<std::string> open;    // categories used
  friend bool operator==(const modeState&, const modeState&) = default;
};
struct store {
  modeState modes[2];
  std::map<std::string, int64_t> uses;  // by item key, shared by both modes
  friend bool operator==(const store&, const store&) = default;
};
// The record as the file holds it, and back; unreadable text gives an empty record. A
// key or category listed twice in one list is read once.
std::string encodeStore(const store& s);
store decodeStore(std::string_view text);

enum entryKind : uint8_t { entryComponent = 0, entryScript = 1, entryTemplate = 2, entryAction = 3 };

// What stands behind one palette item.
struct entry {
  entryKind kind = entryComponent;
  const schema::TypeDescriptor* td = nullptr;
  core::templates::Template tpl;
  Action act;
  std::vector<NodeID> nodes;      // the targets that can take the type
  std::vector<std::string> skip;  // "name (reason)" per target left out
};

struct suggestion {
  const schema::TypeDescriptor* td = nullptr;
  std::string label;
  bool on = false;
};

// The description pane of the components mode.
struct desc {
  int64_t item = -2;  // -2: stale
  int64_t sel = -2;   // -2: the also-adds line must be recomputed
  std::string title, cat, icon, doc, also, skip, why;
  std::vector<scene::mutate::Choice> choices;
  std::vector<std::vector<std::string>> names;
  std::vector<int> picks;
  std::vector<suggestion> sugg;
  int focus = 0;

  void keys(ui::core::Context& c);
  std::vector<const schema::TypeDescriptor*> extras() const;
};

// What is broken in the palette's state, empty when nothing is: each remembered list holds
// a key once, every use count is above 0 under a non-empty key, each item has its entry,
// an item is starred exactly when its key is a favourite of the mode, and an entry's
// targets are distinct target nodes of the palette (none in the create mode), a
// component or script item being enabled exactly when it has targets.
std::string paletteBroken(const store& s, Mode mode, std::span<const NodeID> targets, std::span<const entry> entries,
                          std::span<const ui::widgets::palette::Item> items);

// "Lighting" is filed under "Lights".
std::string paletteCategory(std::string_view c);
std::string CategoryTitle(std::string_view cat);
std::string CategoryIcon(std::string_view cat);
// Whether a live node of the scene carries a component of the type.
bool inScene(scene::Scene& s, uint64_t type);

class Service final : public core::services::AddComponent {
 public:
  explicit Service(Deps d);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void AddComponent(std::span<const NodeID> nodes, std::optional<Vec2> at);
  // The panels' way in: the palette below the anchor with the query preset; nothing while
  // a modal dialog is open.
  void OpenAddComponent(std::span<const NodeID> nodes, Vec2 anchor, std::string_view query) override;
  void CreateNode(NodeID parent, const core::templates::Place& place, std::optional<Vec2> at,
                  std::function<void(std::span<const NodeID>)> created);
  void Draw();
  void DrawCreateMenu(uint64_t popup, NodeID parent, float maxH);
  void SyncCreateMenu();
  void CloseCreateMenu();
  bool CanCreateMenu() const;
  void Close();
  bool Active() const { return pal_.Active(); }
  ui::widgets::palette::Palette& Palette() { return pal_; }
  addpalette::Mode Mode() const { return mode_; }
  Rect rect() const;

  // ---- the model, for the shell and tests ----
  const std::vector<entry>& Entries() const { return entries_; }
  std::vector<ui::widgets::palette::Item>& Items() { return items_; }
  const store& Store() const { return store_; }
  const desc& Desc() const { return desc_; }
  // Carries out an item as a pick would (keep: Shift held).
  void pick(int64_t item, bool keep);
  void star(int64_t item);
  void load();
  void save();
  void collect();
  errs::Status add(core::document::SceneDocument& doc, const entry& e, const std::vector<int>& picks,
                   const std::vector<const schema::TypeDescriptor*>& extras);
  errs::Status attach(core::document::SceneDocument& doc, const entry& e);
  std::string fit(scene::Scene& s, const schema::TypeDescriptor& t, entry& e) const;
  void describe(ui::core::Context& c, Rect r, int64_t item);
  void prepare(int64_t item);
  void alsoAdds();
  // What is broken in the state (paletteBroken), empty when nothing is.
  std::string validate() const;

 private:
  void open();
  void apply();
  void used(int64_t item);
  void result(const ui::widgets::palette::Result& r);
  void components();
  void scripts();
  void templates();
  bool createMenuCurrent() const;
  core::document::SceneDocument* active() const;
  core::document::SceneDocument* target(uint32_t id) const;
  std::string displayName(const schema::TypeDescriptor& t) const;

  Deps d_;
  std::unique_ptr<ext::inspect::Registry> ownMeta_;  // when the shell gives none
  ui::widgets::palette::Palette pal_;
  addpalette::Mode mode_ = ModeComponents;
  std::vector<NodeID> nodes_;
  core::document::SceneDocument* doc_ = nullptr;
  NodeID parent_{};
  core::templates::Place place_{};
  std::function<void(std::span<const NodeID>)> created_;
  std::optional<Vec2> at_;
  std::vector<entry> entries_;
  std::vector<ui::widgets::palette::Item> items_;
  store store_;
  desc desc_;
  bool loaded_ = false;
  uint64_t menuID_ = 0;
};

}  // namespace vorn::editor::shell::addpalette
