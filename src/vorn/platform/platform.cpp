/*
 * Turns platform enums into names, derives fallback-safe values from window, audio and display
 * data, and routes events into the input state. Nothing here calls the host system. The helpers
 * compute from their arguments or object and leave both unchanged; ApplyInput instead changes the
 * state it is given, so events must reach it in arrival order.
 */
#include "vorn/platform/platform.hpp"

#include <algorithm>

namespace vorn::platform {

// Empty until something is assigned; calling an empty std::function throws, so test it first.
std::function<bool(std::string_view title, std::string_view message)> Alert;

std::string_view String(EventKind k) {
  static constexpr std::string_view kNames[] = {
      "Quit",         "WindowResized",  "WindowFocusGained", "WindowFocusLost",
      "WindowMinimized", "WindowRestored", "KeyDown",        "KeyUp",
      "TextInput",    "MouseMove",      "MouseDown",         "MouseUp",
      "MouseWheel",   "TextEditing",    "DropBegin",         "DropFile",
      "DropText",     "DropComplete",   "PadAdded",          "PadRemoved",
      "PadButtonDown", "PadButtonUp",   "PadAxis",           "AudioDeviceAdded",
      "AudioDeviceRemoved", "AudioDeviceFormatChanged", "SystemTheme",
  };
  // The value indexes the table directly, so names must follow the enum's order. SystemTheme is
  // 26, the last slot; 27 falls through to "Unknown".
  const auto i = size_t(k);
  return i < std::size(kNames) ? kNames[i] : "Unknown";
}

std::string_view String(VSyncMode m) {
  switch (m) {
    case VSyncMode::Off: return "off";
    case VSyncMode::On: return "on";
    case VSyncMode::Adaptive: return "adaptive";
  }
  return "unknown";
}

float WindowMetrics::Aspect() const { return PixelH == 0 ? 1.0f : float(PixelW) / float(PixelH); }

float WindowMetrics::Density() const {
  // The measured ratio wins over the reported one: 1600 pixels across 800 units gives 2 even when
  // PixelDensity says 3.
  if (PixelW > 0 && LogicalW > 0) return float(PixelW) / float(LogicalW);
  if (PixelDensity > 0) return PixelDensity;
  return 1.0f;
}

float WindowMetrics::UIScale() const { return DisplayScale > 0 ? DisplayScale : 1.0f; }

AudioSpec AudioSpec::WithDefaults() const {
  AudioSpec s = *this;
  if (s.SampleRate <= 0) s.SampleRate = 48000;
  if (s.Channels <= 0) s.Channels = 2;
  if (s.Frames <= 0) s.Frames = 512;
  return s;
}

WindowPlace PlaceWindow(int64_t areaX, int64_t areaY, int64_t areaW, int64_t areaH, int64_t w, int64_t h,
                        bool resizable) {
  WindowPlace p{.X = 0, .Y = 0, .W = w, .H = h, .Placed = false};
  if (areaW <= 0 || areaH <= 0) return p;
  if (resizable) {
    p.W = std::min(w, areaW);
    p.H = std::min(h, areaH);
  }
  // Halves the spare room: height 900 in an area of 1024 starts 62 down. A fixed 1600 wide window
  // on 1280 would get -160, so the clamp keeps its corner on the area.
  p.X = areaX + std::max<int64_t>(0, (areaW - p.W) / 2);
  p.Y = areaY + std::max<int64_t>(0, (areaH - p.H) / 2);
  p.Placed = true;
  return p;
}

bool Display::Has(DisplayMode m) const {
  for (const DisplayMode& d : Modes) {
    if (d.W == m.W && d.H == m.H) return true;
  }
  return false;
}

void ApplyInput(input::State& s, const Event& e) {
  switch (e.Kind) {
    // Key releases that happen while another window has focus don't arrive here, so held keys
    // would otherwise stay down.
    case EventKind::WindowFocusLost: s.Reset(); break;
    case EventKind::KeyDown: s.ApplyKeyDown(e.Key.Scan, e.Key.Key, e.Key.Mods, e.Key.Repeat); break;
    case EventKind::KeyUp: s.ApplyKeyUp(e.Key.Scan, e.Key.Key, e.Key.Mods); break;
    case EventKind::TextInput: s.ApplyText(e.TextBytes()); break;
    case EventKind::MouseMove: s.ApplyMouseMove(e.Mouse.Pos, e.Mouse.Delta); break;
    case EventKind::MouseDown: s.ApplyMouseDown(e.Mouse.Button, e.Mouse.Pos); break;
    case EventKind::MouseUp: s.ApplyMouseUp(e.Mouse.Button, e.Mouse.Pos); break;
    case EventKind::MouseWheel: s.ApplyScroll(e.Mouse.Precise, e.Mouse.Flipped, e.Mouse.Pos, e.Mouse.Wheel); break;
    case EventKind::PadAdded: s.ApplyPadAdded(e.Pad.ID, e.Pad.Name); break;
    case EventKind::PadRemoved: s.ApplyPadRemoved(e.Pad.ID); break;
    case EventKind::PadButtonDown: s.ApplyPadButton(e.Pad.ID, e.Pad.Button, true); break;
    case EventKind::PadButtonUp: s.ApplyPadButton(e.Pad.ID, e.Pad.Button, false); break;
    case EventKind::PadAxis: s.ApplyPadAxis(e.Pad.ID, e.Pad.Axis, e.Pad.Value); break;
    // Kinds without a case leave the input state untouched, and a newly added kind is dropped
    // silently until it gets one.
    default: break;
  }
}

}  // namespace vorn::platform
