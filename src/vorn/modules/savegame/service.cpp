// The service of one play world: the request queue and the step that serves it at the
// end of the frame, autosave, and the way a load switches the scene.
#include <algorithm>
#include <string>

#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/savegame/savegame.hpp"
#include "vorn/save/store.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::savegame {

namespace errs = vorn::core::errs;
namespace persistence = vorn::contracts::persistence;
namespace scriptevents = vorn::contracts::scriptevents;
using errs::F;

namespace savesvc {

// Queues the save and load requests of one world and serves them in Step. Save and Load check the
// slot and append to reqs_; Step drops the values of a finished load, adds an autosave when due
// and calls Flush, which passes requests to write or read. A write captures the game and hands it
// to the module to encode, while a read leaves the document in the module's pending and asks the
// host for the scene. Once a request is queued its caller has gone, so later failures go to the
// module's finish. The service also remembers which nodes the scene began with and which of them
// were destroyed.
errs::Error badSlot(std::string_view slot) {
  return errs::New("platform.config", "slot name may use letters, digits, - and _", F("slot", std::string(slot)));
}
errs::Error noStore() { return errs::New("vfs.io", "saves are not available in this run"); }

// Gives null when there is no world or no service under that id, so callers need one test. The
// pointer is borrowed, not owned.
template <class T>
T* neighbour(const engine::World* w, std::string_view id) {
  if (!w) return nullptr;
  auto v = w->ServiceAny(id);
  return v ? v->Ptr<T>() : nullptr;
}

}  // namespace savesvc

Service::Service(Module* m, engine::World* w, scene::Scene* s) : m(m), world(w), scene(s) {
  if (const schema::TypeDescriptor* td = s->Registry() ? s->Registry()->ByName("save.Persist") : nullptr) {
    marker_ = td->ID;
    hasMarker_ = true;
  }
  const std::vector<H>& order = s->PreOrder();
  uint32_t slots = 0;
  for (H n : order) slots = std::max(slots, n.Index + 1);
  // One bit for each node index, rounded up to whole words: a highest index of 70 gives 71 slots
  // and (71 + 63) / 64 = 2 words. Node 70 is then bit 6 of word 1.
  baseBits_.assign((size_t(slots) + 63) / 64, 0);
  for (H n : order) {
    if (n == s->Root()) continue;
    baseBits_[n.Index / 64] |= uint64_t(1) << (n.Index % 64);
    // Only generations other than 1 are listed, so a scene whose nodes all have generation 1 needs
    // nothing but the bits.
    if (n.Gen != 1) baseGens_.emplace_back(n.Index, n.Gen);
  }
  std::sort(baseGens_.begin(), baseGens_.end());
  // Keeps the ID of a destroyed starting node for inBase. Zero IDs are left out, since one in the
  // list would match any node without an ID. The handler holds this, so the destructor has to
  // unsubscribe.
  unsub_ = s->Events()->Subscribe([this](const scene::Event& e) {
    if (e.Kind != scene::EventKind::NodeDestroyed || e.ID.IsZero() || !heldBase(e.Node)) return;
    gone_.push_back(e.ID);
    goneSorted_ = false;
  });
}

Service::~Service() {
  if (unsub_) unsub_();
}

// Sorting waits for a lookup, so many destroyed nodes cost one sort. Code that appends to gone_
// must clear goneSorted_.
void Service::sortGone() {
  if (goneSorted_) return;
  std::sort(gone_.begin(), gone_.end());
  gone_.erase(std::unique(gone_.begin(), gone_.end()), gone_.end());
  goneSorted_ = true;
}

