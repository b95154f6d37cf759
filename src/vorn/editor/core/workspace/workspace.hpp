// The panel workspace: the editor's panel manager. Panels register under unique ids with a
// descriptor saying where they go; the workspace owns the dock tree that arranges them,
// draws the dock and every shown panel each frame, tracks the hovered and focused panel,
// tells a panel's command scope, and isolates failures: a panel whose drawing throws is
// disabled and shows a crash page with Retry while the rest of the editor goes on. Only
// exceptions are contained; a fault that is not one (a bad pointer) is not, so panels hold
// shared handles or ids, never raw pointers into documents. Presets are named workspaces,
// each with its own stored arrangement; all of it persists in the project's workspaces
// file, saved one second after the last change. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/ui/dock/dock.hpp"

namespace vorn::core::trace {
class Tracer;
}

namespace vorn::editor::core::document {
class AssetDocument;
}

namespace vorn::engine::problems {
struct Source;
}

namespace vorn::editor::core::workspace {

namespace errs = vorn::core::errs;
using Rect = vorn::core::mathx::Rect;

// A panel of the workspace. Drawing and the identity are required; the rest is optional
// behaviour with a default that answers as a panel without it, so a panel overrides what
// it offers and a wrapper that overrides everything passes everything on. The workspace
// calls these per frame (the tab's icon and mark) as plain virtual calls.
class Panel {
 public:
  virtual ~Panel() = default;
  virtual void Draw(services::Frame& frame, Rect rect) = 0;
  virtual std::string ID() const = 0;
  virtual std::string Title() const = 0;

  // ---- optional behaviour ----
  // Whether closing the panel's tab asks the panel (RequestClose) instead of closing the
  // tab: a panel with unsaved work asks first and closes itself. False by default.
  virtual bool ClosesItself() const { return false; }
  virtual void RequestClose() {}
  // Whether the tab shows the unsaved mark; false by default.
  virtual bool Dirty() const { return false; }
  // The tab's icon; empty (the default) for the registration's.
  virtual std::string Icon() const { return {}; }
  // The command scope the panel belongs to; empty (the default) for its own, named by its
  // id. Presets place panels by scope only when the panel names one.
  virtual std::string Scope() const { return {}; }
  // The asset document the panel edits: while it has the focus, the generic edit commands
  // (save, undo, the clipboard) act on that document. Null (the default) when it shows none.
  virtual document::AssetDocument* EditedDocument() { return nullptr; }
  // Whether the panel answers the key, pressed with these modifiers, itself while it is the
  // focused panel: such a key is the panel's, and no command's shortcut runs for it. False
  // (the default) for every key.
  virtual bool TakesKey(platform::input::Scancode key, platform::input::Mods mods) const {
    return (void)key, (void)mods, false;
  }
};

// Where a panel goes in a layout built from a preset.
using Slot = uint8_t;
inline constexpr Slot SlotNone = 0, SlotLeftTop = 1, SlotLeftBottom = 2, SlotCenter = 3, SlotBottom = 4,
                      SlotRight = 5;

struct Desc {
  std::shared_ptr<workspace::Panel> Panel{};
  workspace::Slot Slot = SlotNone;
  std::string Near{};
  int64_t Order = 0;
  bool Hidden = false;
  std::string Icon{};
};

struct PanelSplit {
  std::string Panel{};
  std::string Anchor{};
  ui::dock::Side Side = ui::dock::SideCenter;
  float Ratio = 0;
  float AnchorSize = 0;
  float AnchorMaxShare = 0;
};

struct Preset {
  std::string ID{};
  std::string Title{};
  // The catalogue key and English text Title was translated from; empty for a title the
  // user chose. A stored title that is only a translation of it does not replace the
  // running language's, and Retranslate translates it again.
  std::string TitleKey{};
  std::string TitleEn{};
  int64_t Order = 0;
  std::optional<std::map<std::string, workspace::Slot>> Slots{};
  std::optional<std::map<std::string, workspace::Slot>> Scopes{};
  bool HideToolbar = false;
  bool Explicit = false;
  std::vector<std::string> Front{};
  std::vector<std::string> FrontScopes{};
  std::vector<PanelSplit> Splits{};
  float LeftRatio = 0;
  float CenterRatio = 0;
  int64_t Rev = 0;
  std::string Owner{};
  bool User = false;
  std::string Base{};
};

// Reads and writes the editor's state files of a project folder (in ".vorn/user").
struct StateFiles {
  std::function<std::pair<std::string, bool>(std::string_view root)> LoadLayout;
  std::function<std::pair<std::string, bool>(std::string_view root)> LoadWorkspaces;
  std::function<errs::Status(std::string_view root)> RemoveLayout;
  std::function<errs::Status(std::string_view root, std::string_view bytes)> SaveWorkspaces;
};
// The files on disk: "layout.vntext" and "workspaces.vntext" in the project's .vorn/user.
StateFiles DiskStateFiles();

class Workspace {
 public:
  static std::unique_ptr<Workspace> New(std::string root, vorn::core::log::ChannelLogger* log);
  Workspace(std::string root, vorn::core::log::ChannelLogger* log);
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  std::unique_ptr<ui::dock::Tree> Tree;
  services::Notices* Notices = nullptr;
  vorn::core::trace::Tracer* Tracer = nullptr;
  std::function<void(std::string_view panel, std::string_view fault, std::string_view stack)> OnCrash;
  // The state files; the disk by default.
  StateFiles Files = DiskStateFiles();

