// Script field references for host code, persisted script fields for save games, and
// the parking and revival of instances on pooled nodes.
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/script/bind/pack.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/runtime/internal.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::script::runtime {

// Finds the field by name once, so that later loads and stores can go straight to its slot. The
// first live instance whose script matches decides: if that script lacks the field, the search
// ends there.
std::optional<FieldRef> Runtime::ResolveField(scene::NodeHandle node, std::string_view script,
                                              std::string_view field) const {
  auto it = byNode_.find(detail::nodeWord(node));
  if (it == byNode_.end()) return std::nullopt;
  for (vm::InstanceID id : it->second) {
    if (!live(id)) continue;
    const scriptType& t = *inst_[id - 1].typ;
    // The script may be given in full or by its last segment, so Touch also finds game.Touch.
    if (t.name != script && detail::lastSegment(t.name) != script) continue;
    const bytecode::FieldDef* f = t.def->Field(field);
    if (!f) return std::nullopt;
    auto tr = abi::Parse(f->Type);
    if (!tr) return std::nullopt;
    // The type's address is kept as the layout mark by which fieldSlot notices that the slot may
    // be out of date.
    return FieldRef{node, id, t.name, f->Name, tr->Kind, f->Slot, &t};
  }
  return std::nullopt;
}

// Turns a reference into its storage. It fails when the instance is dead or its id no longer
// stands for the same node and script, and it refreshes the reference when the script's layout has
// changed.
std::pair<std::span<vm::Value>, bool> Runtime::fieldSlot(FieldRef& ref) const {
  if (!live(ref.Instance)) return {{}, false};
  const instance& in = inst_[ref.Instance - 1];
  if (!(in.node == ref.Node) || in.typ->name != ref.Script) return {{}, false};
  // The instance now has another type object, so the slot is looked up again by name. A field that
  // has vanished or changed its kind makes the reference fail. Storing the new slot and layout
  // spares the next call this work.
  if (ref.Layout != in.typ) {
    const bytecode::FieldDef* f = in.typ->def->Field(ref.Field);
    if (!f) return {{}, false};
    auto tr = abi::Parse(f->Type);
    if (!tr || tr->Kind != ref.Kind) return {{}, false};
    ref.Slot = f->Slot;
    ref.Layout = in.typ;
  }
  if (ref.Slot < 0 || ref.Slot >= in.typ->slots) return {{}, false};
  // The span covers one slot, so LoadField and StoreField each move a single value.
  return {std::span<vm::Value>(in.typ->vals.at(in.base) + ref.Slot, 1), true};
}

std::optional<vm::Value> Runtime::LoadField(FieldRef& ref) const {
  auto [s, ok] = fieldSlot(ref);
  if (!ok) return std::nullopt;
  return s[0];
}

bool Runtime::StoreField(FieldRef& ref, vm::Value v) {
  auto [s, ok] = fieldSlot(ref);
  if (!ok) return false;
  s[0] = v;
  return true;
}

void Runtime::Prepare() {
  if (!scene_) return;
  // The size is read again on each pass, so nodes queued while others spawn are handled in the
  // same call, before the list is cleared.
  for (size_t i = 0; i < spawn_.size(); ++i) spawnNode(spawn_[i]);
  spawn_.clear();
}

// Appends to out without clearing it, so a caller can gather several nodes into one list. Both
// plain returns leave existing entries alone.
std::vector<ScriptValue>& Runtime::Persisted(scene::NodeHandle node, std::vector<ScriptValue>& out) const {
  auto it = byNode_.find(detail::nodeWord(node));
  if (it == byNode_.end()) return out;
  for (vm::InstanceID id : it->second) {
    if (!live(id)) continue;
    const instance& in = inst_[id - 1];
    const vm::Value* b = in.typ->vals.at(in.base);
    for (const auto& f : in.typ->def->Fields) {
      if (!f.Persist || f.Slot >= in.typ->slots) continue;
      auto tr = abi::Parse(f.Type);
      if (!tr) continue;
      ScriptValue sv{in.typ->name, f.Name, tr->Kind, b[f.Slot], {}};
      // The value of a string belongs to this machine, so its text is copied out too; RestoreField
      // builds a new string from that text and ignores the value.
      if (tr->Kind == abi::Kind::String && m_) sv.Text = std::string(m_->Str(b[f.Slot]).first);
      out.push_back(std::move(sv));
    }
  }
  return out;
}

namespace detail {

// A current name wins over a former one. After a rename from hp to health, a save with hp finds
// health, unless the script has a new field called hp.
const bytecode::FieldDef* persistedField(const bytecode::ScriptDef& d, std::string_view name) {
  if (const auto* f = d.Field(name)) return f;
  for (const auto& f : d.Fields)
    if (std::find(f.Former.begin(), f.Former.end(), name) != f.Former.end()) return &f;
  return nullptr;
}

}  // namespace detail

bool Runtime::RestoreField(scene::NodeHandle node, const ScriptValue& v) {
  auto it = byNode_.find(detail::nodeWord(node));
  if (it == byNode_.end()) return false;
  for (vm::InstanceID id : it->second) {
    if (!live(id)) continue;
    const instance& in = inst_[id - 1];
    const auto& former = in.typ->former;
    // Former script names are accepted as well, so saves survive the renaming of a script.
    if (in.typ->name != v.Script && std::find(former.begin(), former.end(), v.Script) == former.end()) continue;
    const bytecode::FieldDef* f = detail::persistedField(*in.typ->def, v.Field);
    if (!f || !f->Persist || f->Slot >= in.typ->slots) return false;
    auto tr = abi::Parse(f->Type);
    // A field whose kind changed since the save is refused and keeps its present value.
    if (!tr || tr->Kind != v.Kind) return false;
    vm::Value val = v.Value;
    if (v.Kind == abi::Kind::String) val = m_ ? m_->NewString(v.Text) : vm::Value{};
    in.typ->vals.at(in.base)[f->Slot] = val;
    return true;
  }
  return false;
}

// Stops a node's instances without discarding them; ReviveNode resets and restarts them. False
// means that the node is still waiting to be spawned and cannot be parked; a node without scripts
// counts as parked.
bool Runtime::ParkNode(scene::NodeHandle node) {
  if (std::find(spawn_.begin(), spawn_.end(), node) != spawn_.end()) return false;
  // Delivers queued events while the instances still run, since Flush skips parked ones. The map
  // lookup comes afterwards because handlers may change byNode_.
  if (m_ && !m_->Busy()) Flush();
  auto it = byNode_.find(detail::nodeWord(node));
  if (it == byNode_.end()) return true;
  for (vm::InstanceID id : it->second) {
    instance& in = inst_[id - 1];
    if (in.state == StateDead) continue;
    // Coroutines and signal connections are ended here, so nothing calls into the instance while
    // it is parked.
    if (co_) co_->CancelOwner(id);
    if (sig_) sig_->DropInstance(id);
    in.state = StateParked;
  }
  return true;
}

// Brings instances back as if newly made: slots are cleared, then filled from the type's initial
// values, then the node, then the attachment's properties. Each step overwrites the one before, so
// the order must stay.
void Runtime::ReviveNode(scene::NodeHandle node) {
  if (!scene_) return;
  auto* sc = static_cast<scene::scriptcomp::ScriptComponent*>(scene_->GetByType(node, scriptType_));
  auto it = byNode_.find(detail::nodeWord(node));
  if (it == byNode_.end()) return;
  const std::vector<vm::InstanceID> ids = it->second;
  for (vm::InstanceID id : ids) {
    if (!live(id)) continue;
    instance& in = inst_[id - 1];
    auto b = in.typ->vals.block(in.base);
    std::fill(b.begin(), b.end(), vm::Value{});
    std::copy_n(in.typ->init.begin(), std::min(in.typ->init.size(), b.size()), b.begin());
    // Slot 0 holds the script's own node reference, which the two fills above have just
    // overwritten.
    b[0] = bind::NodeValue(node);
    // Without a script component or attachments the instance simply runs with its initial values.
    if (sc && sc->Attachments) {
      for (const auto& a : *sc->Attachments) {
        if (a.TypeName != in.typ->name) continue;
        const schema::PropertyBag props = a.Props;
        applyProps(in.typ, b, node, props);
        break;
      }
    }
    // Set last, so the instance does not count as running before its fields are complete.
    inst_[id - 1].state = StateRunning;
  }
}

}  // namespace vorn::script::runtime
