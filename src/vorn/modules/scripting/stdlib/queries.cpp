// Finding nodes without holding a reference: by stable identifier, by tag, by component
// and by area (list queries that fill the script's own slice), and the tag methods of
// NodeRef.
#include <string>

#include "vorn/contracts/physics2d/physics2d.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/scripting/stdlib/internal.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/out.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::scripting::stdlib::detail {

namespace bind = vorn::script::bind;
using core::mathx::Rect;
using core::mathx::Vec2;
using Nodes = bind::Out<H>;

namespace detail_queries {

// The component type a script names: its exact registered name (script-defined types
// included), else its unambiguous short name.
const schema::TypeDescriptor* componentNamed(const schema::Registry& reg, std::string_view name) {
  // An exact match counts only when it names a component. A name registered for another kind of
  // type falls through to the short-name lookup, and a null from there becomes WithComponent's
  // fault.
  const schema::TypeDescriptor* d = reg.ByName(name);
  if (d && d->Kind == schema::TypeKind::Component) return d;
  return reg.ComponentNamed(name);
}

// Runs one list query: no scene faults, an empty output answers 0 before anything is
// looked up, otherwise the query fills the scratch list and its first entries are
// copied out. query returns the count it wrote, or -1 after recording a failure.
template <class Q>
int64_t listQuery(Ctx& c, const Nodes& out, std::vector<H>& scratch, Q&& query) {
  // sceneOf has already recorded the fault when it returns null, so the 0 is only a placeholder
  // result.
  scene::Scene* s = sceneOf(c);
  if (!s) return 0;
  const int64_t n = out.Cap();
  // Because this comes before the query, WithComponent("Nope", none) with an empty slice returns 0
  // and does not fault on the unknown name.
  if (n <= 0) return 0;
  // The scratch only grows and is shared by the list queries, so entries past the returned count
  // may be left over from an earlier call.
  if (scratch.size() < size_t(n)) scratch.resize(size_t(n));
  // The span is cut to the script's n slots, not to the scratch's size: after a call with 8 slots,
  // a call with 2 must still be limited to 2.
  const int64_t got = query(*s, std::span<H>(scratch.data(), size_t(n)));
  if (got <= 0) return 0;
  // Slots from got onwards keep what the script had in them. got must not exceed n, so a query
  // returns how many handles it wrote, not how many nodes matched.
  for (int64_t i = 0; i < got; ++i) out.Set(i, scratch[size_t(i)]);
  return got;
}

}  // namespace detail_queries