  errs::Status Register(Desc d);
  bool Has(std::string_view id) const { return descs.contains(id); }
  void Unregister(std::string_view id);
  std::pair<std::shared_ptr<workspace::Panel>, bool> Panel(std::string_view id) const;
  std::vector<std::shared_ptr<workspace::Panel>> Panels() const;
  std::vector<Desc> Menu() const;
  bool Visible(std::string_view id) const { return Tree->Has(id); }
  void Show(std::string_view id);
  void Focus(std::string_view id);
  void Toggle(std::string_view id);
  const std::string& Hovered() const { return hovered; }
  const std::string& Focused() const { return focused; }
  // Whether the focused panel takes one of the keys pressed this frame itself (TakesKey).
  bool FocusedTakesKeys(const platform::input::State* in) const;
  bool Dragging() const { return Tree->Dragging(); }
  std::string Scope(std::string_view id) const;
  void Draw(ui::core::Context& ui, ui::dnd::State* dnd, bool focused, double now, float x, float y, float w, float h);
  void Tick(double now);
  // The failure text of a disabled panel; empty when it draws normally.
  std::string Failure(std::string_view id) const;

  // ---- presets and layouts ----
  errs::Status RegisterPreset(Preset p);
  void RemovePreset(std::string_view id);
  void RemovePresets(std::string_view owner);
  const std::vector<Preset>& Presets() const { return presets; }
  Preset Current() const;
  bool Toolbar() const;
  void SetToolbar(bool on);
  bool Switch(std::string_view id);
  bool ToggleMaximize(std::string_view id);
  errs::Result<std::string> SaveAs(std::string_view name);
  errs::Status Rename(std::string_view id, std::string_view title);
  // Translates the titles of the presets that carry their catalogue key again, after the
  // language changed; titles the user gave stay.
  void Retranslate();
  errs::Status Delete(std::string_view id);
  void ResetFactoryLayouts();
  std::unique_ptr<ui::dock::Tree> DefaultLayout() const;
  void LoadLayout();
  errs::Status SaveLayout();
  void ResetLayout();

  // ---- the workspaces file ----
  std::string encode() const;
  errs::Status decode(std::string_view bytes);

  std::vector<Desc> sorted() const;
  void warn(std::string_view msg, const errs::Error& err) const;

 private:
  struct layout {
    std::string tree;
    bool toolbar = false;
    bool set = false;
  };

  void bind(ui::dock::Tree& t);
  void retain(ui::dock::Tree& t);
  void drawPanel(ui::core::Context& c, std::string_view id, Rect r);
  std::string anchor(const Desc& d) const;
  const Preset* preset(std::string_view id) const;
  Preset* preset(std::string_view id);
  workspace::Slot slotIn(const Preset* p, const Desc& d) const;
  std::unique_ptr<ui::dock::Tree> layoutFor(const Preset* p) const;
  void stash();
  void apply();
  void install(std::unique_ptr<ui::dock::Tree> t);
  Preset* restoreUser(const format::vntext::Node& block);
  void migrate(std::string_view bytes);
  int64_t userCount() const;
  std::string scopeOf(const Desc& d, bool* has) const;

  std::string root;
  vorn::core::log::ChannelLogger* log = nullptr;
  std::map<std::string, Desc, std::less<>> descs;
  std::vector<std::string> order;
  std::map<std::string, std::string, std::less<>> failed;
  std::string hovered;
  std::string focused;
  double changedAt = 0;
  bool pending = false;
  std::map<std::string, uint16_t, std::less<>> zones;
  services::Frame frame;
  std::vector<Preset> presets;
  std::string cur;
  bool hasCur = false;
  std::map<std::string, layout, std::less<>> layouts;
  std::vector<format::vntext::Node> foreign;
  bool applied = false;
  bool focusRequested = false;
};

// The stack imbalances the UI context found (a panel that left an id pushed, a frame that
// ended inside a popup) as rows of the project's problems service, one per place, stack
// and amount; valid while the context lives.
engine::problems::Source StackProblems(const ui::core::Context& c);

// The slug of a name for a user workspace id: lower-case ASCII letters and digits, other
// runs as one "_", trimmed; "workspace" when nothing is left.
std::string slug(std::string_view name);

}  // namespace vorn::editor::core::workspace
