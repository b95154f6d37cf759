/*
 * Owns the open scene documents and drives them from opening through saving to closing, with
 * events sent to subscribers along the way. Opening checks the path, parses the bytes, builds a
 * document and hands it to one common step that stores, announces and activates it. Saving takes a
 * snapshot, writes it atomically and only then marks the document as saved. Two maps from document
 * to document record where a prefab was opened from; going back, choosing what to play and picking
 * the next active document all read them. During play a copy with the same ID stands in front of
 * the edited document.
 */
#include "vorn/editor/core/document/manager.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::editor::core::document {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace {

errs::Error docError(std::string msg) { return errs::New("editor.document", std::move(msg)); }
errs::Error docPathError(std::string msg, std::string_view path) {
  return errs::New("editor.document", std::move(msg), errs::F("path", std::string(path)));
}
errs::Error docPathError(std::string msg, std::string_view path, errs::Error cause) {
  return errs::Wrap("editor.document", std::move(msg), std::move(cause), errs::F("path", std::string(path)));
}

bool hasSuffix(std::string_view s, std::string_view suf) { return s.size() >= suf.size() && s.ends_with(suf); }

// The file's modification time (nanoseconds) and size; the errno of a failure.
struct fileFacts {
  int64_t at = 0;
  int64_t size = 0;
  int err = 0;
};
// Returns errno and not just a failure flag, because UniquePath must tell a missing file from
// other errors.
fileFacts statFile(const std::string& abs) {
  struct stat st{};
  if (::stat(abs.c_str(), &st) != 0) return {0, 0, errno};
  return {int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, int64_t(st.st_size), 0};
}

}  // namespace

std::string CleanPath(std::string_view p) { return strs::Clean(p); }

// ---- scene documents -------------------------------------------------------------------

SceneDocument::SceneDocument() : History(this, 1000) {}
SceneDocument::~SceneDocument() = default;

bool SceneDocument::IsPrefab() const { return hasSuffix(Path, ".vnprefab"); }

std::string SceneDocument::Name() const {
  std::string base = strs::Base(Path);
  // 8 is the length of ".vnscene": "levels/cave.vnscene" gives "cave". A prefab keeps its
  // extension here, unlike in Label.
  if (hasSuffix(base, ".vnscene")) base.resize(base.size() - 8);
  return base;
}

std::string SceneDocument::Label() const {
  std::string base = strs::Base(Path);
  if (!IsPrefab()) return base;
  // 9 is the length of ".vnprefab", so "door.vnprefab" is shown as "door (Prefab)" in the English
  // text.
  base.resize(base.size() - 9);
  return i18n::Tr("editor.document.trimsuffix_prefab", "{trimsuffix} (Prefab)",
                  {i18n::Arg{.name = "trimsuffix", .s = base}});
}

std::string SceneDocument::Caption() const { return Dirty() ? Label() + " \u2022" : Label(); }

// The format follows the path's extension, so changing Path also changes what is written. The cast
// is needed because Scene() cannot be called on a const document.
std::string Encode(const SceneDocument& d) {
  scene::Scene& s = *const_cast<SceneDocument&>(d).Scene();
  return d.IsPrefab() ? scene::sceneio::SavePrefab(s) : scene::sceneio::Save(s);
}
// Uses the scene format for prefabs too, unlike Encode.
std::string RecoveryBytes(const SceneDocument& d) { return scene::sceneio::Save(*const_cast<SceneDocument&>(d).Scene()); }
std::string SceneDocument::PreviewBytes() const { return Encode(*this); }

