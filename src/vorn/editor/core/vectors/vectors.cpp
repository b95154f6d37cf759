/*
 * Connects the editor's vector layers to the views and offers the commands that control them.
 * Register adds one overlay drawer and then the commands, which only change the overlay state; the
 * drawer reads that state whenever a view draws. The drawer and the commands refer to the editor
 * by reference, so it must outlive both registries' use of them.
 */
#include "vorn/editor/core/vectors/vectors.hpp"

#include <charconv>
#include <string>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/render/debug/debug.hpp"

namespace vorn::editor::core::vectors {

namespace {

constexpr uint16_t kVectorsKeyV = 25;

// Without a precision, to_chars writes the shortest text that reads back as the same float, so
// 0.1f gives "0.1"; 32 bytes are enough for that.
std::string shortest(float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

shape::Overlay Overlay(context::Editor& ed, std::shared_ptr<context::VectorSink> sink) {
  // The sink's line goes to whichever debug list the current view drew with.
  auto debug = std::make_shared<render::debug::Draw*>(nullptr);
  sink->Line = [debug](vorn::core::mathx::Vec2 a, vorn::core::mathx::Vec2 b, context::VectorSink::Colour c) {
    if (*debug != nullptr) (*debug)->Line(a, b, {c.R, c.G, c.B, c.A});
  };
  return [&ed, sink, debug](const shape::OverlayCtx& c) {
    if (!ed.Overlay.On("view.vectors") || c.Mode3D || ed.Vectors.empty()) return;
    *debug = c.Debug;
    sink->Scene = c.Scene;
    sink->World = c.World;
    sink->View = c.View;
    sink->Px = c.Px;
    sink->Scale = ed.Overlay.VectorScale();
    sink->Fixed = ed.Overlay.Fixed;
    // A layer draws only with its own switch on as well as the master switch.
    for (const auto& layer : ed.Vectors)
      if (layer.Draw && ed.Overlay.On("vectors." + layer.ID)) layer.Draw(*sink);
    *debug = nullptr;
    // These pointers belong to the view just drawn and must not stay in the shared sink after it.
    sink->Scene = nullptr;
    sink->World = nullptr;
    sink->View = nullptr;
  };
}

vorn::core::errs::Status Register(context::Editor& ed, shape::Registry& shapes) {
  shapes.AddOverlayIn("editor.vectors", Overlay(ed, std::make_shared<context::VectorSink>()), true);
  if (ed.Commands == nullptr) return {};
  auto& reg = *ed.Commands;
  command::Desc show;
  show.ID = "view.vectors";
  show.Name = "Show Vectors";
  show.Category = "Vectors";
  show.Scope = "scene";
  show.Shortcut = {kVectorsKeyV, 0};
  show.Order = 100;
  show.Checked = [&ed] { return ed.Overlay.On("view.vectors"); };
  show.Run = [&ed]() -> vorn::core::errs::Status {
    ed.Overlay.Toggle("view.vectors");
    return {};
  };
  // A refusal stops here, but the drawer and any commands registered earlier stay in place.
  if (auto st = reg.Register(std::move(show)); !st) return st;
  for (int i = 0; i < int(std::size(kScales)); ++i) {
    const float v = kScales[i];
    const std::string text = shortest(v);
    command::Desc d;
    d.ID = "vectors.scale." + std::to_string(i);
    d.Name = "Scale " + text;
    // The text is looked up when the label is asked for, so it can follow a change of language.
    d.Label = [text] { return i18n::Tr("editor.vectors.scale", "Scale {value}", {i18n::Str("value", text)}); };
    d.Category = "Vectors";
    d.Order = 400 + i;
    // Exact comparison works because Run stores this same float.
    d.Checked = [&ed, v] { return ed.Overlay.VectorScale() == v; };
    d.Run = [&ed, v]() -> vorn::core::errs::Status {
      ed.Overlay.Scale = v;
      return {};
    };
    if (auto st = reg.Register(std::move(d)); !st) return st;
  }
  command::Desc fixed;
  fixed.ID = "view.vectors.fixed";
  fixed.Name = "Fixed Length";
  fixed.Category = "Vectors";
  fixed.Order = 500;
  fixed.Checked = [&ed] { return ed.Overlay.Fixed; };
  fixed.Run = [&ed]() -> vorn::core::errs::Status {
    ed.Overlay.Fixed = !ed.Overlay.Fixed;
    return {};
  };
  return reg.Register(std::move(fixed));
}

}  // namespace vorn::editor::core::vectors
