// Instance lookup by node and script name, raw field reads, and the watch form of a
// script field that the editor's watch panel shows and plots.
#include <cmath>
#include <cstdio>

#include "vorn/core/strs/strs.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/runtime/internal.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::script::runtime {

namespace detail {

// At most five significant digits, trailing zeros dropped, exponent form below 1e-4 and
// from 1e5 on.
std::string watchNumber(double v) {
  // Handled apart because printf would spell these values in lower case and give positive infinity
  // no sign.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // For example, 0.5 gives 0.5 and 123456 gives 1.2346e+05.
  std::snprintf(buf, sizeof buf, "%.5g", v);
  return buf;
}

}  // namespace detail

// The name must be the full one, such as game.Sig. When a node carries the script more than once,
// the first live instance in its list wins.
std::optional<vm::InstanceID> Runtime::InstanceOf(scene::NodeHandle node, std::string_view script) const {
  auto it = byNode_.find(detail::nodeWord(node));
  if (it == byNode_.end()) return std::nullopt;
  for (vm::InstanceID id : it->second)
    if (live(id) && inst_[id - 1].typ->name == script) return id;
  return std::nullopt;
}

std::optional<vm::Value> Runtime::Field(vm::InstanceID id, std::string_view field) const {
  if (id == 0 || id > inst_.size()) return std::nullopt;
  const instance& in = inst_[id - 1];
  // Only the field block is required, not a running state, so the fields of a faulted instance can
  // still be read.
  if (in.base < 0 || !in.typ->def) return std::nullopt;
  const bytecode::FieldDef* f = in.typ->def->Field(field);
  if (!f || f->Slot >= in.typ->slots) return std::nullopt;
  return in.typ->vals.at(in.base)[f->Slot];
}

// Any failed lookup returns a default Watch. The script may be given in full or by its last
// segment, so both game.Sig and Sig match, and the first match on the node is used.
Watch Runtime::WatchField(scene::NodeHandle node, std::string_view script, std::string_view field, int lane) const {
  auto it = byNode_.find(detail::nodeWord(node));
  if (it == byNode_.end()) return {};
  const instance* found = nullptr;
  for (vm::InstanceID id : it->second) {
    const instance& in = inst_[id - 1];
    if (in.state == StateDead || in.base < 0) continue;
    if (in.typ->name == script || detail::lastSegment(in.typ->name) == script) {
      found = &in;
      break;
    }
  }
  if (!found) return {};
  const bytecode::FieldDef* f = found->typ->def->Field(field);
  if (!f || f->Slot >= found->typ->slots) return {};
  const vm::Value v = found->typ->vals.at(found->base)[f->Slot];
  auto t = abi::Parse(f->Type);
  Watch w;
  w.Found = true;
  // A type that cannot be parsed still counts as found, and its type text is shown in place of a
  // value.
  if (!t) {
    w.Text = f->Type;
    return w;
  }
  // Shows one lane as a number that can be plotted, or the whole tuple as plain text if lane is
  // out of range. For a Vec3 of 1, 0.5 and 0, lane 1 gives 0.5, while lane -1 or 3 gives (1, 0.5,
  // 0).
  auto lanes = [&](int n) {
    if (lane >= 0 && lane < n) {
      w.Text = detail::watchNumber(v.Lane(lane));
      w.Numeric = true;
      w.Number = v.Lane(lane);
      return;
    }
    w.Text = "(";
    for (int i = 0; i < n; ++i) {
      if (i) w.Text += ", ";
      w.Text += detail::watchNumber(v.Lane(i));
    }
    w.Text += ")";
  };
  switch (t->Kind) {
    case abi::Kind::Bool:
      w.Text = v.A != 0 ? "true" : "false";
      w.Numeric = true;
      w.Number = v.A != 0 ? 1 : 0;
      break;
    case abi::Kind::Int:
    case abi::Kind::Enum:
      w.Text = std::to_string(v.Int());
      w.Numeric = true;
      // Text stays exact, but a double holds integers exactly only up to 2^53, so the plotted
      // number may be rounded beyond that.
      w.Number = double(v.Int());
      break;
    case abi::Kind::Float:
      w.Text = detail::watchNumber(v.Float());
      w.Numeric = true;
      w.Number = v.Float();
      break;
    // Without a machine there is no string to look up, so an empty quoted string is shown.
    case abi::Kind::String: w.Text = core::strs::Quote(m_ ? m_->Str(v).first : std::string_view()); break;
    case abi::Kind::Vec2: lanes(2); break;
    case abi::Kind::Vec3: lanes(3); break;
    case abi::Kind::Color:
    case abi::Kind::Quat:
    case abi::Kind::Rect: lanes(4); break;
    case abi::Kind::NodeRef: {
      const scene::NodeHandle h = detail::nodeOfWord(v.A);
      // An unset reference is told apart from one whose node is gone, and the name is asked for
      // only once the node is known to be alive.
      if (v.IsZero())
        w.Text = "nil";
      else if (!scene_ || !scene_->IsAlive(h))
        w.Text = "destroyed";
      else
        w.Text = std::string(scene_->Name(h));
      break;
    }
    // Other kinds show their type, not their value, and cannot be plotted.
    default: w.Text = t->String(); break;
  }
  return w;
}

}  // namespace vorn::script::runtime