std::unique_ptr<SceneDocument> SceneDocument::PlayCopy(std::shared_ptr<scene::Scene> running) const {
  std::unique_ptr<SceneDocument> c(new SceneDocument());
  // The same ID as the edited document is what lets Active() put the copy in its place.
  c->ID = ID;
  c->Path = Path;
  c->View = View;  // the maps stay shared with the edited document
  c->DiskAt = DiskAt;
  c->DiskSize = DiskSize;
  c->OnDisk = OnDisk;
  c->play_ = true;
  c->History.SetMode(history::ModePlay);
  c->scene_ = std::move(running);
  // Access gets the copy's own scene and history, so edits made through it while playing are not
  // recorded in the edited document's history. scene_ must be set first, as its raw pointer is
  // taken here.
  c->Props = std::make_unique<props::Access>(c->scene_.get(), &c->History);
  return c;
}

// ---- the manager ---------------------------------------------------------------------

Manager::Manager(Options opt)
    : opt_(std::move(opt)),
      log_(opt_.Log ? opt_.Log : vorn::core::log::Nop(), "editor"),
      recovery_(opt_.Root) {}
Manager::~Manager() = default;

std::string Manager::Abs(std::string_view path) const { return strs::Join({opt_.Root, path}); }

std::function<void()> Manager::Subscribe(std::function<void(const Event&)> fn) {
  const uint64_t id = ++nextSub_;
  subs_->emplace_back(id, std::move(fn));
  // Holds the list weakly, so the returned function may outlive the manager and then does nothing.
  // IDs are not reused, so calling it twice cannot remove another subscriber.
  return [weak = std::weak_ptr<subList>(subs_), id] {
    auto subs = weak.lock();
    if (!subs) return;
    auto it = std::find_if(subs->begin(), subs->end(), [&](const auto& s) { return s.first == id; });
    if (it != subs->end()) subs->erase(it);
  };
}

void Manager::send(const Event& e) {
  // The subscribers registered when sending starts, even if one of them unsubscribes.
  auto now = *subs_;
  for (auto& s : now) s.second(e);
}

SceneDocument* Manager::Get(DocID id) const {
  for (const auto& d : docs_)
    if (d->ID == id) return d.get();
  return nullptr;
}

SceneDocument* Manager::Find(std::string_view path) const {
  const std::string p = CleanPath(path);
  for (const auto& d : docs_)
    if (d->Path == p) return d.get();
  return nullptr;
}

// The play copy wins only while its own document is active; after switching to another document
// during play, that one is returned.
SceneDocument* Manager::Active() const {
  if (playDoc_ && playDoc_->ID == active_) return playDoc_.get();
  return Get(active_);
}

scene::Scene* Manager::ActiveScene() const {
  SceneDocument* d = Active();
  return d ? d->Scene() : nullptr;
}

engine::World* Manager::ActiveWorld() const {
  return playDoc_ && playDoc_->ID == active_ ? playWorld_ : nullptr;
}

void Manager::SetActive(DocID id) {
  // An unknown ID is ignored, and choosing the active document again sends no event.
  if (Get(id) == nullptr || active_ == id) return;
  active_ = id;
  send({EventActivated, id, {}, {}});
}

bool Manager::Dirty() const { return DirtyCount() > 0; }

int Manager::DirtyCount() const {
  int n = 0;
  for (const auto& d : docs_) n += d->Dirty() ? 1 : 0;
  for (const auto& d : scripts_) n += d->Dirty() ? 1 : 0;
  // An asset whose binding has no Dirty function counts as unchanged.
  for (const auto& d : assets_) n += d->Binding.Dirty && d->Binding.Dirty() ? 1 : 0;
  return n;
}

// ---- opening ---------------------------------------------------------------------------

errs::Result<std::string> Manager::checkedPath(std::string_view path) const {
  // Cleaning comes before the check, so the project rule is applied to the same spelling that is
  // later stored and compared by Find.
  const std::string p = CleanPath(strs::TrimSpace(path));
  if (!ProjectRelative(p)) return std::unexpected(docPathError("path must stay inside the project", p));
  return p;
}