bool Service::heldBase(H h) const {
  // The range test must precede the bit test, because nodes created later can have indices past
  // the end of baseBits_.
  if (h.Gen == 0 || h.Index / 64 >= baseBits_.size() || !(baseBits_[h.Index / 64] >> (h.Index % 64) & 1)) return false;
  if (baseGens_.empty()) return h.Gen == 1;
  // Searching for generation 0 finds the first entry of that index. With (5, 3) listed, handle (5,
  // 3) belongs and (5, 4), a later user of the slot, does not; an index with no entry must have
  // generation 1.
  auto it = std::lower_bound(baseGens_.begin(), baseGens_.end(), std::pair<uint32_t, uint32_t>(h.Index, 0));
  return h.Gen == (it != baseGens_.end() && it->first == h.Index ? it->second : 1u);
}

bool Service::inBase(H h) {
  if (heldBase(h)) return true;
  // A node made with the identity of a scene file's node that went is that node again.
  if (gone_.empty()) return false;
  sortGone();
  return std::binary_search(gone_.begin(), gone_.end(), scene->ID(h));
}

persistence::Spawner* Service::spawner() const {
  return savesvc::neighbour<persistence::Spawner>(world, "spawn.service");
}
persistence::Scripts* Service::scripts() const {
  return savesvc::neighbour<persistence::Scripts>(world, "script.persist");
}
// Looks in this world first, then in the engine's main world; null means the run cannot switch
// scenes.
persistence::Host* Service::host() const {
  if (auto* h = savesvc::neighbour<persistence::Host>(world, "save.host")) return h;
  return m->eng ? savesvc::neighbour<persistence::Host>(m->eng->MainWorld(), "save.host") : nullptr;
}

errs::Status Service::Save(std::string_view slot) {
  if (!save::ValidSlot(slot)) return std::unexpected(savesvc::badSlot(slot));
  reqs_.push_back({reqKind::save, std::string(slot)});
  return {};
}

errs::Status Service::Load(std::string_view slot) {
  if (!save::ValidSlot(slot)) return std::unexpected(savesvc::badSlot(slot));
  auto st = m->store();
  if (!st) return std::unexpected(savesvc::noStore());
  if (!st->Exists(slot))
    return std::unexpected(
        errs::New("vfs.io", "there is no save in slot " + std::string(slot), F("slot", std::string(slot))));
  reqs_.push_back({reqKind::load, std::string(slot)});
  return {};
}

void Service::SetAutosave(double seconds) {
  // Zero, negative and NaN values all fail the comparison and turn autosave off. Each call also
  // restarts the count.
  m->autosave = seconds > 0 ? seconds : 0;
  since_ = 0;
}

bool Service::Exists(std::string_view slot) const {
  auto st = m->store();
  return st && st->Exists(slot);
}

// Acts at once and not through the queue, so a save of the same slot queued earlier in the frame
// is still served afterwards.
errs::Status Service::Delete(std::string_view slot) {
  auto st = m->store();
  if (!st) return std::unexpected(savesvc::noStore());
  return m->deleteSlot(*st, slot);
}

void Service::Step(double dt, double unscaled) {
  m->playtime += dt;
  // Loaded values last until the step after they were applied, then every Get falls back to its
  // default.
  if (applied_) {
    readers_.clear();
    applied_ = false;
  }
  if (m->autosave > 0) {
    since_ += unscaled;
    if (since_ >= m->autosave) {
      // The excess is dropped, so one very long frame causes a single autosave and not several.
      since_ = 0;
      reqs_.push_back({reqKind::save, "autosave"});
    }
  }
  Flush();
}

void Service::Flush() {
  if (reqs_.empty()) return;
  std::vector<request> taken;
  // Requests made while these are served land in the emptied reqs_ and wait for the next Flush, so
  // the loop's vector never changes under it.
  taken.swap(reqs_);
  for (const request& r : taken) {
    if (r.kind == reqKind::save) {
      write(r.slot);
    } else {
      // A load served at once switches the scene, which may detach this world and destroy
      // this service: nothing of it is touched after the read.
      read(r.slot);
      // Requests behind a load are dropped with taken: for save a, load b, save c, only a and b
      // are served.
      return;
    }
  }
  // The queue keeps its room for the next frame when nothing new came in.
  if (reqs_.empty()) {
    taken.clear();
    reqs_.swap(taken);
  }
}

