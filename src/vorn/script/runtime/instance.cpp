// Script instances: binding to a scene, following its structural events, creating
// instances from attachments, retiring and compacting them, Ready calls, every call into
// an instance and what a fault does to it.
#include <algorithm>
#include <chrono>

#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/scene/events.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/pack.hpp"
#include "vorn/script/runtime/internal.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/vm/fault.hpp"

namespace vorn::script::runtime {

namespace errs = core::errs;
namespace lg = core::log;

// Keeps script instances in step with a scene. Binding subscribes to scene events and spawns what
// is already attached; later additions wait in a queue that flush() drains, where dead instances
// are also compacted and Ready calls made. An id is an index into inst_ plus one, and field values
// lie in a block owned by the script type. Removal marks an instance dead at once, but its block
// and id become reusable only in compact(), so lists may hold dead ids until then. Calls that fail
// go to fault(), which stops the instance.
std::string Runtime::pathOf(scene::NodeHandle h) const { return scene_ ? scene_->Path(h) : std::string(); }

State Runtime::StateOf(vm::InstanceID id) const {
  // Ids start at 1, so 0 and ids past the end count as dead.
  if (id == 0 || id > inst_.size()) return StateDead;
  return inst_[id - 1].state;
}

// An id that is not live gives an empty span, so callers have to check the size before they use a
// slot.
std::span<vm::Value> Runtime::Slots(vm::InstanceID id) { return live(id) ? window(id) : std::span<vm::Value>(); }

errs::Status Runtime::Instantiate(scene::Scene& s) {
  if (!m_) return std::unexpected(errs::Plain("script runtime is not linked"));
  // Leaves the former scene before the new one is set.
  if (scene_) Reset();
  scene_ = &s;
  ctx_.Scene = &s;
  // Subscribes before the walk, so changes made by host code during it are noticed too.
  unsub_ = s.Events()->Subscribe([this](const scene::Event& e) { onEvent(e); });
  // Creating instances may not change the order, but host code reached from conversions
  // must not invalidate what we walk: the rest of the order is copied before the first
  // node that makes instances. A big scene without scripts is walked in place (a copy
  // of its order was megabytes, kept by the heap after the walk).
  const std::vector<scene::NodeHandle>& order = s.PreOrder();
  for (size_t i = 0; i < order.size(); ++i) {
    const scene::NodeHandle h = order[i];
    if (h == s.Root() || !s.GetByType(h, scriptType_)) continue;
    // With the order root, a, b, c and the first script on b, root and a are passed in place, c is
    // copied, and then b and c are spawned. Nodes in the copy without scripts return early from
    // spawnNode().
    const std::vector<scene::NodeHandle> rest(order.begin() + std::ptrdiff_t(i) + 1, order.end());
    spawnNode(h);
    for (scene::NodeHandle n : rest) spawnNode(n);
    break;
  }
  return {};
}

// Removals take effect at once, while an added script component only queues its node, so no
// instance is created in the middle of a scene change.
void Runtime::onEvent(const scene::Event& e) {
  switch (e.Kind) {
    case scene::EventKind::NodeDestroyed:
      killNode(e.Node);
      // A node without scripts can still be a signal source through its components, so the signal
      // table is told separately.
      if (sig_) sig_->DropNode(detail::nodeWord(e.Node));
      break;
    case scene::EventKind::ComponentAdded:
      if (e.Type == scriptType_) spawn_.push_back(e.Node);
      break;
    case scene::EventKind::ComponentRemoved:
      if (e.Type == scriptType_)
        killNode(e.Node);
      else if (sig_)
        sig_->DropSource(signal::Source{1, detail::nodeWord(e.Node), e.Type});
      break;
    case scene::EventKind::PropertyChanged: propertyChanged(e.Node, e.Type, e.Field); break;
    default: break;
  }
}

// A script field written into the scene (the Inspector during Play, an agent's edit)
// reaches the running instance as a component field reaches its system: that one slot
// takes the new value, and the rest of the instance's state stays as the script left it.
void Runtime::propertyChanged(scene::NodeHandle node, schema::TypeID type, schema::FieldID field) {
  const schema::Registry* reg = scene_ ? scene_->Registry() : nullptr;
  const schema::TypeDescriptor* d = reg ? reg->ByID(type) : nullptr;
  if (!d || d->Kind != schema::TypeKind::Script) return;
  const schema::FieldDescriptor* fd = d->FieldByID(field);
  auto t = byName_.find(d->FullName);
  if (!fd || t == byName_.end()) return;
  // Schema field ids and compiled slots are numbered apart, so the field's name joins the two.
  const auto f = std::find_if(t->second->fields.begin(), t->second->fields.end(),
                              [&](const detail::fieldInit& fi) { return fi.name == fd->Name; });
  const std::optional<vm::InstanceID> id = InstanceOf(node, d->FullName);
  if (f == t->second->fields.end() || !id) return;
  auto v = scene_->GetProperty(node, type, field);
  std::span<vm::Value> slots = window(*id);
  // Goes through the same conversion as at creation, so a reference that does not resolve sets the
  // slot to nil here as well.
  if (v && size_t(f->slot) < slots.size()) slots[size_t(f->slot)] = convert(*t->second, *f, *v, node);
}

void Runtime::OnNodeDestroyed(scene::NodeHandle node) { killNode(node); }

void Runtime::OnAttachmentAdded(scene::NodeHandle node) { spawn_.push_back(node); }

void Runtime::OnAttachmentRemoved(scene::NodeHandle node, std::string_view script) {
  auto t = byName_.find(std::string(script));
  if (t == byName_.end()) return;
  auto it = byNode_.find(detail::nodeWord(node));
  if (it == byNode_.end()) return;
  auto& ids = it->second;
  // The ids leave the node's list here, while retire() leaves byNode_ alone and only marks the
  // instances; their storage waits for compact().
  std::erase_if(ids, [&](vm::InstanceID id) {
    if (inst_[id - 1].typ != t->second) return false;
    retire(id);
    return true;
  });
}

// Creates an instance for each enabled attachment whose type the node does not have yet. It can be
// called again for the same node: only what is new is created, and two attachments of one script
// give one instance.
void Runtime::spawnNode(scene::NodeHandle node) {
  if (!scene_ || !scene_->IsAlive(node)) return;
  auto* sc = static_cast<scene::scriptcomp::ScriptComponent*>(scene_->GetByType(node, scriptType_));
  if (!sc) return;
  auto& ids = byNode_[detail::nodeWord(node)];
  // Collects the types that are not dead on this node. A faulted instance counts, so spawning
  // again does not replace it.
  std::vector<scriptType*> have;
  for (vm::InstanceID id : ids)
    if (inst_[id - 1].state != StateDead) have.push_back(inst_[id - 1].typ);
  if (sc->Attachments) {
    // Index-based: create may run host code that changes attachments.
    for (size_t i = 0; sc->Attachments && i < sc->Attachments->size(); ++i) {
      const auto& a = (*sc->Attachments)[i];
      if (!a.Enabled) continue;
      auto t = byName_.find(a.TypeName);
      if (t == byName_.end()) {
        warnOnce("type:" + a.TypeName, "script type is not compiled, the attachment does nothing",
                 {lg::F("script", a.TypeName), lg::F("node", pathOf(node))});
        continue;
      }
      if (std::find(have.begin(), have.end(), t->second) != have.end()) continue;
      have.push_back(t->second);
      const schema::PropertyBag props = a.Props;  // a copy: the attachment list may change
      const vm::InstanceID id = create(t->second, node, &props);
      // The entry is looked up again and ids is not used, because host code run during create()
      // may have removed it.
      byNode_[detail::nodeWord(node)].push_back(id);
    }
  }
}

// Walks the script's fields and not the properties: a property with an unknown name is ignored, a
// field without one keeps its initial value, and of two with the same name the first wins.
void Runtime::applyProps(scriptType* t, std::span<vm::Value> block, scene::NodeHandle node,
                         const schema::PropertyBag& props) {
  for (const auto& f : t->fields) {
    const schema::Value* v = nullptr;
    for (const auto& p : props.Props)
      if (p.Name == f.name) {
        v = &p.Value;
        break;
      }
    if (v && size_t(f.slot) < block.size()) block[size_t(f.slot)] = convert(*t, f, *v, node);
  }
}

// Takes a freed block and a freed id where there are some, and grows the stores otherwise. The
// instance counts as running straight away, but its Ready call is only queued here.
vm::InstanceID Runtime::create(scriptType* t, scene::NodeHandle node, const schema::PropertyBag* props) {
  int64_t base;
  if (!t->free.empty()) {
    base = t->free.back();
    t->free.pop_back();
    auto b = t->vals.block(base);
    // The type's initial values may be shorter than the block, so the rest has to be zero.
    std::fill(b.begin(), b.end(), vm::Value{});
    std::copy_n(t->init.begin(), std::min(t->init.size(), b.size()), b.begin());
  } else {
    base = t->vals.append(t->init);
  }
  auto b = t->vals.block(base);
  // Slot 0 holds the node the script sits on. It is written after the initial values, which would
  // overwrite it, and the properties come last so that they win over the defaults.
  b[0] = bind::NodeValue(node);
  if (props) applyProps(t, b, node, *props);
  vm::InstanceID id;
  if (!instFree_.empty()) {
    id = instFree_.back();
    instFree_.pop_back();
    inst_[id - 1] = instance{t, base, node, StateRunning};
  } else {
    inst_.push_back(instance{t, base, node, StateRunning});
    id = vm::InstanceID(inst_.size());
  }
  t->live++;
  // An instance with an Update goes into one of three lists: pause 1 runs from UpdateAlways, 2
  // from UpdatePaused and any other value from Update.
  if (t->update) (t->pause == 1 ? always_ : t->pause == 2 ? whenPaused_ : update_).push_back(id);
  if (t->fixed) fixed_.push_back(id);
  if (t->ready) ready_.push_back(id);
  return id;
}

// Gives the row in comps_ and not the type's id, because that row is what script values carry. No
// schema, an unknown name or a node without the component gives no row.
std::optional<int> Runtime::componentRef(scene::NodeHandle node, std::string_view comp) const {
  const schema::Registry* reg = opt_.Schema;
  if (!reg || !scene_) return std::nullopt;
  const schema::TypeDescriptor* d = reg->ByName(comp);
  if (!d || !scene_->GetByType(node, d->ID)) return std::nullopt;
  for (size_t i = 0; i < comps_.size(); ++i)
    if (comps_[i].typ == d->ID) return int(i);
  return std::nullopt;
}

vm::Value Runtime::convert(const scriptType& t, const detail::fieldInit& f, const schema::Value& v,
                           scene::NodeHandle owner) {
  using K = abi::Kind;
  switch (f.kind) {
    case K::Bool: return vm::Value{v.I != 0 ? 1u : 0u, 0};
    case K::Int:
    // A number may arrive in the other form: a float is turned into an integer here, and an
    // integer 3 becomes 3.0 for a Float field below.
    case K::Enum: return vm::Int((v.Kind == schema::Kind::Float32 || v.Kind == schema::Kind::Float64) ? v.AsInt() : v.I);
    case K::Float: return vm::Float((v.Kind == schema::Kind::Float32 || v.Kind == schema::Kind::Float64) ? float(v.F) : float(v.I));
    // An empty string is the zero value and needs no heap object.
    case K::String: return v.S.empty() ? vm::Value{} : m_->NewString(v.S);
    // Two floats share one word. A Vec2 fills A, a Vec3 adds Z in the low half of B, and Color,
    // Quat and Rect fill both words.
    case K::Vec2: return vm::Value{detail::lanePair(v.V.X, v.V.Y), 0};
    case K::Vec3: return vm::Value{detail::lanePair(v.V3.X, v.V3.Y), std::bit_cast<uint32_t>(v.V3.Z)};
    case K::Color: return vm::Value{detail::lanePair(v.C.R, v.C.G), detail::lanePair(v.C.B, v.C.A)};
    case K::Quat: return vm::Value{detail::lanePair(v.Q.X, v.Q.Y), detail::lanePair(v.Q.Z, v.Q.W)};
    case K::Rect: return vm::Value{detail::lanePair(v.R.X, v.R.Y), detail::lanePair(v.R.W, v.R.H)};
    case K::AssetRef: return bind::AssetValue(v.Asset);
    case K::NodeRef:
    case K::ComponentRef: {
      // An unset reference is nil without a warning; only one that names a missing node is
      // reported.
      if (v.Node.IsZero()) return {};
      const scene::NodeHandle target = scene_ ? scene_->Handle(v.Node) : scene::NodeHandle{};
      if (!scene_ || !scene_->IsAlive(target)) {
        const std::string id = v.Node.String();
        // The key holds just the target, so ten fields pointing to the same missing node give one
        // warning.
        warnOnce("ref:" + id, "node reference does not resolve, the field starts as nil",
                 {lg::F("script", t.name), lg::F("field", f.name), lg::F("node", pathOf(owner)), lg::F("target", id)});
        return {};
      }
      if (f.kind == K::NodeRef) return bind::NodeValue(target);
      // A component reference is the node word in A and the row in B, the form hostSource()
      // checks.
      if (auto row = componentRef(target, f.comp)) return vm::Value{bind::NodeValue(target).A, uint64_t(*row)};
      warnOnce("comp:" + v.Node.String() + ":" + f.comp, "referenced node has no " + f.comp + ", the field starts as nil",
               {lg::F("script", t.name), lg::F("field", f.name), lg::F("node", pathOf(owner)),
                lg::F("target", pathOf(target))});
      return {};
    }
    default: return {};
  }
}

void Runtime::retire(vm::InstanceID id) {
  instance& in = inst_[id - 1];
  // A second call changes nothing, which keeps live from being counted down twice.
  if (in.state == StateDead) return;
  in.state = StateDead;
  in.typ->live--;
  dirty_ = true;
  if (co_) co_->CancelOwner(id);
  if (sig_) sig_->DropInstance(id);
}

void Runtime::killNode(scene::NodeHandle node) {
  auto it = byNode_.find(detail::nodeWord(node));
  if (it == byNode_.end()) return;
  // The list is moved out and its entry erased first, so a lookup during the retiring finds
  // nothing for this node.
  const std::vector<vm::InstanceID> ids = std::move(it->second);
  byNode_.erase(it);
  for (vm::InstanceID id : ids) retire(id);
  dirty_ = true;
}

void Runtime::compact() {
  auto dead = [this](vm::InstanceID id) { return inst_[id - 1].state == StateDead; };
  // The lists are cleaned before the ids are freed. An old entry left in update_ would run the
  // next owner of that id twice a frame.
  for (auto* l : {&update_, &always_, &whenPaused_, &fixed_, &ready_}) std::erase_if(*l, dead);
  for (size_t i = 0; i < inst_.size(); ++i) {
    instance& in = inst_[i];
    // A negative base marks an instance handled before. Freeing it again would give one block to
    // two instances.
    if (in.state != StateDead || in.base < 0) continue;
    auto b = in.typ->vals.block(in.base);
    std::fill(b.begin(), b.end(), vm::Value{});
    in.typ->free.push_back(in.base);
    in.base = -1;
    instFree_.push_back(vm::InstanceID(i + 1));
  }
  dirty_ = false;
}

void Runtime::flush() {
  // A Ready call may attach more scripts, whose own Ready then needs another pass. The limit of 8
  // keeps scripts that spawn each other from holding the frame; what is left stays queued for the
  // next flush.
  for (int pass = 0; pass < 8; ++pass) {
    // Index-based: spawning may queue more nodes, handled in this same loop.
    for (size_t i = 0; i < spawn_.size(); ++i) spawnNode(spawn_[i]);
    spawn_.clear();
    if (dirty_) compact();
    if (ready_.empty()) return;
    // Instances created by the Ready calls below go into ready_, so the list being walked does not
    // change.
    std::swap(ready_, readyRun_);
    ready_.clear();
    for (size_t i = 0; i < readyRun_.size(); ++i) {
      const vm::InstanceID id = readyRun_[i];
      // An earlier Ready in this pass may have stopped or destroyed this instance.
      if (inst_[id - 1].state == StateRunning) call(id, inst_[id - 1].typ->ready, {});
    }
    readyRun_.clear();
  }
}

void Runtime::call(vm::InstanceID id, const vm::Func* f, std::span<const vm::Value> args) {
  instance& in = inst_[id - 1];
  // The type is kept in a local because the call may grow inst_ and move in; after the call only t
  // and id are used.
  scriptType* t = in.typ;
  ctx_.Node = in.node;
  ctx_.Self = id;
  std::chrono::steady_clock::time_point start;
  if (opt_.Profile) start = std::chrono::steady_clock::now();
  auto res = m_->CallAs(f, t->vals.block(in.base), args, id);
  if (opt_.Profile) t->time += std::chrono::steady_clock::now() - start;
  t->calls++;
  // A failure is not returned, so the caller's loop goes on with the next instance.
  if (!res) fault(id, res.error());
}

void Runtime::fault(vm::InstanceID id, const errs::Error& err) {
  const vm::Fault* f = err.As<vm::Fault>();
  // An error that is not a machine fault gets the code VNS6010 and its whole text as message.
  const std::string code = f ? f->Code : "VNS6010";
  const std::string msg = f ? f->Message : err.Text();
  // Without a valid id there is no instance to stop, so the error is only logged.
  if (id == 0 || id > inst_.size()) {
    log_.Error("script stopped: " + msg, lg::F("code", code));
    return;
  }
  instance& in = inst_[id - 1];
  // An instance that died during its own call stays dead; marking it faulted would make compact()
  // skip it and keep its storage.
  if (in.state == StateRunning) in.state = StateFaulted;
  in.typ->faults++;
  if (code == "VNS6001") budgetAborts_++;
  FaultReport rep{in.typ->name, {}, {}, err};
  // The script may have destroyed its own node. The report then has an empty node and path.
  if (scene_ && scene_->IsAlive(in.node)) {
    rep.Node = scene_->ID(in.node);
    rep.Path = scene_->Path(in.node);
  }
  faults_.push_back(rep);
  if (rec_) rec_->Add(engine::recorder::Kind::Fault, rep.Node, {}, in.typ->name, msg);
  // From here on rep and id are used and not in, as the callback may change inst_.
  if (opt_.OnFault) opt_.OnFault(rep);
  std::vector<lg::Field> fields{lg::F("script", rep.Type), lg::F("node", rep.Path), lg::F("code", code)};
  std::string stack;
  if (f && !f->Stack.empty()) {
    // Path and line come from the first stack frame, where the fault was raised, and the stack
    // text lists all frames.
    fields.push_back(lg::F("path", f->Stack[0].File));
    fields.push_back(lg::F("line", f->Stack[0].Line));
    for (const auto& fr : f->Stack) stack += fmt::format("\n  at {} ({}:{})", fr.Function, fr.File, fr.Line);
  }
  fields.push_back(lg::F("stack", stack));
  if (f && !f->Detail.empty()) fields.push_back(lg::F("detail", f->Detail));
  if (log_.Enabled(lg::Level::ERROR))
    log_.Logger()->Log(log_.Channel(), lg::Level::ERROR, "script stopped: " + msg, std::span<const lg::Field>(fields));
  // Coroutines and connections end here, so they no longer call into the stopped instance. Its
  // slots stay, which is why a watch can still show them.
  if (co_) co_->CancelOwner(id);
  if (sig_) sig_->DropInstance(id);
}

void Runtime::warnOnce(const std::string& key, std::string_view msg, std::vector<lg::Field> fields) {
  // The key is remembered even when warnings are switched off, so turning them on later does not
  // bring this one back.
  if (!warned_.insert(key).second) return;
  if (log_.Enabled(lg::Level::WARN))
    log_.Logger()->Log(log_.Channel(), lg::Level::WARN, msg, std::span<const lg::Field>(fields));
}

}  // namespace vorn::script::runtime