// The lambdas capture copies of the scratch pointer, so the list lives as long as the functions
// that use it. Only one query may be filling it at a time.
void installQueries(bind::Module& m, Scratch scratch) {
  using namespace detail_queries;
  using bind::Doc, bind::Example, bind::Params;
  bind::Func2<std::string, Nodes, int64_t>(
      m, "WithTag",
      [scratch](Ctx& c, const std::string& tag, Nodes out) {
        return listQuery(c, out, *scratch, [&](scene::Scene& s, std::span<H> buf) { return s.WithTag(tag, buf); });
      },
      Doc("WithTag writes enabled nodes with the tag into out and returns the count; Enemy also finds Enemy.Flying. "
          "Nodes come in the order they got the tag."),
      Params("tag", "out"), Example("n := scene.WithTag(\"Enemy\", enemies)"));
  bind::Func2<std::string, Nodes, int64_t>(
      m, "WithComponent",
      [scratch](Ctx& c, const std::string& name, Nodes out) {
        // The return type is spelled out because the lambda returns both a literal -1 and the
        // scene's count, and deduction would need both to have the same type.
        return listQuery(c, out, *scratch, [&](scene::Scene& s, std::span<H> buf) -> int64_t {
          // A scene without a type registry takes the same path as an unknown name and ends in the
          // fault below.
          const schema::TypeDescriptor* d = s.Registry() ? componentNamed(*s.Registry(), name) : nullptr;
          if (!d) {
            c.Fail("unknown or ambiguous component " + core::strs::Quote(name));
            return -1;
          }
          return s.WithComponent(d->ID, buf);
        });
      },
      Doc("WithComponent writes enabled nodes that have the component into out and returns the count."),
      Params("component", "out"), Example("n := scene.WithComponent(\"Body2D\", bodies)"));
  bind::Func3<Rect, int64_t, Nodes, int64_t>(
      m, "InArea",
      [scratch](Ctx& c, Rect r, int64_t mask, Nodes out) {
        return listQuery(c, out, *scratch, [&](scene::Scene& s, std::span<H> buf) -> int64_t {
          namespace phys = vorn::contracts::physics2d;
          // The service is looked up on each call, so the choice between physics and plain
          // positions follows what the world publishes at that moment.
          if (auto q = engine::ServiceOf<phys::Queries>(c.World, "physics2d.queries")) {
            phys::QueryFilter f;
            // Keeps the low 32 bits: -1 becomes 0xFFFFFFFF, which selects every layer, while bits
            // 32 and up are dropped.
            f.LayerMask = uint32_t(uint64_t(mask));
            // OverlapBox takes a centre and half extents, but a Rect holds a corner and a size:
            // Rect{2, 4, 6, 10} gives half {3, 5} and centre {5, 9}.
            const Vec2 half{r.W * 0.5f, r.H * 0.5f};
            return q->OverlapBox(Vec2{r.X + half.X, r.Y + half.Y}, half, 0, f, buf);
          }
          return s.InRect(buf, r);
        });
      },
      Doc("InArea writes the bodies touching the rectangle on the layers in mask into out. Without physics it writes "
          "every enabled 2D node whose position lies in the rectangle, ignoring mask."),
      Params("rect", "mask", "out"), Example("n := scene.InArea(Rect{x - 2, y - 2, 4, 4}, -1, near)"));
  bind::Func1<std::string, H>(
      m, "ByID",
      [](Ctx& c, const std::string& text) {
        scene::Scene* s = sceneOf(c);
        if (!s) return H{};
        // Text that does not parse, such as "0123", gives nil and not a fault.
        auto id = core::ids::ParseNodeID(text);
        return id ? orNil(*s, s->Handle(*id)) : H{};
      },
      Doc("ByID returns the node with this id, as written in the scene file, or nil."), Params("id"));
}

namespace detail_queries {

// One or more segments of ASCII letters, digits and underscores joined by single dots.
bool wellFormedTag(std::string_view t) {
  // The loop below cannot see that a dot is the last character, so "a." is refused here together
  // with the empty tag.
  if (t.empty() || t.back() == '.') return false;
  // Starting as if a dot came before makes a leading dot count as a doubled one, so ".a" fails on
  // its first character.
  char prev = '.';
  for (char ch : t) {
    // Explicit ranges keep the test independent of the locale and refuse each byte of a non-ASCII
    // character.
    const bool word = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!word && (ch != '.' || prev == '.')) return false;
    prev = ch;
  }
  return true;
}

}  // namespace detail_queries

// All three methods go through alive first, so a nil or destroyed receiver faults, and the false
// they return then is only a placeholder.
void installTags(bind::Module& m) {
  using bind::Doc, bind::Example, bind::Params;
  bind::Func2<H, std::string, bool>(
      m, "HasTag",
      [](Ctx& c, H n, const std::string& tag) {
        scene::Scene* s = alive(c, n);
        return s && s->HasTag(n, tag);
      },
      Doc("HasTag reports whether the node has the tag or a tag under it: Enemy matches Enemy.Flying."),
      Params("tag"), Example("if other.HasTag(\"Enemy\") {"));
  bind::Func2<H, std::string, bool>(
      m, "AddTag",
      [](Ctx& c, H n, const std::string& tag) {
        scene::Scene* s = alive(c, n);
        // The format is checked before the scene is touched, so a malformed tag gives a plain
        // false and leaves the node as it was.
        return s && detail_queries::wellFormedTag(tag) && s->AddTag(n, tag);
      },
      Doc("AddTag adds a tag and returns false when it is malformed."), Params("tag"),
      Example("node.AddTag(\"Enemy.Stunned\")"));
  bind::Func2<H, std::string, bool>(
      m, "RemoveTag",
      [](Ctx& c, H n, const std::string& tag) {
        scene::Scene* s = alive(c, n);
        // Removal is exact, unlike HasTag: a node tagged Enemy.Flying answers true to
        // HasTag("Enemy") but false to RemoveTag("Enemy").
        return s && s->RemoveTag(n, tag);
      },
      Doc("RemoveTag removes a tag and returns whether the node had it."), Params("tag"));
}

}  // namespace vorn::modules::scripting::stdlib::detail