// Only r.Err fails the load. Warnings and unknown component types are logged and the scene still
// opens.
errs::Result<std::shared_ptr<scene::Scene>> Manager::load(std::string_view path, std::string_view bytes) {
  scene::sceneio::Loaded r =
      scene::sceneio::Load(bytes, path, opt_.Types, opt_.Resolver, {.Strict = false, .KeepIDs = true}, nullptr);
  if (r.Err) return std::unexpected(r.Err);
  for (const auto& w : r.Report.Warnings)
    log_.Warn("scene warning", errs::F("path", std::string(path)), errs::F("line", int64_t(w.Pos.Line)),
              errs::F("msg", w.Msg));
  for (const auto& u : r.Report.Unknown)
    log_.Warn("unknown component preserved", errs::F("path", std::string(path)), errs::F("type", u));
  return std::shared_ptr<scene::Scene>(std::move(r.Scene));
}

std::unique_ptr<SceneDocument> Manager::build(std::string path, std::shared_ptr<scene::Scene> s) {
  std::unique_ptr<SceneDocument> d(new SceneDocument());
  d->ID = ++next_;
  d->Path = std::move(path);
  if (opt_.OnChange) d->History.OnChange(opt_.OnChange);
  d->scene_ = std::move(s);
  // Takes raw pointers to the scene and history, so it is built after scene_ is set, and both must
  // live as long as it does.
  d->Props = std::make_unique<props::Access>(d->scene_.get(), &d->History);
  return d;
}

void Manager::stat(SceneDocument& d) const {
  fileFacts f = statFile(Abs(d.Path));
  // If the file cannot be read, the earlier disk facts stay as they were. A document never saved
  // therefore keeps its initial values.
  if (f.err != 0) return;
  d.OnDisk = true;
  d.DiskAt = f.at;
  d.DiskSize = f.size;
}

SceneDocument* Manager::add(std::unique_ptr<SceneDocument> d, bool activate) {
  SceneDocument* raw = d.get();
  docs_.push_back(std::move(d));
  // The document is stored before the event so that subscribers can look it up, and before
  // activation because SetActive ignores IDs that Get cannot find. Opened is thus sent before
  // Activated.
  send({EventOpened, raw->ID, {}, {}});
  if (activate) SetActive(raw->ID);
  return raw;
}

// Remembers the document that was active when a prefab was opened. It is the weaker of the two
// links: BackTarget uses it only when there is no usable origin.
void Manager::backRule(SceneDocument& d, DocID prev) {
  if (d.IsPrefab() && prev != 0 && prev != d.ID) back_[d.ID] = prev;
}

errs::Result<SceneDocument*> Manager::Open(std::string_view path) {
  auto p = checkedPath(path);
  if (!p) return std::unexpected(p.error());
  // Must be read before SetActive replaces it, or the prefab would have no document to go back to.
  const DocID prev = active_;
  // An open document is activated as it is and the file is not read again, which keeps its unsaved
  // edits.
  if (SceneDocument* open = Find(*p)) {
    backRule(*open, prev);
    SetActive(open->ID);
    return open;
  }
  const auto start = std::chrono::steady_clock::now();
  auto bytes = project::ReadFile(Abs(*p));
  if (!bytes) return std::unexpected(docPathError("cannot read the scene", *p, bytes.error()));
  auto s = load(*p, *bytes);
  if (!s) return std::unexpected(s.error());
  std::unique_ptr<SceneDocument> d = build(*p, std::move(*s));
  d->Load.Took = std::chrono::steady_clock::now() - start;
  // One entry is taken off the traversal, and the lower bound keeps an empty one at 0 rather than
  // -1.
  d->Load.Nodes = std::max<int64_t>(int64_t(d->Scene()->PreOrder().size()) - 1, 0);
  stat(*d);
  d->History.MarkSaved();
  backRule(*d, prev);
  return add(std::move(d), true);
}

errs::Result<SceneDocument*> Manager::OpenFrom(std::string_view path, DocID from) {
  auto d = Open(path);
  // Recorded after opening, since the link needs the ID of the opened document. A failed open
  // records nothing.
  if (d) remember(**d, from);
  return d;
}

