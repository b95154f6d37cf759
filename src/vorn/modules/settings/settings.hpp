// In-game settings: the game-language setting, the ToggleSettings action (F10), the
// OnSettingChanged script event, the profile written shortly after a change, unconfirmed
// display changes reverted when their time runs out, one settings screen per play world
// ("settings.view") and the script library "vorn/settings". Main thread only.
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

#include "vorn/contracts/scriptevents/scriptevents.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::engine {
class Engine;
class World;
struct Context;
}  // namespace vorn::engine
namespace vorn::scene::frame {
class Runner;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::script::bind {
class Module;
}

namespace vorn::modules::settings {

namespace est = vorn::engine::settings;
using EventID = contracts::scriptevents::EventID;

// The screen's categories, in tab order; settings of other categories are not shown.
inline constexpr std::string_view Categories[] = {"Display",       "Graphics", "Audio",    "Input",
                                                  "Accessibility", "Gameplay", "Language", "Updates"};
// The seconds a display change waits for the player's Keep before it reverts.
inline constexpr double ConfirmSeconds = 15;

// The settings screen of one play world: which settings it shows by category and the
// edits staged until the player applies them. While it is open the world's clock is
// paused. It draws a dimmed overlay with a centred panel: the category tabs, the rows of
// the current category, a bar asking to keep unconfirmed display changes and a footer
// with Apply, Revert, Defaults and Close.
class View {
 public:
  View(est::Store* st, engine::World* w, est::Key uiKey);
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  bool Opened() const { return open_; }
  void Open();
  void Close();
  void Toggle() { open_ ? Close() : Open(); }
  // Makes the category current and rebuilds its rows.
  void Select(std::string_view cat);
  // The categories that show at least one setting, in tab order.
  std::vector<std::string> Cats() const;
  // Whether the setting appears under the category.
  bool Shows(est::Key k, std::string_view cat) const;
  const std::string& Cat() const { return cat_; }
  const std::vector<est::Key>& Keys() const { return keys_; }

  // Stages a value shown on the screen.
  void Stage(est::Key k, schema::Value v) { draft_[k] = std::move(v); }
  // The staged value, else the effective one.
  schema::Value Shown(est::Key k) const;
  // Stages every shown setting of the current category back to its default.
  void Defaults();
  // Applies the staged values in one transaction, with the confirmation time when any
  // of them must be confirmed; the error stays as the footer note.
  core::errs::Status Apply();
  void Keep() { st_->Confirm(); }
  core::errs::Status RevertPending() { return st_->RevertPending(); }
  const std::string& Note() const { return note_; }
  size_t Staged() const { return draft_.size(); }
  est::Key UIKey() const { return uiKey_; }

  // Lays the screen out in a caller's UI context whose frame has begun, at a logical
  // width and height (for a host that draws the screen inside its own UI).
  void DrawUI(ui::core::Context& c, float w, float h);
  // Draws the open screen over the runner's output at full resolution; called by
  // "settings.draw" while the screen is open.
  void draw(engine::Context& ctx, scene::frame::Runner& r);
  // The list's scroll offset and the height of the rows drawn last frame.
  float Scroll() const { return scroll_; }
  float Content() const { return content_; }

 private:
  struct screen;

  void refresh();
  void cancelCapture();
  void setup(engine::Context& ctx, scene::frame::Runner& r);
  void layout(float w, float h);
  float tabs(float x, float y, float w, float h);
  void list(float x, float y, float w, float h);
  void confirm(float x, float y, float w, float h, double remaining);
  // False when the Close button closed the screen.
  bool footer(float x, float y, float w, float h);

  est::Store* st_;
  engine::World* world_;
  est::Key uiKey_;
  bool open_ = false;
  uint64_t openedFrame_ = 0;
  bool paused_ = false;
  std::string cat_;
  std::vector<est::Key> keys_;
  std::map<est::Key, schema::Value> draft_;
  std::string note_;
  float scroll_ = 0;
  float content_ = 0;
  std::unique_ptr<screen> sc_;     // the screen's own UI context, input copy, form and scroll bar
  ui::core::Context* ui_ = nullptr;  // the context being drawn into
};

class Module final : public engine::module::Module {
 public:
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status Init(engine::module::InitContext& ctx) override;
  void Shutdown() override;
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;
  std::string PackagePath() const override { return "vorn/modules/settings"; }

  // The Apply hook of "settings.language".
  core::errs::Status applyLanguage(const schema::Value& v);
  // The store subscription: broadcasts the change to every attached play world.
  void changed(est::Key k);
  // The scripts' staged transaction; a new one when the last was applied or reverted.
  est::Tx& tx();
  // One frame of "settings.tick" at the platform time now.
  void tick(double now);

  est::Store* Store() const { return st_; }
  EventID Event() const { return ev_; }
  double Touched() const { return touched_; }

 private:
  est::Store* st_ = nullptr;
  std::optional<est::Tx> draft_;
  double now_ = 0;
  double touched_ = 0;
  std::function<void()> unsub_;
  EventID ev_ = 0xFFFF;
  std::vector<engine::World*> worlds_;
  bool editor_ = false;
  std::vector<std::string> locales_;
  engine::Engine* eng_ = nullptr;
};

// The world's settings screen, or null.
View* Of(const engine::World* w);

// The functions of "vorn/settings".
void installScript(script::bind::Module& m, Module* mod);

std::span<const std::pair<std::string_view, std::string_view>> embedded();

}  // namespace vorn::modules::settings
