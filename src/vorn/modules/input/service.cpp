// The input service: the context stack, per-frame evaluation of every action for every
// player, consumption, interactions, devices, injection and the fixed-step edge queue.
// Frame allocates nothing once the service is built.
#include <algorithm>
#include <cmath>
#include <string>

#include "vorn/core/check/check.hpp"
#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/modules/input/input.hpp"
#include "vorn/platform/input/input.hpp"

namespace vorn::modules::input {

namespace errs = vorn::core::errs;
namespace pin = vorn::platform::input;
namespace recorder = vorn::engine::recorder;
namespace settings = vorn::engine::settings;
using detail::reading;
using detail::state;

namespace servicedetail {

// Stands for "no earlier press" in the double tap: the time since minus infinity is infinite, so
// it can't fall within a finite window.
constexpr double kNegInf = -std::numeric_limits<double>::infinity();

// Seconds used by evalAction when an action's interaction sets no positive time of its own. The
// triggers without a time limit get 0 and don't read it.
float defaultTime(Trigger t) {
  switch (t) {
    case TriggerHold: return 0.4f;
    case TriggerTap: return 0.2f;
    case TriggerDoubleTap: return 0.3f;
    default: return 0;
  }
}

// Keeps at most two edges, 1 for a press and 2 for a release. When both places are full the newer
// one is overwritten, so the oldest edge and the latest survive: press, release, press leaves
// press, press.
void queueEdge(state& s, uint8_t e) {
  if (s.npend < 2)
    s.pend[s.npend++] = e;
  else
    s.pend[1] = e;
}

}  // namespace servicedetail

// The order counts: build fills the name indexes and the player count, which the device sets and
// SetContexts then read. A single player gets 31, the bits of keyboard and mouse (1) and of four
// pads (2, 4, 8, 16); with more players, player 0 starts with keyboard and mouse.
Service::Service(UserKeys k, input::Config c) : base(std::move(c)), keys(std::move(k)) {
  if (keys.Store) unsub = keys.Store->Subscribe(0, [this](settings::Key key) { settingChanged(key); });
  build();
  devs[0] = players == 1 ? 31 : 1;
  SetContexts(base.Stack);
  inj.reserve(16);
}

Service::~Service() { Close(); }

// The subscription holds a callback on this service, so it has to end before the service does. The
// handle is emptied before it is called, which makes a second Close, such as the destructor's
// after an explicit one, do nothing.
void Service::Close() {
  if (unsub) {
    auto f = std::move(unsub);
    unsub = nullptr;
    f();
  }
}

// Derives the working tables afresh from base and the user's settings, so a setting taken back
// falls back to the configured value. base itself stays unchanged.
void Service::build() {
  cfg = base;
  lk = detail::look{};
  if (settings::Store* st = keys.Store) {
    if (keys.Deadzone) cfg.Deadzone = float(st->Float(keys.Deadzone));
    if (keys.Sensitivity) lk.sens = float(st->Float(keys.Sensitivity));
    if (keys.InvertX) lk.invX = st->Bool(keys.InvertX);
    if (keys.InvertY) lk.invY = st->Bool(keys.InvertY);
    for (auto& a : cfg.Actions) userBindings(a);
  }
  acts.clear();
  ctxs.clear();
  for (size_t i = 0; i < cfg.Actions.size(); ++i) acts.emplace(cfg.Actions[i].Name, int(i));
  for (size_t i = 0; i < cfg.Contexts.size(); ++i) ctxs.emplace(cfg.Contexts[i].Name, int(i));
  // Contexts refer to actions by index from here on, which spares the frame its name lookups. A
  // name that isn't an action is left out of the list.
  ctxActs.assign(cfg.Contexts.size(), {});
  for (size_t i = 0; i < cfg.Contexts.size(); ++i)
    for (const auto& n : cfg.Contexts[i].Actions)
      if (auto it = acts.find(n); it != acts.end()) ctxActs[i].push_back(it->second);
  players = int(std::clamp<int64_t>(cfg.Players, 1, 4));
  const size_t n = size_t(players) * cfg.Actions.size();
  // One state per player and action, laid out player by player. States are reset when their number
  // changes; a rebuild of the same size keeps them, so a held action isn't interrupted by a
  // changed setting.
  if (n != states.size()) states.assign(n, state{});
  // Contexts and injections of the former tables that the new ones do not have go.
  std::erase_if(stack, [&](int c) { return size_t(c) >= cfg.Contexts.size(); });
  std::erase_if(inj, [&](const detail::injection& j) {
    return j.player >= players || size_t(j.action) >= cfg.Actions.size();
  });
  sortStack();
  // The texts for the event recorder are built here so that post needn't join strings in a frame.
  // With several players, player 1 gets "p1 pressed" and "p1 released".
  for (int p = 0; p < 4; ++p) {
    if (players == 1) {
      detail[size_t(p)] = {"pressed", "released"};
    } else {
      const std::string pre = "p" + std::to_string(p) + " ";
      detail[size_t(p)] = {pre + "pressed", pre + "released"};
    }
  }
  VORN_VALIDATE(Validate());
}

// Returns the first broken rule as text, or an empty string when the tables agree. The methods
// that change the stack, the injections or the tables run it through VORN_VALIDATE.
std::string Service::Validate() const {
  const size_t nActs = cfg.Actions.size(), nCtx = cfg.Contexts.size();
  if (players < 1 || players > 4) return "player count " + std::to_string(players) + " is out of range";
  if (states.size() != size_t(players) * nActs) return "the states are not one per player and action";
  if (acts.size() != nActs || ctxs.size() != nCtx) return "the name indexes do not cover the tables";
  for (const auto& [name, i] : acts)
    if (i < 0 || size_t(i) >= nActs || cfg.Actions[size_t(i)].Name != name) return "action index of " + name + " is wrong";
  for (const auto& [name, i] : ctxs)
    if (i < 0 || size_t(i) >= nCtx || cfg.Contexts[size_t(i)].Name != name) return "context index of " + name + " is wrong";
  if (ctxActs.size() != nCtx) return "the context action lists are not one per context";
  for (const auto& list : ctxActs)
    for (int a : list)
      if (a < 0 || size_t(a) >= nActs) return "a context lists an unknown action";
  for (int c : stack)
    if (c < 0 || size_t(c) >= nCtx) return "the context stack holds an unknown context";
  // A permutation rather than a set comparison, because the same context may be on the stack more
  // than once.
  if (order.size() != stack.size() || !std::is_permutation(order.begin(), order.end(), stack.begin()))
    return "the evaluation order is not the context stack";
  for (size_t i = 1; i < order.size(); ++i)
    if (cfg.Contexts[size_t(order[i - 1])].Priority < cfg.Contexts[size_t(order[i])].Priority)
      return "the evaluation order is not by priority";
  for (size_t i = 0; i < inj.size(); ++i) {
    if (i > 0 && inj[i - 1].tick > inj[i].tick) return "the injections are not in tick order";
    if (inj[i].player < 0 || inj[i].player >= players || inj[i].action < 0 || size_t(inj[i].action) >= nActs)
      return "an injection names no state";
  }
  for (const auto& s : states)
    if (s.npend > s.pend.size()) return "a state has more pending edges than it keeps";
  return {};
}

int Service::actionIndex(std::string_view name) const {
  auto it = acts.find(std::string(name));
  return it == acts.end() ? -1 : it->second;
}

bool Service::Has(std::string_view action) const { return actionIndex(action) >= 0; }

// ---- the context stack ------------------------------------------------------------------

void Service::sortStack() {
  // Starting from the top of the stack makes the context pushed last come first among equal
  // priorities. Pushing A (0), B (5) and C (0) gives C, B, A here and B, C, A after the sort.
  order.assign(stack.rbegin(), stack.rend());
  // Insertion sort: stable, and no buffer.
  for (size_t i = 1; i < order.size(); ++i) {
    const int v = order[i];
    size_t j = i;
    // The comparison is strict so that equal priorities keep their order; with <= the older
    // context would move ahead of the newer one.
    while (j > 0 && cfg.Contexts[size_t(order[j - 1])].Priority < cfg.Contexts[size_t(v)].Priority) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = v;
  }
}

// Flags the context's actions for every player without raising an edge yet. The next evalPlayer
// decides: an action that another stacked context still reaches has the flag cleared in evalAction
// and goes on, while one that is out of reach and down reports a release.
void Service::markRelease(int c) {
  const size_t n = cfg.Actions.size();
  for (int a : ctxActs[size_t(c)])
    for (int p = 0; p < players; ++p) states[size_t(p) * n + size_t(a)].release = true;
}

// An unknown name returns false and leaves the stack as it was. A context already on the stack is
// pushed again and then needs one pop for each push.
bool Service::PushContext(std::string_view name) {
  auto it = ctxs.find(std::string(name));
  if (it == ctxs.end()) return false;
  stack.push_back(it->second);
  sortStack();
  VORN_VALIDATE(Validate());
  return true;
}

// Removes the context pushed last, which needn't be the one with the highest priority. Popping an
// empty stack does nothing.
void Service::PopContext() {
  if (stack.empty()) return;
  const int c = stack.back();
  stack.pop_back();
  if (cfg.Contexts[size_t(c)].Release) markRelease(c);
  sortStack();
  VORN_VALIDATE(Validate());
}

// The outgoing contexts are marked before the stack is cleared, since the marking reads it. Names
// that aren't contexts are skipped, so a list of unknown names leaves the stack empty.
void Service::SetContexts(const std::vector<std::string>& names) {
  for (int c : stack)
    if (cfg.Contexts[size_t(c)].Release) markRelease(c);
  stack.clear();
  for (const auto& n : names)
    if (auto it = ctxs.find(n); it != ctxs.end()) stack.push_back(it->second);
  sortStack();
  VORN_VALIDATE(Validate());
}

bool Service::SetContext(std::string_view name) {
  // Checked first because SetContexts skips unknown names: without this test a wrong name would
  // empty the stack instead of leaving it alone.
  if (!ctxs.contains(std::string(name))) return false;
  SetContexts({std::string(name)});
  return true;
}

// Lists names in push order, bottom first, with duplicates, whereas Stack gives the evaluation
// order.
std::vector<std::string> Service::Contexts() const {
  std::vector<std::string> out;
  for (int c : stack) out.push_back(cfg.Contexts[size_t(c)].Name);
  return out;
}

std::vector<ContextInfo> Service::Stack() const {
  std::vector<ContextInfo> out;
  for (int c : order) {
    const auto& x = cfg.Contexts[size_t(c)];
    out.push_back({x.Name, x.Priority, x.Consume});
  }
  return out;
}

// ---- a frame ------------------------------------------------------------------------------

void Service::Frame(const pin::State* input, Clock c) {
  in = input;
  // The input pointer is kept, not copied, and later queries such as Pointer read through it, so
  // the state must outlive them. It may be null: device handling is then skipped, but evaluation
  // still runs so that injected values take effect.
  clock = c;
  ++frame;
  // Switches the queries back to the frame's own edges; Tick switches them to the fixed-step copy.
  fixed = false;
  changed = false;
  // Edges and consumption last one frame. The down state and the value stay, because evalAction
  // compares against them.
  for (auto& s : states) s.pressed = s.released = s.consumed = false;
  if (in) padChanges();
  size_t due = 0;
  const size_t nActs = cfg.Actions.size();
  // The injections are kept in tick order, so those due form the front of the list. Several for
  // the same state apply in turn and the last one wins. A nonzero value holds in later frames
  // until an injected zero hands the action back to its controls.
  while (due < inj.size() && inj[due].tick <= c.Next) {
    const auto& j = inj[due++];
    state& s = states[size_t(j.player) * nActs + size_t(j.action)];
    s.injVal = j.value;
    s.inj = j.value.X != 0 || j.value.Y != 0;
  }
  if (due) inj.erase(inj.begin(), inj.begin() + ptrdiff_t(due));
  // In replay the states come from applyReplay instead of from devices. Both ways end in post,
  // which turns the resulting edges into queue entries and events.
  if (play) {
    applyReplay();
  } else {
    if (in) {
      if (rb.on) pollRebind();
      deviceActivity();
    }
    for (int p = 0; p < players; ++p) evalPlayer(p);
  }
  post();
  VORN_VALIDATE(Validate());
}

// Compares each pad with its state in the previous frame and acts on a difference. Pad n is device
// n + 1 with bit n + 1, since bit 0 is keyboard and mouse: pad 2 is device 3 with bit 8.
void Service::padChanges() {
  for (int n = 0; n < 4; ++n) {
    const bool on = in->PadConnected(n);
    if (on == padsOn[size_t(n)]) continue;
    padsOn[size_t(n)] = on;
    changed = true;
    const uint8_t bit = uint8_t(1u << (n + 1));
    int owner = -1;
    for (int p = 0; p < players && owner < 0; ++p)
      if (devs[size_t(p)] & bit) owner = p;
    if (!on) {
      // With several players a removed pad loses its owner, so whoever is without a device can
      // claim it later. A single player keeps the bit and finds the pad working when it returns.
      // Listeners still get the former owner, or -1, because it was looked up before.
      if (players > 1 && owner >= 0) devs[size_t(owner)] &= uint8_t(~bit);
      for (auto& d : device)
        if (d == n + 1) d = -1;
    }
    if (recorder::Wants(events, recorder::Kind::Action))
      recorder::Add(events, recorder::Kind::Action, {}, {}, "device " + std::to_string(n + 1),
                    on ? "pad connected" : "pad removed");
    for (auto& l : listeners) l(owner, n + 1);
  }
}

// Activity on an owned device makes it its owner's current one. A free device goes to the first
// player who has none: with sets 1 and 0, a button on pad 0 (bit 2) joins player 1. If each player
// already has a device, the activity is ignored.
void Service::claim(int bit, int dev) {
  int p = -1;
  for (int i = 0; i < players && p < 0; ++i)
    if (devs[size_t(i)] & bit) p = i;
  if (p < 0) {
    for (int i = 0; i < players && p < 0; ++i)
      if (devs[size_t(i)] == 0) p = i;
    if (p < 0) return;
    devs[size_t(p)] |= uint8_t(bit);
  }
  device[size_t(p)] = int8_t(dev);
}

void Service::deviceActivity() {
  bool kb = false;
  for (uint16_t k = 1; k < 512 && !kb; ++k) kb = in->KeyPressed(pin::Scancode{k});
  for (uint8_t b = 0; b < 8 && !kb; ++b) kb = in->ButtonPressed(pin::Button{b});
  if (kb) claim(1, 0);
  for (int n = 0; n < 4; ++n) {
    if (!in->PadConnected(n)) continue;
    bool busy = false;
    for (uint8_t b = 0; b < 15 && !busy; ++b) busy = in->PadPressed(n, pin::PadButton{b});
    // The threshold is well above what a resting or drifting stick gives, so noise doesn't claim a
    // pad or change the glyphs shown.
    for (uint8_t a = 0; a < 6 && !busy; ++a) busy = std::fabs(in->PadAxisValue(n, pin::PadAxis{a})) > 0.6f;
    if (busy) claim(1 << (n + 1), n + 1);
  }
}

// ---- reading controls and applying bindings ---------------------------------------------

reading Service::readControl(const Control& c, bool kbm, uint8_t pads) const {
  // Flags carry down in bit 0, pressed in bit 1 and released in bit 2. A control outside the
  // player's devices or beyond its table gives the empty reading, the same as one at rest.
  reading r;
  if (!in) return r;
  switch (c.Device) {
    case DeviceKey: {
      if (!kbm || c.Code >= 512) return r;
      const pin::Scancode s{c.Code};
      r.f = uint32_t(in->KeyDown(s)) | uint32_t(in->KeyPressed(s)) << 1 | uint32_t(in->KeyReleased(s)) << 2;
      break;
    }
    case DeviceMouseButton: {
      if (!kbm || c.Code >= 8) return r;
      const pin::Button b{uint8_t(c.Code)};
      r.f = uint32_t(in->ButtonDown(b)) | uint32_t(in->ButtonPressed(b)) << 1 | uint32_t(in->ButtonReleased(b)) << 2;
      break;
    }
    case DeviceMouseAxis: {
      if (!kbm) return r;
      const float v = c.Code == 0 ? in->MouseDelta().X : c.Code == 1 ? in->MouseDelta().Y : in->Wheel().Y;
      r.v = {v, 0};
      r.f = v != 0;
      return r;
    }
    case DevicePadButton: {
      if (c.Code >= 15) return r;
      // The flags of the player's pads are joined, so a button held on one pad and let go on
      // another reads as down and released at once.
      for (int n = 0; n < 4; ++n) {
        if (!(pads & (1 << n))) continue;
        const pin::PadButton b{uint8_t(c.Code)};
        r.f |= uint32_t(in->PadDown(n, b)) | uint32_t(in->PadPressed(n, b)) << 1 | uint32_t(in->PadReleased(n, b)) << 2;
      }
      break;
    }
    case DevicePadAxis: {
      if (c.Code >= 6) return r;
      // The pad with the largest deflection wins and keeps its sign: -0.8 on one pad beats 0.5 on
      // another.
      float best = 0;
      for (int n = 0; n < 4; ++n) {
        if (!(pads & (1 << n))) continue;
        const float v = in->PadAxisValue(n, pin::PadAxis{uint8_t(c.Code)});
        if (std::fabs(v) > std::fabs(best)) best = v;
      }
      r.v = {best, 0};
      r.f = std::fabs(best) >= 0.5f;
      return r;
    }
    // Stick 0 reads axes 0 and 1, stick 1 reads axes 2 and 3. The flags stay empty because
    // applyBinding decides on down after the dead zone.
    case DevicePadStick: {
      if (c.Code > 1) return r;
      Vec2 best{};
      for (int n = 0; n < 4; ++n) {
        if (!(pads & (1 << n))) continue;
        const Vec2 v{in->PadAxisValue(n, pin::PadAxis{uint8_t(2 * c.Code)}),
                     in->PadAxisValue(n, pin::PadAxis{uint8_t(2 * c.Code + 1)})};
        if (v.LenSq() > best.LenSq()) best = v;
      }
      r.v = best;
      return r;
    }
    default: return r;
  }
  // Shared end of the digital controls: down counts as 1 on X, so that keys and buttons combine
  // with analog parts in applyBinding.
  r.v = {r.down() ? 1.0f : 0.0f, 0};
  return r;
}

// Joins the parts of one binding into a single value, then applies scale, inversion and dead zone,
// in that order. A binding whose modifier isn't down yields nothing, its edges included.
reading Service::applyBinding(const Binding& b, const Action& a, bool kbm, uint8_t pads) const {
  reading out;
  if (!b.Mod.IsZero() && !readControl(b.Mod, kbm, pads).down()) return out;
  auto orFlags = [&](const reading& r) { out.f |= r.f; };
  switch (b.Shape) {
    case ShapeOne: {
      const reading r = readControl(b.Parts[0], kbm, pads);
      if (b.Parts[0].Device == DevicePadStick) {
        out.v = r.v;
      } else {
        out = r;
        out.v.Y = 0;
      }
      break;
    }
    case ShapeTwo: {
      const reading neg = readControl(b.Parts[0], kbm, pads), pos = readControl(b.Parts[1], kbm, pads);
      // Opposite parts held together cancel to 0, but their flags are still joined, so the binding
      // reads as down.
      out.v = {pos.v.X - neg.v.X, 0};
      orFlags(neg);
      orFlags(pos);
      break;
    }
    case ShapeFour: {
      const reading up = readControl(b.Parts[0], kbm, pads), down = readControl(b.Parts[1], kbm, pads);
      const reading left = readControl(b.Parts[2], kbm, pads), right = readControl(b.Parts[3], kbm, pads);
      // Parts come as up, down, left, right, and Y grows downwards: up alone gives (0, -1), right
      // with down gives (1, 1).
      out.v = {right.v.X - left.v.X, down.v.X - up.v.X};
      orFlags(up);
      orFlags(down);
      orFlags(left);
      orFlags(right);
      break;
    }
    default: return reading{};
  }
  // A scale of 0 counts as not set. Scaling comes before the dead zone, so a scale of 2 also
  // halves the deflection needed to leave it.
  float s = b.Scale == 0 ? 1.0f : b.Scale;
  if (b.Invert) s = -s;
  out.v = {out.v.X * s, out.v.Y * s};
  bool analog = false;
  for (int i = 0; i < b.count(); ++i) analog |= b.Parts[size_t(i)].Analog();
  if (analog) {
    // The most specific positive value wins: the binding's, then the action's, then the
    // configuration's.
    const float zone = b.Deadzone > 0 ? b.Deadzone : a.Deadzone > 0 ? a.Deadzone : cfg.Deadzone;
    if (b.Parts[0].Device == DevicePadStick) {
      const float m = out.v.Len();
      if (m <= zone) {
        out.v = {};
      } else {
        // Stretches the range beyond the zone back to 0..1 and keeps the direction, so the value
        // doesn't jump at the edge. With a zone of 0.2, a length of 0.6 becomes (0.6 - 0.2) / 0.8
        // = 0.5.
        const float f = std::min((m - zone) / (1 - zone), 1.0f) / m;
        out.v = {out.v.X * f, out.v.Y * f};
      }
      out.setDown(out.v.Len() >= 0.5f);
    } else {
      const float m = std::fabs(out.v.X);
      if (m <= zone)
        out.v.X = 0;
      else
        out.v.X = std::copysign(std::min((m - zone) / (1 - zone), 1.0f), out.v.X);
      // Decided on the rescaled value and replacing the raw down flag: with a zone of 0.2, a raw
      // deflection of about 0.6 is needed to count as down.
      out.setDown(std::fabs(out.v.X) >= 0.5f);
    }
  }
  return out;
}

// ---- consumption ------------------------------------------------------------------------

void Service::take(detail::mask& m, const Action& a, int ctxNum, uint8_t pads) const {
  // Claims the controls of an action's bindings for a context whether or not they are in use this
  // frame. Entries hold the context's index plus 1, so 0 can mean free, and the first claim stays
  // because contexts come in order of priority.
  const int8_t num = int8_t(ctxNum);
  auto set = [&](int8_t& e) {
    if (e == 0) e = num;
  };
  auto one = [&](const Control& c) {
    switch (c.Device) {
      case DeviceKey:
        if (c.Code < 512) set(m.keys[c.Code]);
        break;
      case DeviceMouseButton:
        if (c.Code < 8) set(m.mouse[c.Code]);
        break;
      case DeviceMouseAxis:
        if (c.Code < 3) set(m.maxis[c.Code]);
        break;
      case DevicePadButton:
        if (c.Code < 15)
          for (int n = 0; n < 4; ++n)
            if (pads & (1 << n)) set(m.pbtn[size_t(n * 15 + c.Code)]);
        break;
      case DevicePadAxis:
        if (c.Code < 6)
          for (int n = 0; n < 4; ++n)
            if (pads & (1 << n)) set(m.paxis[size_t(n * 6 + c.Code)]);
        break;
      // A stick has no entry of its own but claims its two axes, so taking a stick also blocks
      // bindings to one of those axes, and the reverse.
      case DevicePadStick:
        if (c.Code <= 1)
          for (int n = 0; n < 4; ++n)
            if (pads & (1 << n)) {
              set(m.paxis[size_t(n * 6 + 2 * c.Code)]);
              set(m.paxis[size_t(n * 6 + 2 * c.Code + 1)]);
            }
        break;
      default: break;
    }
  };
  for (const auto& b : a.Bindings) {
    if (!b.Mod.IsZero()) one(b.Mod);
    for (int i = 0; i < b.count(); ++i) one(b.Parts[size_t(i)]);
  }
}

// Answers with the number of the context that took the control, or 0 when it is free. For pads, a
// claim on one of the player's pads is enough.
int8_t Service::owner(const detail::mask& m, const Control& c, uint8_t pads) const {
  switch (c.Device) {
    case DeviceKey: return c.Code < 512 ? m.keys[c.Code] : 0;
    case DeviceMouseButton: return c.Code < 8 ? m.mouse[c.Code] : 0;
    case DeviceMouseAxis: return c.Code < 3 ? m.maxis[c.Code] : 0;
    case DevicePadButton:
      if (c.Code < 15)
        for (int n = 0; n < 4; ++n)
          if ((pads & (1 << n)) && m.pbtn[size_t(n * 15 + c.Code)]) return m.pbtn[size_t(n * 15 + c.Code)];
      return 0;
    case DevicePadAxis:
      if (c.Code < 6)
        for (int n = 0; n < 4; ++n)
          if ((pads & (1 << n)) && m.paxis[size_t(n * 6 + c.Code)]) return m.paxis[size_t(n * 6 + c.Code)];
      return 0;
    case DevicePadStick:
      if (c.Code <= 1)
        for (int n = 0; n < 4; ++n) {
          if (!(pads & (1 << n))) continue;
          // One taken axis is enough to block the stick; the maximum picks the nonzero entry,
          // since 0 means free.
          const int8_t e = std::max(m.paxis[size_t(n * 6 + 2 * c.Code)], m.paxis[size_t(n * 6 + 2 * c.Code + 1)]);
          if (e) return e;
        }
      return 0;
    default: return 0;
  }
}

// A binding is blocked as a whole: one taken part, or a taken modifier, rules it out even when its
// other controls are free.
int8_t Service::blocked(const detail::mask& m, const Binding& b, uint8_t pads) const {
  if (!b.Mod.IsZero())
    if (int8_t o = owner(m, b.Mod, pads)) return o;
  for (int i = 0; i < b.count(); ++i)
    if (int8_t o = owner(m, b.Parts[size_t(i)], pads)) return o;
  return 0;
}

// ---- evaluation ---------------------------------------------------------------------------

void Service::evalPlayer(int p) {
  // The mask starts empty for each player, so what one player's contexts consume doesn't block
  // another player.
  msk = detail::mask{};
  const uint8_t set = devs[size_t(p)];
  const size_t n = cfg.Actions.size();
  for (int c : order) {
    const int num = c + 1;
    for (int a : ctxActs[size_t(c)]) {
      state& s = states[size_t(p) * n + size_t(a)];
      // An action listed in several stacked contexts is evaluated once, in the first that reaches
      // it. A second run in the same frame would compare against the already updated state and
      // lose the edge. Stamping the frame number saves clearing a flag.
      if (s.visit == frame) continue;
      s.visit = frame;
      s.via = int8_t(num);
      evalAction(p, a, num, msk, set);
    }
    // Claims come after the context's own actions have been evaluated, so actions that share a
    // control within one context don't block each other, only those of contexts further down. The
    // shift drops the keyboard bit and leaves pad n at bit n.
    if (cfg.Contexts[size_t(c)].Consume)
      for (int a : ctxActs[size_t(c)]) take(msk, cfg.Actions[size_t(a)], num, uint8_t(set >> 1));
  }
  // Actions no stacked context reached this frame go back to rest. They report a release just when
  // a context asked for it through markRelease; otherwise they go quiet without an edge.
  for (size_t a = 0; a < n; ++a) {
    state& s = states[size_t(p) * n + a];
    if (s.visit == frame || !s.active) continue;
    if (s.release && s.down) s.released = true;
    s.active = s.release = s.down = s.rawPrev = s.latch = false;
    s.value = {};
    s.heldFor = 0;
    s.blockedBy = s.via = s.why = 0;
  }
}

// Works in three steps: gather a value and raw flags from injection, pointer or bindings; find the
// raw edges against the previous frame; let the interaction turn these into the edges and down
// state that the queries see.
void Service::evalAction(int p, int a, int ctxNum, const detail::mask& m, uint8_t set) {
  (void)ctxNum;
  const Action& act = cfg.Actions[size_t(a)];
  state& s = states[size_t(p) * cfg.Actions.size() + size_t(a)];
  s.release = false;
  s.blockedBy = 0;
  s.why = 0;
  const bool kbm = set & 1;
  const uint8_t pads = uint8_t(set >> 1);
  bool r = false, went = false, t = false;
  Vec2 v{};
  // An injected value replaces the controls and ignores consumption. Marking it as freshly pressed
  // lets it raise a press edge even in the action's first active frame.
  if (s.inj) {
    v = s.injVal;
    r = v.Len() >= 0.5f;
    went = true;
  } else if (act.Kind == KindPointer) {
    if (in) v = in->MousePos();
  } else if (act.Kind == KindPointerDelta) {
    if (in) {
      const float k = (act.Sensitivity == 0 ? 1.0f : act.Sensitivity) * lk.sens;
      v = {in->MouseDelta().X * k, in->MouseDelta().Y * k};
      if (lk.invX) v.X = -v.X;
      if (lk.invY) v.Y = -v.Y;
    }
  } else {
    for (size_t i = 0; i < act.Bindings.size(); ++i) {
      const Binding& b = act.Bindings[i];
      // A blocked binding is skipped while the others still count. The state remembers the last
      // one blocked, with its index capped to fit eight bits, and Each reports it.
      if (int8_t o = blocked(m, b, pads)) {
        s.blockedBy = o;
        s.why = int8_t(std::min<size_t>(i, 127));
        continue;
      }
      const reading rd = applyBinding(b, act, kbm, pads);
      // A button takes its strongest binding, while axes add up, so a key to the left and a stick
      // to the right can cancel. The sum is brought back into range below.
      if (act.Kind == KindButton) {
        v.X = std::max(v.X, std::fabs(rd.v.X));
      } else {
        v.X += rd.v.X;
        v.Y += rd.v.Y;
      }
      t |= rd.went() && rd.up();
      r |= rd.down();
      went |= rd.went();
    }
  }
  switch (act.Kind) {
    case KindButton: r = r || v.X >= 0.5f; break;
    case KindAxis1:
      v.X = std::clamp(v.X, -1.0f, 1.0f);
      r = std::fabs(v.X) >= 0.5f;
      break;
    case KindAxis2: {
      const float l = v.Len();
      // Keeps diagonals from being longer than straight directions: (1, 1) becomes about (0.71,
      // 0.71), while shorter values stay as they are.
      if (l > 1) v = {v.X / l, v.Y / l};
      r = v.Len() >= 0.5f;
      break;
    }
    default: break;
  }
  if (act.Smoothing > 0 && (act.Kind == KindAxis1 || act.Kind == KindAxis2 || act.Kind == KindPointerDelta)) {
    // Exponential approach that depends on elapsed time rather than on the number of frames: when
    // Dt equals the smoothing time the value covers about 63 percent of the gap. Down was settled
    // above, so smoothing delays the value but not the edges.
    const float k = float(1 - std::exp(-clock.Dt / double(act.Smoothing)));
    v = {s.value.X + (v.X - s.value.X) * k, s.value.Y + (v.Y - s.value.Y) * k};
  }
  // A control pressed and let go within one frame is up at its end, so comparing levels would miss
  // it. The tap raises both edges in the same frame.
  const bool tap = t && !r;
  // An action that has just come into reach takes a control held since earlier as already down.
  // Without this, a button held while a context is pushed would fire a press there.
  if (!s.active) s.rawPrev = r && !went;
  const bool prev = s.rawPrev;
  s.active = true;
  s.rawPrev = r;
  const bool pressEdge = !prev && (r || tap);
  const bool releaseEdge = !r && (prev || tap);

  bool down = r, pressed = pressEdge, released = releaseEdge;
  const float time = act.Interaction.Time > 0 ? act.Interaction.Time : servicedetail::defaultTime(act.Interaction.Trigger);
  switch (act.Interaction.Trigger) {
    // Fires as the control is let go, with both edges in that frame, and doesn't count as held
    // meanwhile.
    case TriggerRelease:
      down = false;
      pressed = released = releaseEdge;
      break;
    case TriggerHold: {
      const bool was = s.down;
      // The frame of the press already counts. With a time of 0.5 and frames of 0.125 the hold
      // fires in the fourth frame, and letting go sets the count back to 0.
      s.heldFor = r ? s.heldFor + clock.Dt : 0;
      const bool h = r && s.heldFor >= double(time);
      down = h;
      pressed = h && !was;
      released = !h && was;
      break;
    }
    case TriggerTap: {
      if (pressEdge) s.pressAt = clock.Real;
      const bool tt = releaseEdge && clock.Real - s.pressAt <= double(time);
      down = false;
      pressed = released = tt;
      break;
    }
    case TriggerDoubleTap: {
      bool d = false;
      if (pressEdge) {
        d = clock.Real - s.pressAt <= double(time);
        // A completed pair is forgotten, so a third quick press starts anew: with a window of 0.3,
        // presses at 1.0, 1.2 and 1.4 fire once, at 1.2.
        s.pressAt = d ? servicedetail::kNegInf : clock.Real;
      }
      down = false;
      pressed = released = d;
      break;
    }
    // Each press flips the latch: the first gives a pressed edge and the second a released one.
    // Letting the control go changes nothing.
    case TriggerToggle: {
      pressed = released = false;
      if (pressEdge) {
        const bool old = s.latch;
        s.latch = !s.latch;
        pressed = s.latch;
        released = old;
      }
      down = s.latch;
      break;
    }
    default: break;
  }
  s.down = down;
  s.value = v;
  if (pressed) s.pressed = true;
  if (released) s.released = true;
}

// Hands the frame's edges on to the fixed step, the press buffer and the recorder. The index
// splits back into action i % n and player i / n: with 3 actions, 7 is action 1 of player 2. A
// press is queued before a release so that a tap replays in that order.
void Service::post() {
  const size_t n = cfg.Actions.size();
  const bool note = recorder::Wants(events, recorder::Kind::Action);
  for (size_t i = 0; i < states.size(); ++i) {
    state& s = states[i];
    if (s.pressed) {
      servicedetail::queueEdge(s, 1);
      s.bufAt = clock.Game;
      s.bufLive = true;
      if (note) recorder::Add(events, recorder::Kind::Action, {}, {}, cfg.Actions[i % n].Name, detail[i / n].first);
    }
    if (s.released) {
      servicedetail::queueEdge(s, 2);
      if (note) recorder::Add(events, recorder::Kind::Action, {}, {}, cfg.Actions[i % n].Name, detail[i / n].second);
    }
  }
  if (rec) capture();
}

// Gives each state at most one queued edge per fixed step, so a press survives frames without a
// step, and a press and release from one frame reach two successive steps.
void Service::Tick() {
  fixed = true;
  for (auto& s : states) {
    s.fPressed = s.fReleased = s.fConsumed = false;
    if (s.npend) {
      const uint8_t e = s.pend[0];
      s.pend[0] = s.pend[1];
      s.pend[1] = 0;
      --s.npend;
      s.fPressed = e == 1;
      s.fReleased = e == 2;
    }
    // The step that gets the press counts as down even if the control is already up. A tap within
    // one frame thus reads as pressed and down in the first step, and as released and up in the
    // second.
    s.fDown = s.fPressed || (s.down && !s.fReleased);
    s.fValue = s.value;
  }
}

// ---- queries --------------------------------------------------------------------------------

const state* Service::slotOf(int p, std::string_view action) const {
  // A player out of range and an unknown action both give null, which the queries turn into false
  // or a zero value rather than an error.
  if (p < 0 || p >= players) return nullptr;
  const int a = actionIndex(action);
  return a < 0 ? nullptr : &states[size_t(p) * cfg.Actions.size() + size_t(a)];
}

state* Service::slotOf(int p, std::string_view action) {
  return const_cast<state*>(static_cast<const Service*>(this)->slotOf(p, action));
}

bool Service::PressedP(int p, std::string_view a) const {
  const state* s = slotOf(p, a);
  if (!s) return false;
  // Consuming hides the press alone; ReleasedP and HeldP go on reporting. Frame and fixed step
  // each keep their own flag, so consuming in one leaves the other's press visible.
  return fixed ? s->fPressed && !s->fConsumed : s->pressed && !s->consumed;
}

bool Service::ReleasedP(int p, std::string_view a) const {
  const state* s = slotOf(p, a);
  return s && (fixed ? s->fReleased : s->released);
}

bool Service::HeldP(int p, std::string_view a) const {
  const state* s = slotOf(p, a);
  return s && (fixed ? s->fDown : s->down);
}

float Service::AxisP(int p, std::string_view a) const { return Axis2P(p, a).X; }

Vec2 Service::Axis2P(int p, std::string_view a) const {
  const state* s = slotOf(p, a);
  return !s ? Vec2{} : fixed ? s->fValue : s->value;
}

// Tells whether the last press is recent enough in game time, the limit included: with a window of
// 0.25, a press at 10.0 counts up to 10.25. A window of 0 or less falls back to the action's own
// buffer time. ConsumeP ends it early.
bool Service::BufferedP(int p, std::string_view a, float window) const {
  const state* s = slotOf(p, a);
  if (!s || !s->bufLive) return false;
  const float w = window > 0 ? window : cfg.Actions[size_t(actionIndex(a))].Buffer;
  return double(w) >= clock.Game - s->bufAt;
}

void Service::ConsumeP(int p, std::string_view a) {
  state* s = slotOf(p, a);
  if (!s) return;
  (fixed ? s->fConsumed : s->consumed) = true;
  s->bufLive = false;
}

Vec2 Service::Pointer() const { return in ? in->MousePos() : Vec2{}; }
// The raw movement: sensitivity, inversion and smoothing apply to actions of the kind
// KindPointerDelta, not here.
Vec2 Service::PointerDelta() const { return in ? in->MouseDelta() : Vec2{}; }

std::string Service::GlyphP(int p, std::string_view action) const {
  if (p < 0 || p >= players) return {};
  const int a = actionIndex(action);
  if (a < 0) return {};
  const auto& bs = cfg.Actions[size_t(a)].Bindings;
  if (bs.empty()) return {};
  // Prefers a binding that suits the device the player last used. No device yet, or a removed pad
  // (-1), counts as keyboard and mouse. If no binding suits, the first one is shown.
  const bool wantPad = device[size_t(p)] >= 1 && device[size_t(p)] <= 4;
  for (const auto& b : bs)
    if (b.Pad() == wantPad) return b.Glyph();
  return bs[0].Glyph();
}

// Reports the frame's state, not the fixed step's, including actions that are inactive. Context
// numbers are stored plus 1 and checked against the table, since a rebuild can shorten it while
// the states are kept.
void Service::Each(int p, const std::function<void(const Info&)>& fn) const {
  if (p < 0 || p >= players) return;
  const size_t n = cfg.Actions.size();
  for (size_t a = 0; a < n; ++a) {
    const state& s = states[size_t(p) * n + a];
    const Action& act = cfg.Actions[a];
    Info i;
    i.Name = act.Name;
    i.Kind = act.Kind;
    i.Active = s.active;
    i.Down = s.down;
    i.Value = s.value;
    if (s.via > 0 && size_t(s.via) <= cfg.Contexts.size()) i.Context = cfg.Contexts[size_t(s.via - 1)].Name;
    if (s.blockedBy > 0 && size_t(s.blockedBy) <= cfg.Contexts.size()) {
      i.Blocked = cfg.Contexts[size_t(s.blockedBy - 1)].Name;
      if (s.why >= 0 && size_t(s.why) < act.Bindings.size()) i.Why = act.Bindings[size_t(s.why)].String();
    }
    i.Glyph = GlyphP(int(p), act.Name);
    fn(i);
  }
}

errs::Status Service::InjectP(int p, uint64_t tick, std::string_view action, float x, float y) {
  const int a = actionIndex(action);
  if (a < 0) return std::unexpected(errs::New("engine.module", "input: unknown action " + std::string(action)));
  if (p < 0 || p >= players)
    return std::unexpected(errs::New("engine.module", "input: player " + std::to_string(p) + " is out of range"));
  // Goes behind entries of the same tick, which keeps the list ordered and lets the later of two
  // injections for one tick win in Frame.
  auto it = std::find_if(inj.begin(), inj.end(), [&](const detail::injection& j) { return j.tick > tick; });
  inj.insert(it, detail::injection{tick, p, a, {x, y}});
  VORN_VALIDATE(Validate());
  return {};
}

void Service::Assign(int p, int dev) {
  if (p < 0 || p >= players || dev < 0 || dev > 4) return;
  const uint8_t bit = uint8_t(1u << dev);
  // The device is taken from whoever had it before it is given, so it has one owner. Device 0 is
  // keyboard and mouse, 1 to 4 are the pads. The device used for glyphs changes later, on
  // activity.
  for (auto& d : devs) d &= uint8_t(~bit);
  devs[size_t(p)] |= bit;
}

// Drops everything at once, including latches, buffered presses, injected values and queued edges.
// Actions that were down raise no release.
void Service::resetStates() {
  for (auto& s : states) s = state{};
}

}  // namespace vorn::modules::input