errs::Result<SceneDocument*> Manager::openData(std::string_view path, std::string_view bytes, bool dirty,
                                               bool activate) {
  auto p = checkedPath(path);
  if (!p) return std::unexpected(p.error());
  if (Find(*p)) return std::unexpected(docPathError("scene is already open", *p));
  auto s = load(*p, bytes);
  if (!s) return std::unexpected(s.error());
  std::unique_ptr<SceneDocument> d = build(*p, std::move(*s));
  stat(*d);
  // Keeps the caller's flag on the document until a successful Save clears it. The bytes came from
  // the caller, so they may differ from the file whose time and size were just noted.
  d->forced_ = dirty;
  return add(std::move(d), activate);
}

errs::Result<SceneDocument*> Manager::New(std::string_view path, std::shared_ptr<scene::Scene> s) {
  auto p = checkedPath(path);
  if (!p) return std::unexpected(p.error());
  std::unique_ptr<SceneDocument> d = build(*p, std::move(s));
  d->forced_ = true;
  return add(std::move(d), true);
}

// Tries "a.vnscene", then "a-2.vnscene", "a-3.vnscene" and so on. A name is free only if no open
// document uses it and the system says the file does not exist; any other stat error counts as
// taken.
std::string Manager::UniquePath(std::string_view path) const {
  const std::string p = CleanPath(path);
  const std::string stem = hasSuffix(p, ".vnscene") ? p.substr(0, p.size() - 8) : p;
  for (int n = 1;; n++) {
    const std::string cand = n == 1 ? p : stem + "-" + std::to_string(n) + ".vnscene";
    if (Find(cand)) continue;
    if (statFile(Abs(cand)).err == ENOENT) return cand;
  }
}

// ---- saving ----------------------------------------------------------------------------

std::string Manager::guarded(SceneDocument& d, const std::function<std::string(SceneDocument&)>& fn) {
  std::function<void()> after = guard_ ? guard_(d) : nullptr;
  // Runs the guard's closing function on leaving the scope, after fn's result has been made and
  // also if fn throws.
  struct restore {
    std::function<void()>& f;
    ~restore() {
      if (f) f();
    }
  } r{after};
  return fn(d);
}

std::string Manager::Snapshot(SceneDocument& d) { return guarded(d, [](SceneDocument& x) { return Encode(x); }); }

errs::Status Manager::writeSource(const std::function<errs::Status()>& fn) {
  return opt_.SourceWrite ? opt_.SourceWrite(fn) : fn();
}

errs::Status Manager::Save(DocID id) {
  SceneDocument* d = Get(id);
  if (d == nullptr) return std::unexpected(docError("no such document"));
  const std::string bytes = Snapshot(*d);
  const std::string abs = Abs(d->Path);
  // Every saved mark below waits for this write. When it fails, the document keeps its flags and
  // history state and its recovery data, so no edit is taken for saved.
  auto w = writeSource([&] { return project::WriteAtomic(abs, bytes); });
  if (!w) return std::unexpected(docPathError("cannot save the scene", d->Path, w.error()));
  // Taken after the write, so the noted time and size are those of the new file.
  stat(*d);
  d->forced_ = false;
  d->removedAck_ = false;
  d->History.MarkSaved();
  ClearRecovery(d->Path);
  send({EventSaved, d->ID, {}, {}});
  return {};
}

errs::Status Manager::SaveAs(DocID id, std::string_view path) {
  SceneDocument* d = Get(id);
  if (d == nullptr) return std::unexpected(docError("no such document"));
  const std::string p = CleanPath(strs::TrimSpace(path));
  if (p == "." || p.empty() || p.starts_with("..") || !ProjectRelative(p))
    return std::unexpected(docPathError("path must stay inside the project", p));
  const std::string target = hasSuffix(p, ".vnscene") ? p : p + ".vnscene";
  if (SceneDocument* other = Find(target); other && other != d)
    return std::unexpected(docPathError("another open scene uses this path", target));
  // The path changes before saving because Save takes both the target file and the format from it.
  // On failure the old path is put back.
  std::string old = std::exchange(d->Path, target);
  if (auto s = Save(id); !s) {
    d->Path = std::move(old);
    return s;
  }
  // Save cleared the recovery data of the new path only; the data under the old name would
  // otherwise stay behind.
  if (old != target) ClearRecovery(old);
  return {};
}

