// The input module's editor part: the "input" settings page (actions with their bindings,
// key capture and conflict marks, contexts and the start stack) and the look functions it
// draws with. Main thread only, inside the UI pass.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/modules/input/input.hpp"

namespace vorn::engine::module {
class EditorHook;
class SectionValue;
}  // namespace vorn::engine::module
namespace vorn::editor::ext {
class Registry;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::workspace {
class Panel;
}
namespace vorn::engine {
class World;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::platform {
struct Event;
class Injector;
}  // namespace vorn::platform

namespace vorn::modules::input::editor {

using EditorCtx = vorn::editor::core::context::Editor;
using UICtx = vorn::ui::core::Context;

std::shared_ptr<const engine::module::EditorHook> Hook();
core::errs::Status RunHook(vorn::editor::ext::Registry& r);

// (action index, binding index) -> the conflict's message.
using ConflictMap = std::map<std::pair<int, int>, std::string>;

// The binding capture in progress: part -1 is the modifier.
struct capture {
  bool on = false;
  int action = -1;
  int binding = -1;
  int part = 0;
  uint64_t id = 0;
};

// The settings page's state, one per hook run.
class Page {
 public:
  EditorCtx* ed = nullptr;
  int sel = 0;
  std::string query;
  capture cap;

  bool Draw(EditorCtx& e, engine::module::SectionValue& v);
  bool DrawConfig(UICtx& c, Config& cfg);

  bool general(UICtx& c, Config& cfg);
  bool actions(UICtx& c, Config& cfg, const ConflictMap& m);
  bool detail(UICtx& c, Config& cfg, int i, const ConflictMap& m);
  bool contexts(UICtx& c, Config& cfg);

  // (changed, remove requested)
  std::pair<bool, bool> bindingRow(UICtx& c, Config& cfg, int a, int b, const ConflictMap& m);
  bool addButtons(UICtx& c, Action& a, int index);
  void arm(UICtx& c, uint64_t id, int a, int b, int part);
  // Stores a control pressed this frame into the binding being captured.
  bool poll(Config& cfg);
  // poll over a given input state; the UI context ends the capture's focus.
  bool pollState(Config& cfg, const platform::input::State* in, UICtx* c);
  void endCapture(UICtx* c);
};

ConflictMap conflicts(const Config& cfg);
std::string unique(std::string_view base, std::span<const std::string> names);
void removeAction(Config& cfg, size_t index);
void removeContext(Config& cfg, size_t index);
// Changes an action's kind, keeping the bindings that fit it.
void setKind(Action& a, Kind k);

std::vector<std::string> kindLabels();
std::vector<std::string> triggerLabels();
std::vector<std::string> directionLabels();

// The Input Focus panel over an accessor of the play world, and its drawing over the play
// world's input service (none: the placeholder).
std::shared_ptr<vorn::editor::core::workspace::Panel> NewFocus(std::function<engine::World*()> world);
void DrawFocus(UICtx& c, const Service* svc, int player);

// One key of the virtual gamepad: the pad button, its label and its rectangle.
struct padKey {
  uint8_t b = 0;
  std::string_view label;
  core::mathx::Rect r{};
};
// The fixed device id of the virtual gamepad among the platform's pads.
inline constexpr uint32_t kVirtualPad = 0xb1900001;

// The Input Devices panel's state: one per editor process.
class Devices {
 public:
  std::function<engine::World*()> world;
  std::function<platform::input::State*()> input;
  // Where the virtual pad's events go for the next poll; without one they are applied to
  // the input state at once.
  std::function<platform::Injector*()> injector;
  bool virt = false;
  std::array<bool, 15> held{};
  std::array<core::mathx::Vec2, 2> sticks{};
  int player = 0;

  void DrawDevices(UICtx& c);
  void SetVirtual(platform::input::State* st, bool on);

  void virtualPad(UICtx& c, platform::input::State* st);
  void actionList(UICtx& c);

 private:
  void send(platform::input::State* st, platform::Event e);
};
std::shared_ptr<vorn::editor::core::workspace::Panel> NewDevices(std::shared_ptr<Devices> d);
std::string padState(const platform::input::State& st, int slot);
std::string deviceName(int n);
std::string valueText(Kind k, bool down, float x, float y);
std::array<padKey, 15> padLayout(float x, float y, std::array<core::mathx::Vec2, 2>* sticks);

// The look functions of the page.
float textWidth(UICtx& c, std::string_view s);
bool keycap(UICtx& c, uint64_t id, std::string_view text, bool on, float x, float y, float w, float h);
bool chip(UICtx& c, uint64_t id, std::string_view text, bool on, float x, float y, float w, float h);
// widths, when given, holds each label's text width (measured once by a caller that draws
// the same labels many times a frame).
bool chips(UICtx& c, uint64_t id, std::span<const std::string> labels, const std::function<bool(size_t)>& isOn,
           const std::function<void(size_t)>& toggle, std::span<const float> widths = {});
float badge(UICtx& c, std::string_view text, float x, float y, float h);
std::string deviceOf(const Binding& b);
struct card {
  int32_t box = -1;
  float top = 0;
};
card beginCard(UICtx& c);
void endCard(UICtx& c, card k);

}  // namespace vorn::modules::input::editor
