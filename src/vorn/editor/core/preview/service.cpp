#include "vorn/editor/core/preview/service.hpp"

#include <filesystem>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"

namespace vorn::editor::core::preview {

struct Service::Item {
  AssetID ID{};
  uint64_t Gen = 0;  // tells a replacing entry from the one a job was started for
  uint64_t Rev = 0, Draft = 0;
  std::string Key{};
  State St = Pending;
  uint64_t Tex = 0;
  services::TextureRegion Region{};
  tasks::TaskPtr Task{};
  Pixels Content{};
  std::string Reason{};
};

namespace {

bool serviceImageKind(std::string_view k) {
  return k == "atlaspage" || k == "texture" || k == "spriteregion" || k == "audio";
}

std::string serviceBase(std::string_view name) {
  size_t slash = name.find_last_of('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace

Service::Service(Deps d) : d_(std::move(d)), store_(d_.CacheRoot) {
  if (d_.Tasks && !d_.CacheRoot.empty()) {
    // The folder of an earlier cache layout; confined like the store, so a linked cache
    // folder never leads the removal outside the project.
    Store confined(d_.CacheRoot);
    std::string old = (std::filesystem::path(d_.CacheRoot) / "thumbnails").string();
    d_.Tasks->Work({.Title = "editor.preview.remove_old_thumbnails", .Kind = "preview"},
                   [confined, old](tasks::Task&) -> errs::Status {
                     if (auto ok = confined.Confined(); !ok) return ok;
                     std::error_code ec;
                     if (std::filesystem::is_symlink(old, ec)) return std::unexpected(errs::Plain("refusing a linked " + old));
                     std::filesystem::remove_all(old, ec);
                     if (ec) return std::unexpected(errs::Plain("cannot remove " + old + ": " + ec.message()));
                     return {};
                   });
  }
}

Service::~Service() { Close(); }

void Service::Begin() {
  ++frame_;
  draft_ = d_.Epoch ? d_.Epoch() : 0;
}

std::optional<std::string> Service::Key(const asset::Entry& e) const {
  KeyInputs in = d_.Key;
  in.GPU = d_.GPU;
  in.Handler = [this](std::string_view kind) {
    const Handler* h = handlers_.For(kind);
    return h ? std::pair{h->Version, bool(h->Render)} : std::pair<std::string, bool>{};
  };
  return CacheKey(e, in);
}

std::pair<services::TextureRegion, bool> Service::ByID(AssetID id) {
  if (!d_.Key.Entry || id == AssetID{}) return {{}, false};
  auto e = d_.Key.Entry(id);
  if (!e) return {{}, false};
  Item* it = request(&*e, id, e->Source, "", e->Kind, "", 2 * frame_ + 1);
  if (!it) return {{}, false};
  return {it->Region, it->St == Ready && it->Tex != 0};
}

std::pair<services::TextureRegion, bool> Service::Get(const asset::pipeline::AssetInfo& info) {
  Item* it = request(nullptr, info.ID, info.Path, info.Name, info.Kind, info.Error, 2 * frame_ + 1);
  if (!it) return {{}, false};
  return {it->Region, it->St == Ready && it->Tex != 0};
}

void Service::Prefetch(const asset::pipeline::AssetInfo& info) {
  request(nullptr, info.ID, info.Path, info.Name, info.Kind, info.Error, 2 * frame_);
}

bool Service::Missing(const asset::pipeline::AssetInfo& info) const {
  if (!serviceImageKind(info.Kind)) return true;
  auto f = items_.find(info.ID);
  return f != items_.end() && f->second->St == Failed && f->second->Tex == 0;
}

bool Service::Busy() const {
  for (const auto& [id, it] : items_)
    if (it->St == Pending) return true;
  return false;
}

std::optional<Service::Status> Service::StatusOf(const AssetID& id) const {
  auto f = items_.find(id);
  if (f == items_.end()) return std::nullopt;
  return Status{f->second->St, f->second->Key, f->second->Reason};
}

Service::Item* Service::request(const asset::Entry* known, const AssetID& id, std::string_view path,
                                std::string_view name, std::string_view kind, std::string_view err, int64_t priority) {
  uint64_t rev = d_.Revision ? d_.Revision() : 0;
  auto found = items_.find(id);
  Item* old = found == items_.end() ? nullptr : found->second.get();
  // The common path of every visible tile: a lookup and three comparisons.
  if (old && old->Rev == rev && old->Draft == draft_ && !old->Key.empty()) {
    if (old->St == Pending && old->Task && old->Task->Priority < priority) old->Task->SetPriority(priority);
    return old;
  }
  std::optional<asset::Entry> e;
  if (known) e = *known;
  else if (id != AssetID{} && d_.Key.Entry) e = d_.Key.Entry(id);
  if (!e && !path.empty()) {
    e = asset::Entry{};
    e->ID = id;
    e->Source = std::string(path);
    e->Name = std::string(name);
    e->Kind = std::string(kind);
    e->Error = std::string(err);
  }
  if (!e || !d_.Tasks) return nullptr;
  if (!err.empty()) e->Error = std::string(err);
  auto key = Key(*e);
  if (!key) return nullptr;
  if (old && old->Key == *key) {
    old->Rev = rev;
    old->Draft = draft_;
    if (old->St == Pending && old->Task && old->Task->Priority < priority) old->Task->SetPriority(priority);
    return old;
  }
  if (old) release(*old);
  ++issueRev_;
  auto fresh = std::make_unique<Item>();
  fresh->ID = id;
  fresh->Gen = ++gen_;
  fresh->Rev = rev;
  fresh->Draft = draft_;
  fresh->Key = *key;
  Item* it = fresh.get();
  items_[id] = std::move(fresh);
  if (e->Error.empty() && !e->Missing && serviceImageKind(e->Kind)) {
    startImage(it, *e, priority);
  } else {
    // Cards are not drawn yet: the entry fails with the importer's error, if any, as its reason.
    it->St = Failed;
    it->Reason = e->Error;
  }
  return it;
}

void Service::startImage(Item* it, const asset::Entry& e, int64_t priority) {
  struct Result {
    Pixels Px;
  };
  auto out = std::make_shared<Result>();
  Store store = store_;
  std::string key = it->Key;
  auto build = d_.Build;
  tasks::Spec spec{.Title = "editor.preview.preview_name", .Kind = "preview", .Priority = priority};
  spec.Detail = "";
  it->Task = d_.Tasks->Work(spec, [out, store, key, build, e](tasks::Task&) -> errs::Status {
    if (auto px = store.Load(key)) {
      out->Px = std::move(*px);
      return {};
    }
    if (!build) return std::unexpected(errs::Plain("no image builder"));
    auto px = build(e);
    if (!px) return std::unexpected(px.error());
    out->Px = Downscale(px->Buf, px->W, px->H, kThumbSide);
    return store.Save(key, out->Px);
  });
  std::weak_ptr<bool> alive = alive_;
  it->Task->Then([this, alive, id = it->ID, gen = it->Gen, key, out](tasks::Task& t) {
    if (alive.expired()) return;
    auto f = items_.find(id);
    if (f == items_.end() || f->second->Gen != gen) return;
    finish(f->second.get(), key, std::move(out->Px), t);
  });
}

void Service::finish(Item* it, const std::string& key, Pixels px, const tasks::Task& t) {
  // Only the entry the job was started for (its caller checked the generation), key unchanged.
  if (it->Key != key) return;
  it->Task.reset();
  ++issueRev_;
  if (t.State() != tasks::StateDone || px.Buf.empty()) {
    it->St = Failed;
    if (t.Err()) it->Reason = t.Err().Text();
    return;
  }
  it->Content = std::move(px);
  it->St = Ready;
  if (!d_.GPU || !d_.Upload) return;
  auto tex = d_.Upload(it->Content);
  if (!tex) {
    it->Reason = tex.error().Text();
    it->St = Failed;
    return;
  }
  if (it->Tex != 0 && d_.Destroy) d_.Destroy(it->Tex);
  it->Tex = *tex;
  it->Region = services::TextureRegion{*tex, 0, 0, 1, 1};
}

void Service::release(Item& it) {
  if (it.Task) it.Task->Cancel();
  it.Task.reset();
  if (it.Tex != 0 && d_.Destroy) d_.Destroy(it.Tex);
  it.Tex = 0;
}

void Service::Forget(const AssetID& id) {
  auto f = items_.find(id);
  if (f == items_.end()) return;
  release(*f->second);
  items_.erase(f);
  ++issueRev_;
}

void Service::Close() {
  while (!items_.empty()) Forget(items_.begin()->first);
}

}  // namespace vorn::editor::core::preview