// Saves scenes, then scripts, then assets, and goes on after a failure so that one bad document
// does not keep the others from being written. The first real error is returned; the waiting error
// is returned only when nothing else failed.
errs::Status Manager::SaveAll() {
  if (auto v = CheckVolatileSave(); !v) return v;
  for (const auto& a : assets_)
    if (a->Binding.BeforeSave && a->Dirty())
      if (auto s = a->Binding.BeforeSave(); !s) return s;
  // Asked again because the BeforeSave functions ran in between and may have changed the answer.
  if (auto v = CheckVolatileSave(); !v) return v;
  errs::Error first;
  bool waiting = false;
  // A save that waits for the user's answer does not hide a real failure of another.
  auto combine = [&](const errs::Error& e) {
    bool isWaiting = false;
    // Save wraps the cause of a failed write, so the waiting error can lie below the outer one.
    // The whole chain of causes is searched.
    for (errs::Error c = e; c && !isWaiting; c = c.Unwrap()) isWaiting = c == ErrSaveWaiting();
    if (isWaiting) waiting = true;
    else if (!first) first = e;
  };
  for (const auto& d : docs_) {
    if (!d->Dirty()) continue;
    if (auto s = Save(d->ID); !s) combine(s.error());
  }
  for (const auto& d : scripts_) {
    if (!d->Dirty()) continue;
    if (auto s = SaveScript(d.get()); !s) combine(s.error());
  }
  for (const auto& a : assets_) {
    if (!a->Binding.Save || !a->Binding.Dirty || !a->Binding.Dirty()) continue;
    if (auto v = CheckVolatileSave(); !v) {
      combine(v.error());
      break;
    }
    if (auto s = a->Binding.Save(); !s) combine(s.error());
  }
  if (auto v = CheckVolatileSave(); !v) combine(v.error());
  if (first) return std::unexpected(first);
  if (waiting) return std::unexpected(ErrSaveWaiting());
  return {};
}

// ---- closing and the chain -------------------------------------------------------------

errs::Status Manager::Close(DocID id, bool force) {
  SceneDocument* d = Get(id);
  if (d == nullptr) return std::unexpected(docError("no such document"));
  if (d->Dirty() && !force) return std::unexpected(docPathError("scene has unsaved changes", d->Path));
  if (force) ClearRecovery(d->Path);
  // Read before forget, which erases this document's own links.
  auto [back, hasBack] = BackTarget(id);
  forget(id);
  auto it = std::find_if(docs_.begin(), docs_.end(), [&](const auto& x) { return x->ID == id; });
  // Keeps the document alive to the end of the function, so its address can still be compared with
  // the assets' scene pointers and subscribers run before it is destroyed.
  std::unique_ptr<SceneDocument> gone = std::move(*it);
  docs_.erase(it);
  for (const auto& a : assets_)
    if (a->Scene == gone.get()) a->Scene = nullptr;
  if (active_ == id) {
    // Stays 0 when no document is left. Otherwise the back target is activated or, without one,
    // the last in the list: closing C of A, B, C activates B.
    active_ = 0;
    if (hasBack) SetActive(back);
    else if (!docs_.empty()) SetActive(docs_.back()->ID);
  }
  send({EventClosed, id, {}, {}});
  return {};
}

void Manager::remember(SceneDocument& d, DocID from) {
  if (!d.IsPrefab() || from == 0 || from == d.ID || Get(from) == nullptr) return;
  // If P came from scene S and Q from P, opening P again from Q would close a loop. Chain(Q) is S,
  // P, Q and contains P, so P keeps S as its origin.
  for (SceneDocument* c : Chain(from))
    if (c->ID == d.ID) return;  // no cycles
  origin_[d.ID] = from;
}

