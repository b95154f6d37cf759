// The script library vorn/input: actions by name per player, the context stack, glyphs,
// rebinding, and raw keys and mouse for prototypes. It keeps no state: every call finds
// the calling world's Service again.
#include <string>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/input/input.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/decl.hpp"
#include "vorn/script/bind/func.hpp"

namespace vorn::modules::input {

namespace bind = vorn::script::bind;
namespace pin = vorn::platform::input;
namespace strs = vorn::core::strs;
using bind::Ctx;
using bind::Doc;
using bind::Example;
using bind::Params;

namespace scriptdetail {

// The script enumerations' host types: a physical key and a mouse button.
enum class Key : uint16_t {};
// Values of both enumerations are the platform's own numbers, so converting them is a plain cast.
enum class Button : uint8_t {};

// The Service and whether the call may go on (false: the zero result, perhaps a fault).
std::pair<Service*, bool> lookup(Ctx& c, int64_t player, std::string_view action) {
  // Without a service the call fails silently, while a wrong action or player raises a script
  // fault. Callers have to test the bool and not the pointer, which is also set in the two fault
  // cases.
  Service* s = Of(c.World);
  if (!s) return {nullptr, false};
  if (!s->Has(action)) {
    c.Fail("unknown input action " + strs::Quote(action) + ", declare it in Project Settings → Input");
    return {s, false};
  }
  // Compares the full 64-bit number, so callers may narrow it to int once this has passed. In a
  // project with no players even player 0 is refused.
  if (player < 0 || player >= s->Players()) {
    c.Fail(fmt::format("input player {} is out of range, the project has {}", player, s->Players()));
    return {s, false};
  }
  return {s, true};
}

void installRaw(bind::Module& m) {
  std::vector<script::abi::EnumMember> keys;
  // Starts at 1, so scancode 0 gets no member, and numbers without a name are left out. The upper
  // bound matches the < 512 tests in the key functions below.
  for (uint16_t k = 1; k <= 511; ++k) {
    auto [name, ok] = pin::KeyName(pin::Scancode{k});
    if (ok) keys.push_back(bind::Member(name, Key(k)));
  }
  bind::Enum<Key>(m, "Key", keys);
  bind::Describe(m, "Key",
                 Doc("Key is a physical key, independent of the keyboard layout. Prefer actions; raw keys are for "
                     "prototypes."));
  // The position in this list is the button's number, from Left 0 to X2 4, so reordering the names
  // would bind them to other buttons.
  static constexpr const char* buttons[] = {"Left", "Right", "Middle", "X1", "X2"};
  std::vector<script::abi::EnumMember> bs;
  for (uint8_t i = 0; i < 5; ++i) bs.push_back(bind::Member(buttons[i], Button(i)));
  bind::Enum<Button>(m, "Button", bs);
  bind::Describe(m, "Button", Doc("Button is a mouse button."));
  // Built from the same list as the enumeration, so the two can't drift apart: a member F5 also
  // becomes the constant KeyF5.
  for (const auto& k : keys) {
    const std::string name = "Key" + k.Name;
    bind::Const(m, name, Key(uint16_t(k.Value)), Doc("The " + k.Name + " key."));
  }
  for (uint8_t i = 0; i < 5; ++i) {
    const std::string name = std::string("Mouse") + buttons[i];
    bind::Const(m, name, Button(i), Doc(std::string("The ") + buttons[i] + " mouse button."));
  }
  auto sc = [](Key k) { return pin::Scancode{uint16_t(k)}; };
  // The key functions give false when the context has no input, and they test the number before
  // asking the platform, so a value of 512 or more reads as not held.
  bind::Func1<Key, bool>(
      m, "Down", [sc](Ctx& c, Key k) { return c.Input && uint16_t(k) < 512 && c.Input->KeyDown(sc(k)); },
      Doc("Down reports whether a raw key is held. For prototypes; release builds use actions."), Params("key"));
  bind::Func1<Key, bool>(
      m, "KeyPressed", [sc](Ctx& c, Key k) { return c.Input && uint16_t(k) < 512 && c.Input->KeyPressed(sc(k)); },
      Doc("KeyPressed reports whether a raw key went down this frame. For prototypes."), Params("key"),
      Example("if input.KeyPressed(input.KeyF5) {"));
  bind::Func1<Key, bool>(
      m, "KeyReleased", [sc](Ctx& c, Key k) { return c.Input && uint16_t(k) < 512 && c.Input->KeyReleased(sc(k)); },
      Doc("KeyReleased reports whether a raw key went up this frame. For prototypes."), Params("key"),
      Example("if input.KeyReleased(input.KeySpace) {"));
  // The mouse functions accept numbers up to 7, although just the five buttons above have names.
  bind::Func1<Button, bool>(
      m, "MouseDown",
      [](Ctx& c, Button b) { return c.Input && uint8_t(b) < 8 && c.Input->ButtonDown(pin::Button{uint8_t(b)}); },
      Doc("MouseDown reports whether a mouse button is held."), Params("button"),
      Example("if input.MouseDown(input.MouseLeft) {"));
  bind::Func1<Button, bool>(
      m, "MousePressed",
      [](Ctx& c, Button b) { return c.Input && uint8_t(b) < 8 && c.Input->ButtonPressed(pin::Button{uint8_t(b)}); },
      Doc("MousePressed reports whether a mouse button went down this frame."), Params("button"),
      Example("if input.MousePressed(input.MouseRight) {"));
  // Without input the result is the zero vector, which a script can't tell from a cursor at the
  // origin.
  bind::Func0<Vec2>(
      m, "MousePos", [](Ctx& c) { return c.Input ? c.Input->MousePos() : Vec2{}; },
      Doc("MousePos returns the cursor in logical pixels of the game area."), Example("p := input.MousePos()"));
  bind::Func0<Vec2>(
      m, "MouseWorld",
      [](Ctx& c) -> Vec2 {
        // Input, world and runner are all needed for the conversion; if one is absent the result
        // is the zero vector and no fault is raised.
        if (!c.Input || !c.World) return {};
        auto* r = engine::base::RunnerOf(c.World);
        if (!r) return {};
        const Vec2 p = c.Input->MousePos();
        // MousePos is in logical pixels, so it is multiplied by the pixel scale before the camera
        // conversion: at a scale of 2, (100, 50) is looked up as (200, 100).
        return r->ScreenToWorld(p.X * r->PixelScale(), p.Y * r->PixelScale()).World;
      },
      Doc("MouseWorld returns the cursor in world units through the camera under it."),
      Example("target := input.MouseWorld()"));
}

void installActions(bind::Module& m) {
  // Turns a Service query into a script function with a player argument. The && matters: s may be
  // null when ok is false. Narrowing p to int loses nothing, because lookup has already checked it
  // against the player count.
  auto boolP = [](bool (Service::*q)(int, std::string_view) const) {
    return [q](Ctx& c, int64_t p, const std::string& a) {
      auto [s, ok] = lookup(c, p, a);
      return ok && (s->*q)(int(p), a);
    };
  };
  // The same for the functions without a player argument, which ask for player 0. They still go
  // through lookup, so an unknown action faults here as well.
  auto bool0 = [](bool (Service::*q)(int, std::string_view) const) {
    return [q](Ctx& c, const std::string& a) {
      auto [s, ok] = lookup(c, 0, a);
      return ok && (s->*q)(0, a);
    };
  };
  bind::Func1<std::string, bool>(
      m, "Pressed", bool0(&Service::PressedP),
      Doc("Pressed reports whether the action started. In Update it is true for one frame; in FixedUpdate for the "
          "first fixed step after the press."),
      Params("action"), Example("if input.Pressed(\"Attack\") {"));
  bind::Func1<std::string, bool>(m, "Released", bool0(&Service::ReleasedP),
                                 Doc("Released reports whether the action ended this frame or fixed step."),
                                 Params("action"), Example("if input.Released(\"Jump\") {"));
  bind::Func1<std::string, bool>(m, "Held", bool0(&Service::HeldP), Doc("Held reports whether the action is active."),
                                 Params("action"), Example("if input.Held(\"Run\") {"));
  // The value functions follow the same pattern as the bool ones: when lookup refuses, they return
  // zero, the same value an idle action has.
  bind::Func1<std::string, float>(
      m, "Axis",
      [](Ctx& c, const std::string& a) {
        auto [s, ok] = lookup(c, 0, a);
        return ok ? s->AxisP(0, a) : 0.0f;
      },
      Doc("Axis returns the value of an axis action from -1 to 1, or the press strength of a button action."),
      Params("action"), Example("x := input.Axis(\"Move\")"));
  bind::Func1<std::string, Vec2>(
      m, "Axis2",
      [](Ctx& c, const std::string& a) {
        auto [s, ok] = lookup(c, 0, a);
        return ok ? s->Axis2P(0, a) : Vec2{};
      },
      Doc("Axis2 returns a 2D action as a vector no longer than 1; Y grows downward like the 2D world."),
      Params("action"), Example("v := input.Axis2(\"Move\") * Speed"));
  // Pointer and PointerDelta name no action, so they skip lookup and ask for the service directly.
  // Without one they return the zero vector and raise no fault.
  bind::Func0<Vec2>(
      m, "Pointer",
      [](Ctx& c) {
        Service* s = Of(c.World);
        return s ? s->Pointer() : Vec2{};
      },
      Doc("Pointer returns the cursor in logical pixels."), Example("p := input.Pointer()"));
  bind::Func0<Vec2>(
      m, "PointerDelta",
      [](Ctx& c) {
        Service* s = Of(c.World);
        return s ? s->PointerDelta() : Vec2{};
      },
      Doc("PointerDelta returns how far the cursor moved this frame."), Example("look += input.PointerDelta()"));
  // The window is handed to the service unchanged, including the 0 that stands for the action's
  // own setting. Reading doesn't consume the press, so a script that acts on it has to call
  // Consume as well, or the next query can see the same press again.
  bind::Func2<std::string, float, bool>(
      m, "Buffered",
      [](Ctx& c, const std::string& a, float w) {
        auto [s, ok] = lookup(c, 0, a);
        return ok && s->BufferedP(0, a, w);
      },
      Doc("Buffered reports whether the action was pressed in the last window game seconds and not consumed. A "
          "window of 0 uses the action's buffer setting."),
      Params("action", "window"), Example("if grounded && input.Buffered(\"Jump\", 0) {\n\tinput.Consume(\"Jump\")\n}"));
  // The order in which scripts run matters here: a reader that ran earlier in the frame has
  // already seen the press.
  bind::Proc1<std::string>(
      m, "Consume",
      [](Ctx& c, const std::string& a) {
        auto [s, ok] = lookup(c, 0, a);
        if (ok) s->ConsumeP(0, a);
      },
      Doc("Consume clears the press and the buffer of the action, so later readers this frame do not see it."),
      Params("action"), Example("input.Consume(\"Jump\")"));
  // One body serves PushContext and SetContext, told apart by the captured flag. An unknown name
  // raises a fault; without a service the call does nothing.
  auto ctxCall = [](bool push) {
    return [push](Ctx& c, const std::string& name) {
      Service* s = Of(c.World);
      if (!s) return;
      const bool ok = push ? s->PushContext(name) : s->SetContext(name);
      if (!ok) c.Fail("unknown input context " + strs::Quote(name));
    };
  };
  bind::Proc1<std::string>(m, "PushContext", ctxCall(true),
                           Doc("PushContext puts an input context on top of the stack."), Params("context"),
                           Example("input.PushContext(\"Menu\")"));
  // Takes no name, so there is nothing to look up and no fault to raise.
  bind::Proc0(
      m, "PopContext",
      [](Ctx& c) {
        if (Service* s = Of(c.World)) s->PopContext();
      },
      Doc("PopContext removes the top input context."), Example("input.PopContext()"));
  bind::Proc1<std::string>(m, "SetContext", ctxCall(false),
                           Doc("SetContext replaces the whole stack with one context."), Params("context"),
                           Example("input.SetContext(\"Gameplay\")"));
  // The variants for a chosen player take the player first and the action second, the order that
  // boolP's function expects. Players count from 0, so 1 in the examples is the second one.
  bind::Func2<int64_t, std::string, bool>(m, "PressedP", boolP(&Service::PressedP),
                                          Doc("PressedP is Pressed for one player."), Params("player", "action"),
                                          Example("if input.PressedP(1, \"Jump\") {"));
  bind::Func2<int64_t, std::string, bool>(m, "ReleasedP", boolP(&Service::ReleasedP),
                                          Doc("ReleasedP is Released for one player."), Params("player", "action"),
                                          Example("if input.ReleasedP(1, \"Jump\") {"));
  bind::Func2<int64_t, std::string, bool>(m, "HeldP", boolP(&Service::HeldP), Doc("HeldP is Held for one player."),
                                          Params("player", "action"), Example("if input.HeldP(1, \"Run\") {"));
  bind::Func2<int64_t, std::string, float>(
      m, "AxisP",
      [](Ctx& c, int64_t p, const std::string& a) {
        auto [s, ok] = lookup(c, p, a);
        return ok ? s->AxisP(int(p), a) : 0.0f;
      },
      Doc("AxisP is Axis for one player."), Params("player", "action"), Example("x := input.AxisP(1, \"Move\")"));
  bind::Func2<int64_t, std::string, Vec2>(
      m, "Axis2P",
      [](Ctx& c, int64_t p, const std::string& a) {
        auto [s, ok] = lookup(c, p, a);
        return ok ? s->Axis2P(int(p), a) : Vec2{};
      },
      Doc("Axis2P is Axis2 for one player."), Params("player", "action"), Example("v := input.Axis2P(1, \"Move\")"));
  // Doesn't go through lookup, so it tests the player count itself before asking about player 0.
  // No service and no players both give -1, the same as no device used yet.
  bind::Func0<int64_t>(
      m, "ActiveDevice",
      [](Ctx& c) -> int64_t {
        Service* s = Of(c.World);
        return s && s->Players() > 0 ? s->ActiveDevice(0) : -1;
      },
      Doc("ActiveDevice returns the device player 0 used last: -1 none, 0 keyboard and mouse, 1 to 4 a gamepad."),
      Example("onPad := input.ActiveDevice() > 0"));
  bind::Func0<bool>(
      m, "DeviceChanged",
      [](Ctx& c) {
        Service* s = Of(c.World);
        return s && s->DeviceChanged();
      },
      Doc("DeviceChanged is true for the frame a gamepad was connected or removed."),
      Example("if input.DeviceChanged() {"));
  // An action that lookup refuses gives an empty string, so text built from the result stays
  // usable.
  bind::Func1<std::string, std::string>(
      m, "Glyph",
      [](Ctx& c, const std::string& a) {
        auto [s, ok] = lookup(c, 0, a);
        return ok ? s->GlyphP(0, a) : std::string();
      },
      Doc("Glyph returns the binding of the action for the active device as text, like [Space] or [A]."),
      Params("action"), Example("hint.Text = \"Jump \" + input.Glyph(\"Jump\")"));
  bind::Func2<std::string, int64_t, bool>(
      m, "BeginRebind",
      [](Ctx& c, const std::string& a, int64_t slot) {
        auto [s, ok] = lookup(c, 0, a);
        // The slot may equal the number of bindings, one past the last: an action with one binding
        // accepts slots 0 and 1. Other slots return false without a fault. lookup has confirmed
        // the action, so its index can be used here, and the test is made before slot is narrowed
        // to int.
        if (!ok || slot < 0 || slot > int64_t(s->Config().Actions[size_t(s->actionIndex(a))].Bindings.size()))
          return false;
        return s->BeginRebind(a, int(slot));
      },
      Doc("BeginRebind waits for the next key, button or stick and binds it to the slot of the action. Escape "
          "cancels."),
      Params("action", "slot"), Example("input.BeginRebind(\"Jump\", 0)"));
  bind::Func0<bool>(
      m, "Rebinding",
      [](Ctx& c) {
        Service* s = Of(c.World);
        return s && s->Rebinding();
      },
      Doc("Rebinding reports whether a rebind waits for input."), Example("if input.Rebinding() {"));
  // Gives an empty string when there is no service, which a script reads as no conflict.
  bind::Func0<std::string>(
      m, "RebindConflict",
      [](Ctx& c) {
        Service* s = Of(c.World);
        return s ? s->RebindConflict() : std::string();
      },
      Doc("RebindConflict names the action that already used the new control, or explains why it was refused."),
      Example("if input.RebindConflict() != \"\" {"));
  // Goes through lookup, so a misspelt action faults, whereas ResetBindings below has no name to
  // check.
  bind::Proc1<std::string>(
      m, "ResetBinding",
      [](Ctx& c, const std::string& a) {
        auto [s, ok] = lookup(c, 0, a);
        if (ok) s->ResetBinding(a);
      },
      Doc("ResetBinding restores the project bindings of the action."), Params("action"),
      Example("input.ResetBinding(\"Jump\")"));
  bind::Proc0(
      m, "ResetBindings",
      [](Ctx& c) {
        if (Service* s = Of(c.World)) s->ResetBindings();
      },
      Doc("ResetBindings restores every project binding."), Example("input.ResetBindings()"));
  bind::Proc0(
      m, "SaveBindings",
      [](Ctx& c) {
        Service* s = Of(c.World);
        if (!s) return;
        // A failed save becomes a script fault that carries the error's own text, so the script
        // sees why it failed.
        if (auto ok = s->SaveBindings(); !ok) c.Fail(ok.error().Text());
      },
      Doc("SaveBindings writes the player's settings profile now; changes are also saved on their own."),
      Example("input.SaveBindings()"));
}

}  // namespace scriptdetail

// Both groups go into the same module, so their names must not clash. That is why the raw key
// query is called KeyPressed: Pressed belongs to the actions.
void installScript(bind::Module& m) {
  scriptdetail::installRaw(m);
  scriptdetail::installActions(m);
}

}  // namespace vorn::modules::input