void Service::write(const std::string& slot) {
  // A replay still captures, so any effect of the capture on the game is repeated, but it stores
  // and reports nothing.
  if (world->Replaying()) {
    (void)Capture(slot);
    return;
  }
  auto st = m->store();
  if (!st) {
    m->finish(slot, false, savesvc::noStore());
    return;
  }
  auto d = Capture(slot);
  if (!d) {
    m->finish(slot, false, d.error());
    return;
  }
  m->encode(std::move(st), slot, std::move(*d));
}

void Service::read(const std::string& slot) {
  if (world->Replaying()) return;
  auto st = m->store();
  if (!st) {
    m->finish(slot, true, savesvc::noStore());
    return;
  }
  // Tested before the file is read, and again in go, which may run later.
  if (!host()) {
    m->finish(slot, true, errs::New("engine.module", "this run cannot switch scenes, so it cannot load games"));
    return;
  }
  auto d = st->Load(slot);
  if (!d) {
    m->finish(slot, true, d.error());
    return;
  }
  // Reports on this load use Meta.Name, so it must be the requested slot whatever name the file
  // holds.
  d->Meta.Name = slot;
  auto doc = std::make_shared<save::Doc>(std::move(*d));
  auto go = [mod = m, w = world, self = this, doc]() {
    // A scene reloaded or a world detached in between drops the load without a report.
    if (Of(w) != self) return;
    // pending must be set before LoadScene, which may start the new scene at once. The scene and
    // name are copied out because pending may be used up during that call; on failure it is
    // cleared so that no later scene picks it up.
    mod->pending = std::move(*doc);
    persistence::Host* h = self->host();
    const core::ids::AssetID scene = mod->pending->Meta.Scene;
    const std::string name = mod->pending->Meta.Name;
    auto ok = h ? h->LoadScene(scene)
                : errs::Status(std::unexpected(
                      errs::New("engine.module", "this run cannot switch scenes, so it cannot load games")));
    if (!ok) {
      mod->pending.reset();
      mod->finish(name, true, ok.error());
    }
  };
  if (engine::Jobs* jobs = m->eng ? m->eng->Jobs() : nullptr) {
    jobs->OnMain(std::move(go));
  } else {
    go();
  }
}

bool Service::emitAll(EventID ev) {
  if (ev == NoEvent) return false;
  auto v = world->ServiceAny("script.events");
  if (!v) return false;
  auto* sink = v->Ptr<scriptevents::Sink>();
  auto* listener = v->Ptr<scriptevents::Listener>();
  if (!sink || !listener) return false;
  bool sent = false;
  for (H n : scene->PreOrder()) {
    // True is returned only if at least one living node listens, so the caller can tell whether
    // the event went anywhere.
    if (n == scene->Root() || !scene->IsAlive(n) || !listener->ListensOn(n, ev)) continue;
    sink->Emit(n, ev, {});
    sent = true;
  }
  return sent;
}

save::Writer* Service::writerFor(H node) {
  if (!capturing_) return nullptr;
  // All scripts on a node share one writer, so equal keys from two scripts meet in the same data
  // block.
  auto it = writers_.find(key(node));
  if (it != writers_.end()) return &it->second;
  auto n = std::make_unique<format::vntext::Node>();
  n->Head = "data";
  // The Writer keeps this raw pointer. Moving the unique_ptr into dataNodes_ leaves the node at
  // its address, and dataNodes_ must hold it as long as the Writer is used.
  auto* raw = n.get();
  dataNodes_[key(node)] = std::move(n);
  return &writers_.emplace(key(node), save::Writer(raw, this)).first->second;
}

save::Reader Service::readerFor(H node) {
  auto it = readers_.find(key(node));
  return it == readers_.end() ? save::Reader() : save::Reader(it->second.get(), this);
}

}  // namespace vorn::modules::savegame
