// The script library vorn/debug: drawing with the calling script's pen into the world's
// debug-draw Service; nothing happens outside a playing world.
#include <string>

#include "vorn/engine/world.hpp"
#include "vorn/modules/debug/debug.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/func.hpp"

namespace vorn::modules::debug {

namespace bind = vorn::script::bind;
using bind::Ctx;
using bind::Doc;
using bind::Example;
using bind::Params;

namespace debugscript {

// The service and the script style of the call, or null when nothing is drawn.
const dd::Style* style(Ctx& c, Service*& s, Color color) {
  // s is set even when the result is null, so callers must go by the returned style and not by s.
  s = Of(c.World);
  if (!s || !s->Enabled()) return nullptr;
  const pen* p = s->PenOf(c.Self);
  // The style lives in the service's scratch slot, which saves building one per call. The returned
  // pointer is good until the next call of style on the same service, so it must be used at once.
  // The reset on the next line keeps fields of an earlier call from leaking into this one.
  dd::Style& st = s->Scratch();
  st = dd::Style{};
  st.Color = color;
  // A script that never called Pen gets the default lifetime, which lasts one frame.
  st.Life = p ? p->life : dd::Lifetime{};
  // The channel is a view into the pen's own string or a literal, not a copy, so the pen must not
  // change before the primitive is drawn. A pen with no channel name falls back to "script" but
  // keeps its lifetime.
  st.Channel = p && !p->ch.empty() ? std::string_view(p->ch) : std::string_view("script");
  st.Owner = c.Node;
  st.Source = "script";
  return &st;
}

}  // namespace debugscript

// Each drawing function follows the same path: style() finds the service and fills the scratch
// style from the caller's pen, then the matching Service method stores the primitive. A null style
// ends the call quietly.
void installScript(bind::Module& m) {
  using debugscript::style;
  // Shared by the three functions that take two vectors and a colour; op is the part that differs.
  // The bound lambda captures op by value because it is called long after installScript has
  // returned.
  auto two = [&](const char* name, const char* p1, const char* p2, auto op, const char* doc, const char* ex) {
    bind::Proc3<Vec2, Vec2, Color>(
        m, name,
        [op](Ctx& c, Vec2 a, Vec2 b, Color col) {
          Service* s = nullptr;
          // A non-null style implies that s was set, which is what makes the dereference valid.
          if (const dd::Style* st = style(c, s, col)) op(*s, a, b, *st);
        },
        Doc(doc), Params(p1, p2, "color"), Example(ex));
  };
  two("Line", "a", "b", [](Service& s, Vec2 a, Vec2 b, const dd::Style& st) { s.Line(a, b, st); },
      "Line draws a line in world units. It lasts one frame unless Pen sets a lifetime.",
      "debug.Line(node.WorldPosition(), Target.WorldPosition(), Color{1, 0, 0, 1})");
  two("Arrow", "from", "to", [](Service& s, Vec2 a, Vec2 b, const dd::Style& st) { s.Arrow(a, b, st); },
      "Arrow draws an arrow from one point to another.",
      "debug.Arrow(p, p + body.Velocity * 0.2, Color{0, 1, 0, 1})");
  // The second vector is an offset and not an end point: origin (1, 1) with dir (0, 2) gives an
  // arrow ending at (1, 3).
  two("Ray", "origin", "dir", [](Service& s, Vec2 a, Vec2 b, const dd::Style& st) { s.Ray(a, b, st); },
      "Ray draws an arrow from origin along dir; the length of dir is the length of the arrow.",
      "debug.Ray(node.WorldPosition(), Vec2{0, 2}, Color{1, 1, 0, 1})");
  // Bound separately because the second argument is a number, which the helper above doesn't take.
  bind::Proc3<Vec2, float, Color>(
      m, "Circle",
      [](Ctx& c, Vec2 p, float r, Color col) {
        Service* s = nullptr;
        if (const dd::Style* st = style(c, s, col)) s->Circle(p, r, *st);
      },
      Doc("Circle draws a circle outline with radius r in world units."), Params("center", "radius", "color"),
      Example("debug.Circle(node.WorldPosition(), SightRange, Color{0, 0.6, 1, 1})"));
  bind::Proc2<core::mathx::Rect, Color>(
      m, "Rect",
      [](Ctx& c, core::mathx::Rect r, Color col) {
        Service* s = nullptr;
        if (const dd::Style* st = style(c, s, col)) s->Rect(r, *st);
      },
      Doc("Rect draws a rectangle outline."), Params("rect", "color"),
      Example("debug.Rect(Rect{0, 0, 4, 2}, Color{1, 1, 1, 1})"));
  bind::Proc3<Vec2, float, Color>(
      m, "Cross",
      [](Ctx& c, Vec2 p, float size, Color col) {
        Service* s = nullptr;
        if (const dd::Style* st = style(c, s, col)) s->Cross(p, size, *st);
      },
      Doc("Cross draws a cross of the given size in world units."), Params("p", "size", "color"),
      Example("debug.Cross(goal, 0.5, Color{1, 0, 1, 1})"));
  // Takes no size, unlike Cross, since the mark has a constant size on screen.
  bind::Proc2<Vec2, Color>(
      m, "Point",
      [](Ctx& c, Vec2 p, Color col) {
        Service* s = nullptr;
        if (const dd::Style* st = style(c, s, col)) s->Point(p, *st);
      },
      Doc("Point marks a point with a small cross of constant screen size."), Params("p", "color"),
      Example("debug.Point(hit.Point, Color{1, 0, 0, 1})"));
  // The label is stored with the other primitives; its glyphs are drawn later by DrawViews, which
  // needs the renderer's font.
  bind::Proc3<Vec2, std::string, Color>(
      m, "Text",
      [](Ctx& c, Vec2 p, std::string text, Color col) {
        Service* s = nullptr;
        if (const dd::Style* st = style(c, s, col)) s->Text(p, text, *st);
      },
      Doc("Text draws a label at a world position; it keeps its screen size at any zoom."),
      Params("p", "text", "color"), Example("debug.Text(node.WorldPosition(), string(state), Color{1, 1, 1, 1})"));
  // The pen is kept in the service under the calling script, so two scripts in the same world
  // don't change each other's channel or lifetime. It affects later calls and leaves primitives
  // already drawn as they are. There is no test of Enabled here, as setting a pen draws nothing.
  bind::Proc2<std::string, float>(
      m, "Pen",
      [](Ctx& c, std::string ch, float ttl) {
        if (Service* s = Of(c.World)) s->SetPen(c.Self, ch, ttl, false);
      },
      Doc("Pen sets the channel and the lifetime of the next primitives this script draws. A ttl of 0 lasts one "
          "frame, a positive ttl that many game seconds, a negative ttl until Clear."),
      Params("channel", "ttl"), Example("debug.Pen(\"ai.path\", 2)"));
  // Differs from Pen in the last argument alone, which makes the lifetime count real seconds.
  bind::Proc2<std::string, float>(
      m, "PenUnscaled",
      [](Ctx& c, std::string ch, float ttl) {
        if (Service* s = Of(c.World)) s->SetPen(c.Self, ch, ttl, true);
      },
      Doc("PenUnscaled is Pen with a lifetime in real seconds; such primitives fade out while the game is paused."),
      Params("channel", "ttl"), Example("debug.PenUnscaled(\"ui\", 1)"));
  // Works by channel name and not by owner, so it also removes what other scripts drew: "ai"
  // clears "ai.goal" and "ai.path", and "aim" as well. The caller's pen plays no part.
  bind::Proc1<std::string>(
      m, "Clear",
      [](Ctx& c, std::string prefix) {
        if (Service* s = Of(c.World)) s->ClearChannel(prefix);
      },
      Doc("Clear removes every primitive whose channel starts with prefix."), Params("prefix"),
      Example("debug.Clear(\"ai\")"));
}

}  // namespace vorn::modules::debug