std::pair<DocID, bool> Manager::Origin(DocID id) const {
  auto it = origin_.find(id);
  // The link counts only while its target is still open.
  if (it != origin_.end() && Get(it->second)) return {it->second, true};
  return {0, false};
}

std::pair<DocID, bool> Manager::BackTarget(DocID id) const {
  if (auto o = Origin(id); o.second) return o;
  auto it = back_.find(id);
  if (it != back_.end() && Get(it->second)) return {it->second, true};
  return {0, false};
}

bool Manager::Back(DocID id) {
  auto [t, ok] = BackTarget(id);
  if (!ok) return false;
  SetActive(t);
  return true;
}

// Follows origins upwards and inserts at the front, so the outermost document comes first and id
// itself last. It stops at a closed document, and the seen set ends the walk even if the links
// form a loop.
std::vector<SceneDocument*> Manager::Chain(DocID id) const {
  std::vector<SceneDocument*> out;
  std::set<DocID> seen;
  while (id != 0 && !seen.contains(id)) {
    seen.insert(id);
    SceneDocument* d = Get(id);
    if (d == nullptr) break;
    out.insert(out.begin(), d);
    auto it = origin_.find(id);
    if (it == origin_.end()) break;
    id = it->second;
  }
  return out;
}

// Finds the changed prefabs that would lead back to this document, using the same rule as Back.
std::vector<SceneDocument*> Manager::Pending(DocID id) const {
  std::vector<SceneDocument*> out;
  for (const auto& d : docs_)
    if (d->ID != id && d->IsPrefab() && d->Dirty() && BackTarget(d->ID) == std::pair<DocID, bool>{id, true})
      out.push_back(d.get());
  return out;
}

void Manager::forget(DocID id) {
  // Worked out before the loop changes the maps, since it reads both of them.
  auto [back, hasBack] = BackTarget(id);
  for (auto* m : {&origin_, &back_}) {
    for (auto it = m->begin(); it != m->end();) {
      if (it->second == id) {
        // Links to the closed document are passed on to its own back target: with S, P, Q opened
        // from one another, closing P makes Q lead to S. A link that would then point at itself is
        // dropped instead.
        if (hasBack && back != it->first) {
          it->second = back;
        } else {
          // erase returns the next entry, so the increment below must be skipped or that entry
          // would be missed.
          it = m->erase(it);
          continue;
        }
      }
      ++it;
    }
    m->erase(id);
  }
}

// ---- play copies -----------------------------------------------------------------------

void Manager::SetPlay(std::unique_ptr<SceneDocument> copy, engine::World* world) {
  playDoc_ = std::move(copy);
  playWorld_ = world;
  // Sent although the active ID may not have changed: Active() can now return a different object
  // for it, and subscribers must fetch it again.
  if (playDoc_) send({EventActivated, playDoc_->ID, {}, {}});
}

std::unique_ptr<SceneDocument> Manager::ClearPlay() {
  // Emptied before the event, so a subscriber that calls Active() already gets the edited
  // document. The copy passes to the caller, who decides when it is destroyed.
  std::unique_ptr<SceneDocument> c = std::move(playDoc_);
  playWorld_ = nullptr;
  if (c) send({EventActivated, c->ID, {}, {}});
  return c;
}

std::pair<SceneDocument*, bool> Manager::PlaySource(DocID id) const {
  SceneDocument* d = Get(id);
  if (d == nullptr) return {nullptr, false};
  if (!d->IsPrefab()) return {d, true};
  // A prefab is played through the scene it was opened from: for S, P, Q the source of Q is S.
  // Only origins count here, not the weaker back links, and a chain that starts with a prefab has
  // nothing to play.
  auto chain = Chain(id);
  if (!chain.empty() && !chain.front()->IsPrefab()) return {chain.front(), true};
  return {nullptr, false};
}

}  // namespace vorn::editor::core::document
