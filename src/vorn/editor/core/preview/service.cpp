/*
 * Keeps one picture per asset and prepares it in background jobs. A request looks up the asset's
 * item, compares its cache key and, when the key changed, replaces the item and starts an image,
 * card, scene or custom job. Jobs work on copies and a shared result; their completion callbacks
 * find the item again by ID, generation and key, then hand the pixels to finish, which uploads
 * them as a texture. Begin must run once per frame, since the frame counter sets job priorities
 * and the draft epoch is sampled there. Close cancels jobs and frees textures.
 */
#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/core/preview/item.hpp"
#include "vorn/editor/core/preview/waveitems.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/confined/confined.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::editor::core::preview {

namespace {

// The kinds drawn by the image builder. Both request and Missing ask here, so a kind added to the
// list changes the job it gets and the answer of Missing together.
bool serviceImageKind(std::string_view k) {
  return k == "atlaspage" || k == "texture" || k == "spriteregion" || k == "audio";
}

// "a/b/c.png" gives "c.png"; a name without a slash is returned whole.
std::string serviceBase(std::string_view name) {
  size_t slash = name.find_last_of('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// At most 64 KiB of a text source beneath the project folder; nothing outside it is read
// (a ".." element, an absolute path or a symbolic link on the way is refused).
errs::Status serviceReadSource(const std::string& root, std::string_view rel, std::string& out) {
  auto dir = project::confined::OpenRoot(root);
  if (!dir) return std::unexpected(dir.error());
  auto fd = project::confined::Open(dir->Get(), rel, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  char buf[8192];
  // The limit counts what is already in out, so callers pass an empty string.
  while (out.size() < 65536) {
    // The smaller of the buffer and the remaining allowance is asked for, so the last read cannot
    // pass the limit even after short reads: with 61440 bytes in out, at most 4096 more are read.
    const ssize_t n = ::read(fd->Get(), buf, std::min(sizeof buf, size_t(65536) - out.size()));
    if (n < 0) return std::unexpected(errs::Plain("cannot read " + std::string(rel)));
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  return {};
}

// The "%s v%d" line of an artifact's magic and format version; empty when it has none.
std::string serviceMagic(std::span<const uint8_t> b) {
  // Four letters and a four-byte version are needed before any byte is read.
  if (b.size() < 8) return {};
  for (size_t i = 0; i < 4; ++i)
    if (b[i] < 'A' || b[i] > 'Z') return {};
  // The version is little-endian: bytes 3, 0, 0, 0 after the letters give "v3".
  const uint32_t v = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
  // A number this large is taken to mean that the bytes are no such header.
  if (v >= 65536) return {};
  return std::string(reinterpret_cast<const char*>(b.data()), 4) + " v" + std::to_string(v);
}

// Reason and Role return references, so the empty answer for an unknown asset needs an object that
// outlives the call.
const std::string kServiceNoText;

}  // namespace

Service::Service(Deps d)
    : d_(std::move(d)), store_(d_.CacheRoot), font_(std::make_shared<Font>(d_.ReadFile)),
      reads_(std::make_shared<Reads>()) {
  // The reads hold a plain pointer to the font, so jobs that capture reads_ capture font_ as well
  // to keep it alive.
  reads_->Artifact = d_.Artifact;
  reads_->Entry = d_.Key.Entry;
  reads_->Font = font_.get();
  if (d_.Problems) {
    engine::problems::Source src;
    // Both callbacks use this service directly, which is why Close disconnects the source before
    // anything else.
    src.Revision = [this] { return issueRev_; };
    src.Append = [this](std::vector<engine::problems::Diagnostic> out) {
      std::vector<const Item*> listed;
      for (const auto& [id, it] : items_)
        if (!it->Reason.empty()) listed.push_back(it.get());
      // Sorted by ID, so the problems appear in the same order however items_ is walked.
      std::sort(listed.begin(), listed.end(), [](const Item* a, const Item* b) {
        return std::pair{a->ID.Hi, a->ID.Lo} < std::pair{b->ID.Hi, b->ID.Lo};
      });
      for (const Item* it : listed) {
        const AssetID id = it->ID;
        engine::problems::Diagnostic dg;
        dg.Owner = "editor.preview";
        dg.Code = "THUMB001";
        dg.Severity = 1;
        dg.Message = it->Reason;
        dg.Subject.Kind = engine::problems::SubjectAsset;
        dg.Subject.Asset = id;
        dg.Subject.File = it->Source;
        out.push_back(std::move(dg));
      }
      return out;
    };
    disconnect_ = d_.Problems->Add(std::move(src));
  }
  // The default builder captures the shared reads and font instead of this, because startImage
  // copies it into worker jobs that may outlast the service.
  if (!d_.Build)
    d_.Build = [reads = reads_, font = font_](const asset::Entry& e) { return BuildImage(e, *reads); };
  if (d_.Tasks && !d_.CacheRoot.empty()) {
    // The folder of an earlier cache layout; confined like the store, so a linked cache
    // folder never leads the removal outside the project.
    Store confined(d_.CacheRoot);
    std::string old = (std::filesystem::path(d_.CacheRoot) / "thumbnails").string();
    d_.Tasks->Work({.Title = i18n::Tr("editor.preview.remove_old_thumbnails", "Remove old thumbnails"), .Kind = "preview"},
                   [confined, old](tasks::Task&) -> errs::Status {
                     // Checked inside the job, right before the removal, so the answer is not one
                     // from construction time.
                     if (auto ok = confined.Confined(); !ok) return ok;
                     std::error_code ec;
                     if (std::filesystem::is_symlink(old, ec)) return std::unexpected(errs::Plain("refusing a linked " + old));
                     // A folder that does not exist removes nothing and sets no error, so a
                     // project without the old folder ends normally.
                     std::filesystem::remove_all(old, ec);
                     if (ec) return std::unexpected(errs::Plain("cannot remove " + old + ": " + ec.message()));
                     return {};
                   });
  }
}

Service::~Service() { Close(); }

// The draft epoch is read once here, so all requests of a frame compare against the same value.
// The cover asset is requested every frame to keep its picture current even when no tile shows it.
void Service::Begin() {
  ++frame_;
  draft_ = d_.Epoch ? d_.Epoch() : 0;
  if (d_.Cover && d_.GPU)
    if (AssetID id = d_.Cover(); id != AssetID{}) ByID(id);
}

std::optional<std::string> Service::Key(const asset::Entry& e) const {
  KeyInputs in = d_.Key;
  // The copied inputs get this service's own lookup, GPU state and handlers. A handler's version
  // and whether it renders are passed along, and a kind without a handler yields an empty version
  // and false.
  in.Entry = [this](const AssetID& id) { return entryOf(id); };
  in.GPU = d_.GPU;
  in.Handler = [this](std::string_view kind) {
    const Handler* h = handlers_.For(kind);
    return h ? std::pair{h->Version, bool(h->Render)} : std::pair<std::string, bool>{};
  };
  return CacheKey(e, in);
}

// Builtin textures are uploaded at once, without a job or the disk store. Their items carry the
// word "builtin" as key, which the revision shortcuts in ByID and request exclude.
std::pair<services::TextureRegion, bool> Service::builtin(const AssetID& id) {
  auto f = items_.find(id);
  if (f != items_.end() && f->second->Key == "builtin") return {f->second->Region, f->second->St == Ready};
  if (!asset::IsBuiltin(id) || !d_.GPU || !d_.UploadBuiltin) return {{}, false};
  auto tex = asset::BuiltinTexture(id);
  if (!tex) return {{}, false};
  // Forget erases the entry, so f must not be used after this.
  if (f != items_.end()) Forget(id);
  auto fresh = std::make_unique<Item>();
  fresh->ID = id;
  fresh->Gen = ++gen_;
  // The key and the Failed state are set before the upload, so a failing upload leaves an item
  // that the lookup at the top answers from.
  fresh->Key = "builtin";
  fresh->St = Failed;  // not tried again after an upload error while it stays
  Item* it = fresh.get();
  items_[id] = std::move(fresh);
  ++issueRev_;
  auto up = d_.UploadBuiltin(*tex);
  if (!up) return {{}, false};
  it->Tex = *up;
  it->Region = services::TextureRegion{*up, 0, 0, 1, 1};
  it->St = Ready;
  return {it->Region, true};
}

// Returns the region and whether it can be drawn. The call does not wait: a first request starts a
// job and answers false until a later frame finds the texture.
std::pair<services::TextureRegion, bool> Service::ByID(AssetID id) {
  if (id == AssetID{}) return {{}, false};
  if (auto b = builtin(id); b.second) return b;
  // A known entry at the current revisions answers without looking the asset up.
  if (auto f = items_.find(id); f != items_.end()) {
    Item* it = f->second.get();
    const uint64_t rev = d_.Revision ? d_.Revision() : 0;
    if (it->Rev == rev && it->Draft == draft_ && !it->Key.empty() && it->Key != "builtin") {
      // Visible requests use the odd number 2 * frame + 1 and prefetches the even 2 * frame. In
      // frame 10 that is 21 against 20, while visible requests of frame 9 had 19, so the newest
      // visible tile comes first. A priority is only raised here.
      if (it->St == Pending && it->Task && it->Task->Priority < 2 * frame_ + 1) it->Task->SetPriority(2 * frame_ + 1);
      // An item can be Ready with no texture when there is no GPU or upload function, so both are
      // tested.
      return {it->Region, it->St == Ready && it->Tex != 0};
    }
  }
  auto e = entryOf(id);
  if (!e) return {{}, false};
  Item* it = request(&*e, id, e->Source, "", e->Kind, "", 2 * frame_ + 1);
  if (!it) return {{}, false};
  return {it->Region, it->St == Ready && it->Tex != 0};
}

// The import error a card shows: none for one its importer reports where it belongs (a
// script package's diagnostics at their lines), which the card and the problems list
// would only repeat.
static std::string_view serviceShownError(const asset::pipeline::AssetInfo& info) {
  return info.Reported ? std::string_view() : std::string_view(info.Error);
}

// Passes no entry, so request looks the asset up by ID and falls back on this description when the
// lookup finds nothing.
std::pair<services::TextureRegion, bool> Service::Get(const asset::pipeline::AssetInfo& info) {
  Item* it = request(nullptr, info.ID, info.Path, info.Name, info.Kind, serviceShownError(info), 2 * frame_ + 1);
  if (!it) return {{}, false};
  return {it->Region, it->St == Ready && it->Tex != 0};
}

// The result is dropped; the call serves to start the job, one priority step below the visible
// tiles of the same frame.
void Service::Prefetch(const asset::pipeline::AssetInfo& info) {
  request(nullptr, info.ID, info.Path, info.Name, info.Kind, serviceShownError(info), 2 * frame_);
}

// The span points into the item's own lines. It is empty until the card job has finished, and must
// not be kept once the item may be replaced or forgotten.
std::span<const std::string> Service::Lines(const asset::pipeline::AssetInfo& info) {
  if (!CodeSource(info.Kind, info.Path)) return {};  // on the description: no entry is built
  Item* it = request(nullptr, info.ID, info.Path, info.Name, info.Kind, serviceShownError(info), 2 * frame_ + 1);
  if (!it) return {};
  return it->Lines;
}

const std::string& Service::Reason(const AssetID& id) const {
  auto f = items_.find(id);
  return f == items_.end() ? kServiceNoText : f->second->Reason;
}

namespace {
img::Image servicePicture(const Pixels& px) {
  auto im = img::Image::New(px.W, px.H);
  if (!im) return {};
  // Copies the smaller of the two sizes, so a buffer that does not match its dimensions overruns
  // neither side.
  std::copy_n(px.Buf.begin(), std::min(px.Buf.size(), im->Pix().size()), im->Pix().begin());
  return std::move(*im);
}
}  // namespace

// The picture comes with its key, or with an error while it is pending or failed. Builtin textures
// are scaled directly on each call and leave items_ untouched.
Service::Picture Service::Content(const AssetID& id) {
  if (auto tex = asset::IsBuiltin(id) ? asset::BuiltinTexture(id) : nullptr) {
    if (tex->Width <= 0 || tex->Height <= 0) return {{}, "", errs::Plain("empty builtin image")};
    return {servicePicture(Downscale(tex->Pixels, tex->Width, tex->Height, kThumbSide)), "builtin" + id.String(), {}};
  }
  auto e = entryOf(id);
  if (!e) return {{}, "", errs::Plain("asset is not in the active project")};
  Item* it = request(&*e, e->ID, e->Source, e->Name, e->Kind, e->Error, 2 * frame_ + 1);
  if (!it) return {{}, "", errs::Plain("no imported artifact or thumbnail service")};
  if (it->St == Pending) return {{}, it->Key, errs::Plain(std::string(kPreparing))};
  // Tested before the pixels: a card that shows an error is Ready and has content, yet the caller
  // should get the reason and not a picture of it.
  if (!it->Reason.empty()) return {{}, it->Key, errs::Plain(it->Reason)};
  if (it->St != Failed && !it->Content.Buf.empty()) return {servicePicture(it->Content), it->Key, {}};
  return {{}, it->Key, errs::Plain("preview could not be prepared")};
}

const std::string& Service::Role(const AssetID& id) const {
  auto f = items_.find(id);
  return f == items_.end() ? kServiceNoText : f->second->Role;
}

// True for kinds that have no picture of their own here, and for those whose picture failed and
// left no texture. One that is pending or was not requested yet is not missing.
bool Service::Missing(const asset::pipeline::AssetInfo& info) const {
  const bool gpuScene = scenesOK() && (info.Kind == "scene" || info.Kind == "prefab");
  if (!serviceImageKind(info.Kind) && !gpuScene) return true;
  auto f = items_.find(info.ID);
  return f != items_.end() && f->second->St == Failed && f->second->Tex == 0;
}

bool Service::Busy() const {
  for (const auto& [id, it] : items_)
    if (it->St == Pending) return true;
  return false;
}

// A copy, so it stays valid after the item changes; no value means the asset has no item.
std::optional<Service::Status> Service::StatusOf(const AssetID& id) const {
  auto f = items_.find(id);
  if (f == items_.end()) return std::nullopt;
  return Status{f->second->St, f->second->Key, f->second->Reason};
}

// Returns the asset's item, starting a job when its key is new. Null means that there is neither
// an entry nor a path, no task runner, or no key. The pointer is to a heap object owned by items_,
// so it survives insertions but not a replacement or Forget.
Service::Item* Service::request(const asset::Entry* known, const AssetID& id, std::string_view path,
                                std::string_view name, std::string_view kind, std::string_view err, int64_t priority) {
  uint64_t rev = d_.Revision ? d_.Revision() : 0;
  auto found = items_.find(id);
  Item* old = found == items_.end() ? nullptr : found->second.get();
  // The common path of every visible tile: a lookup and three comparisons.
  if (old && old->Rev == rev && old->Draft == draft_ && !old->Key.empty() && old->Key != "builtin") {
    if (old->St == Pending && old->Task && old->Task->Priority < priority) old->Task->SetPriority(priority);
    return old;
  }
  std::optional<asset::Entry> e;
  // The caller's entry comes first, then the lookup by ID; the bare description below serves an
  // asset the lookup does not know, provided it has a path.
  if (known) e = *known;
  else if (id != AssetID{}) e = entryOf(id);
  if (!e && !path.empty()) {
    e = asset::Entry{};
    e->ID = id;
    e->Source = std::string(path);
    e->Name = std::string(name);
    e->Kind = std::string(kind);
    e->Error = std::string(err);
  }
  if (!e || !d_.Tasks) return nullptr;
  // The caller's error replaces the entry's before the key is computed and the kind of job is
  // chosen.
  if (!err.empty()) e->Error = std::string(err);
  auto key = Key(*e);
  if (!key) return nullptr;
  // The revisions moved but this asset's inputs did not. When another asset's change takes the
  // revision from 7 to 8, the item just records 8 and keeps its picture, and the next request
  // takes the short path again.
  if (old && old->Key == *key) {
    old->Rev = rev;
    old->Draft = draft_;
    if (old->St == Pending && old->Task && old->Task->Priority < priority) old->Task->SetPriority(priority);
    return old;
  }
  // Cancels the old jobs and frees the texture while the item still exists; the assignment to
  // items_ below then destroys it, and old is dangling from there.
  if (old) release(*old);
  ++issueRev_;
  auto fresh = std::make_unique<Item>();
  fresh->ID = id;
  // A fresh number for each item, by which late callbacks tell a replacement from the item they
  // were started for.
  fresh->Gen = ++gen_;
  fresh->Rev = rev;
  fresh->Draft = draft_;
  fresh->Key = *key;
  fresh->Source = e->Source;
  Item* it = fresh.get();
  items_[id] = std::move(fresh);
  const Handler* h = handlers_.For(e->Kind);
  // The order matters: an error or a missing source wins over any picture, and a registered
  // renderer comes before the scene and image paths. What none of them takes gets a text card.
  if (!e->Error.empty() || e->Missing) startCard(it, *e, priority, true);
  else if (h && h->Render && d_.GPU) startCustom(it, *e, priority, *h);
  else if ((e->Kind == "scene" || e->Kind == "prefab") && scenesOK()) startScene(it, *e, priority);
  else if (serviceImageKind(e->Kind)) startImage(it, *e, priority);
  else startCard(it, *e, priority, false);
  return it;
}

tasks::Spec previewJobSpec(const asset::Entry& e, int64_t priority) {
  tasks::Spec spec{.Title = i18n::Tr("editor.preview.preview_name", "Preview {name}", {i18n::Str("name", serviceBase(e.Name))}),
                   .Kind = "preview",
                   .Priority = priority};
  return spec;
}

// Finds an item again after a job. Null means it was forgotten or replaced meanwhile, and the
// caller must drop its result.
Service::Item* Service::current(const AssetID& id, uint64_t gen, const std::string& key) {
  auto f = items_.find(id);
  return f != items_.end() && f->second->Gen == gen && f->second->Key == key ? f->second.get() : nullptr;
}

void Service::startImage(Item* it, const asset::Entry& e, int64_t priority) {
  struct Result {
    Pixels Px;
    std::string Role;
  };
  // Shared by the worker and the completion callback, so the result survives whichever of them is
  // released first.
  auto out = std::make_shared<Result>();
  Store store = store_;
  std::string key = it->Key;
  auto build = d_.Build;
  auto role = d_.Role;
  it->Task = d_.Tasks->Work(previewJobSpec(e, priority), [out, store, key, build, role, e](tasks::Task&) -> errs::Status {
    // Asked before the store, because a cached picture returns early and the stored pixels do not
    // include the role.
    if (role && (e.Kind == "texture" || e.Kind == "spriteregion")) out->Role = role(e.ID);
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
  // Expires with the service. The callback captures this as a plain pointer and must test alive
  // before touching any member.
  std::weak_ptr<bool> alive = alive_;
  it->Task->Then([this, alive, id = it->ID, gen = it->Gen, key, out, e, priority](tasks::Task& t) {
    if (alive.expired()) return;
    auto f = items_.find(id);
    if (f == items_.end() || f->second->Gen != gen || f->second->Key != key) return;
    f->second->Role = out->Role;
    if (t.State() == tasks::StateFailed && t.Err()) {
      // What failed is shown on an error card; the entry stays pending until the card is drawn.
      asset::Entry failed = e;
      failed.Error = t.Err().Text();
      // The same item gets a second job under the same key and generation, so its own callback
      // still matches.
      startCard(f->second.get(), failed, priority, true);
      return;
    }
    finish(f->second.get(), key, std::move(out->Px), t);
  });
}

// Draws a text or handler card, with the failure on it if there is one. Everything the worker
// needs is copied here first, since drafts and handlers belong to the service. An error card skips
// the store, whose picture would hide the error.
void Service::startCard(Item* it, const asset::Entry& e, int64_t priority, bool errorCard) {
  struct Result {
    Pixels Px;
    std::vector<std::string> Lines;
    std::string Reason;
  };
  auto out = std::make_shared<Result>();
  // The unsaved text of an open document wins over the file.
  std::optional<std::string> source;
  if (d_.Key.Documents) {
    if (d_.Key.AssetDraft) source = d_.Key.AssetDraft(e.ID);
    // Read after the asset draft, so a script draft wins when both exist.
    if (d_.Key.ScriptDraft)
      if (auto draft = d_.Key.ScriptDraft(e.Source)) source = std::move(draft);
  }
  const Handler* h = handlers_.For(e.Kind);
  std::function<Built(Card&)> build = h ? h->Build : nullptr;
  const bool readSource = h ? h->ReadSource : false;
  std::string reason = e.Error;
  if (reason.empty() && e.Missing) reason = "Missing source: " + e.Source;
  // Without a GPU, scenes and render-only handlers say why there is no picture. A handler that
  // also has Build is left out, because Build can still draw its card.
  if (reason.empty() && !d_.GPU && ((e.Kind == "scene" || e.Kind == "prefab") || (h && h->Render && !h->Build)))
    reason = "GPU preview unavailable in this session";
  Store store = store_;
  std::string key = it->Key;
  auto reads = reads_;
  auto font = font_;
  std::string root = d_.ProjectRoot;
  it->Task = d_.Tasks->Work(previewJobSpec(e, priority), [=](tasks::Task&) -> errs::Status {
    std::string text = source.value_or(std::string());
    std::string why = reason;
    bool stored = false;
    if (!errorCard && why.empty()) {
      if (auto px = store.Load(key)) {
        out->Px = std::move(*px);
        stored = true;
        // Code entries go on despite the cached picture, because Lines needs their text and the
        // store keeps only pixels.
        if (!CodeEntry(e)) return {};
      }
    }
    // The file is read only without a draft, and only when no handler builds the card or the
    // handler asks for the source. A failed read becomes the reason unless an earlier one stands.
    if (text.empty() && (!build || readSource) && !root.empty() && !asset::IsBuiltin(e.ID) && TextKind(e))
      if (auto st = serviceReadSource(root, e.Source, text); !st && why.empty()) why = st.error().Text();
    if (why.empty() && build) {
      Card c{.Entry = e, .Source = text.empty() ? std::nullopt : std::optional(text), .Image = Canvas(), .Kit = reads.get()};
      Built b = build(c);
      // A build has three outcomes: an error becomes the reason, a handled card is saved as it is,
      // and an unhandled one falls through to the standard card.
      if (b.Err) why = b.Err.Text();
      else if (b.Handled) {
        out->Px = Pixels{std::vector<uint8_t>(c.Image.Pix().begin(), c.Image.Pix().end()), c.Image.Width(), c.Image.Height()};
        return store.Save(key, out->Px);
      }
    }
    out->Lines = CardLines(text, e);
    out->Reason = why;
    // The cached pixels are already in the result; only the lines and the reason were still
    // needed.
    if (stored) return {};
    std::vector<std::string> lines = out->Lines;
    std::vector<std::string> head;
    if (text.empty() && !e.Artifacts.empty() && reads->Artifact) {
      if (auto b = reads->Artifact(e.Artifacts.front().Path))
        if (auto m = serviceMagic(*b); !m.empty()) head.push_back(m);
    } else if (asset::IsBuiltin(e.ID) && e.Kind == "mesh") {
      if (auto mesh = asset::BuiltinMesh(e.ID)) {
        // Counts stand in for text on a builtin mesh; three indices make a triangle, so 36 indices
        // read "12 triangles".
        head.push_back(std::to_string(mesh->Vertices.size()) + " vertices");
        head.push_back(std::to_string(mesh->Indices.size() / 3) + " triangles");
      }
    }
    // The reason goes in front of the magic or the counts, and all of these go above the text
    // lines.
    if (!why.empty()) head.insert(head.begin(), "! " + why);
    lines.insert(lines.begin(), head.begin(), head.end());
    out->Px = CodeEntry(e) && why.empty() && !text.empty() ? CodeCard(lines) : StandardCard(font.get(), e.Kind, lines);
    // A card carrying a reason is not stored, so a later load under this key cannot bring back an
    // old failure.
    if (why.empty()) return store.Save(key, out->Px);
    return {};
  });
  std::weak_ptr<bool> alive = alive_;
  it->Task->Then([this, alive, id = it->ID, gen = it->Gen, key, out](tasks::Task& t) {
    if (alive.expired()) return;
    auto f = items_.find(id);
    if (f == items_.end() || f->second->Gen != gen) return;
    Item* item = f->second.get();
    if (item->Key != key) return;
    finish(item, key, std::move(out->Px), t);
    // Set after finish, which does not touch Lines. The card's own reason then replaces the one
    // finish may have left, and the item can be Ready and still have a reason.
    item->Lines = std::move(out->Lines);
    if (!out->Reason.empty()) item->Reason = out->Reason;
  });
}

// Runs up to three tasks in turn: the store lookup on a worker, the drawing on the render lane,
// and the read-back on the main lane. Each stage starts in the callback of the one before, after
// current() has confirmed that the item is still the same. It->Task names the running stage, so
// release cancels the right one.
void Service::startCustom(Item* it, const asset::Entry& e, int64_t priority, const Handler& h) {
  struct Result {
    Pixels Px;
    bool Stored = false;
    uint64_t Target = 0;
  };
  auto out = std::make_shared<Result>();
  Store store = store_;
  const std::string key = it->Key;
  const AssetID id = it->ID;
  const uint64_t gen = it->Gen;
  const tasks::Spec spec = previewJobSpec(e, priority);
  auto render = h.Render;
  std::weak_ptr<bool> alive = alive_;
  auto current = [this, alive, id, gen, key]() -> Item* { return alive.expired() ? nullptr : this->current(id, gen, key); };
  it->Task = d_.Tasks->Work(spec, [out, store, key](tasks::Task&) -> errs::Status {
    if (auto px = store.Load(key)) {
      out->Px = std::move(*px);
      out->Stored = true;
    }
    // A cache miss is a success too; Stored tells the callback whether drawing is needed.
    return {};
  });
  it->Task->Then([=, this](tasks::Task& loaded) {
    Item* item = current();
    if (!item) return;
    if (out->Stored || loaded.State() != tasks::StateDone) {
      finish(item, key, std::move(out->Px), loaded);
      return;
    }
    item->Task = d_.Tasks->Step(spec, tasks::LaneRender, [=, this](tasks::Task&) -> std::pair<bool, errs::Status> {
      Item* live = current();
      if (!live) return {true, std::unexpected(errs::Plain("thumbnail entry replaced"))};
      auto surface = render(e, int(kThumbSide));
      // Kept on the item before the checks below, so that release frees the surface even when it
      // is rejected as incomplete.
      if (surface && surface->Close) live->Dispose = surface->Close;
      if (!surface) return {true, std::unexpected(surface.error())};
      // A handle whose upper 32 bits are zero is refused as well: 5 fails just like 0.
      if (surface->Texture == 0 || (surface->Texture >> 32) == 0 || !surface->Close)
        return {true, std::unexpected(errs::Plain("thumbnail renderer returned an incomplete surface"))};
      out->Target = surface->Texture;
      return {true, {}};
    });
    item->Task->Then([=, this](tasks::Task& drawn) {
      Item* live = current();
      if (!live) return;
      if (drawn.State() != tasks::StateDone || !d_.ReadPixels) {
        // Frees the surface that a failed or unreadable drawing may have left, before the item is
        // given a card or marked as failed.
        release(*live);
        customOutcome(id, gen, key, e, priority, drawn, {});
        return;
      }
      live->Task = d_.Tasks->Step(spec, tasks::LaneMain, [=, this](tasks::Task&) -> std::pair<bool, errs::Status> {
        // Four bytes per pixel of the square picture.
        Pixels px{std::vector<uint8_t>(size_t(4 * kThumbSide * kThumbSide)), kThumbSide, kThumbSide};
        if (auto st = d_.ReadPixels(out->Target, px.Buf); !st) return {true, st};
        Straight(px.Buf, true);
        out->Px = std::move(px);
        return {true, {}};
      });
      live->Task->Then([=, this](tasks::Task& read) {
        Item* again = current();
        if (!again) return;
        // The pixels have been copied or the read has failed; either way the surface is no longer
        // needed. Dispose is cleared before the call, so release does not run it a second time.
        if (again->Dispose) {
          auto dispose = std::move(again->Dispose);
          again->Dispose = nullptr;
          dispose();
        }
        customOutcome(id, gen, key, e, priority, read, std::move(out->Px));
      });
    });
  });
}

// Settles a custom item: a renderer without a visualizer falls back to the plain card, any other
// error goes on an error card, and the rest ends in finish.
void Service::customOutcome(const AssetID& id, uint64_t gen, const std::string& key, const asset::Entry& e,
                            int64_t priority, tasks::Task& t, Pixels px) {
  auto f = items_.find(id);
  if (f == items_.end() || f->second->Gen != gen || f->second->Key != key) return;
  Item* it = f->second.get();
  if (t.Err() && IsNoVisualizer(t.Err())) {
    startCard(it, e, priority, false);
    return;
  }
  if (t.Err()) {
    asset::Entry failed = e;
    failed.Error = t.Err().Text();
    startCard(it, failed, priority, true);
    return;
  }
  const bool done = t.State() == tasks::StateDone;
  // Copied first, because finish takes the pixels over.
  Pixels saved = done ? px : Pixels{};
  finish(it, key, std::move(px), t);
  // Saved in a job of its own that is not tied to the item, so the picture is shown without
  // waiting for the disk and a failed save does not change the item's state.
  if (done && !saved.Buf.empty())
    d_.Tasks->Work(previewJobSpec(e, priority), [store = store_, key, saved](tasks::Task&) { return store.Save(key, saved); });
}

// The common end of the jobs: clears the task, keeps the pixels and uploads them. Ready is set
// before the upload and taken back if that fails.
void Service::finish(Item* it, const std::string& key, Pixels px, const tasks::Task& t) {
  // Only the entry the job was started for (its caller checked the generation), key unchanged.
  if (it->Key != key) return;
  it->Task.reset();
  // Raised for every outcome, so the problems list is gathered anew when a reason appears.
  ++issueRev_;
  if (t.State() != tasks::StateDone || px.Buf.empty()) {
    it->St = Failed;
    if (t.Err()) it->Reason = t.Err().Text();
    return;
  }
  // The pixels stay in memory after the upload, since Content and the project cover are made from
  // them.
  it->Content = std::move(px);
  it->St = Ready;
  if (!d_.GPU || !d_.Upload) return;
  auto tex = d_.Upload(it->Content);
  if (!tex) {
    it->Reason = tex.error().Text();
    it->St = Failed;
    return;
  }
  // The previous texture goes only once its successor exists, so a failed upload does not leave
  // Tex pointing at a destroyed one.
  if (it->Tex != 0 && d_.Destroy) d_.Destroy(it->Tex);
  it->Tex = *tex;
  it->Region = services::TextureRegion{*tex, 0, 0, 1, 1, it->Content.W, it->Content.H};
  cover(*it);
}

void Service::cover(const Item& it) {
  if (!d_.Cover || d_.CacheRoot.empty() || !d_.Tasks || d_.Cover() != it.ID) return;
  // The key of the last cover handed to a save, so the same picture is not written again when its
  // item is rebuilt.
  if (it.Key == coverKey_) return;
  coverKey_ = it.Key;
  Store store = store_;
  d_.Tasks->Work({.Title = i18n::Tr("editor.preview.project_preview", "Project preview"), .Kind = "preview"},
                 [store, px = it.Content](tasks::Task&) { return store.SaveCover(px); });
}

// Frees what the item holds outside itself but leaves it in items_; the caller replaces, erases or
// reuses it. Handles are cleared, so a second call does nothing.
void Service::release(Item& it) {
  if (it.Dispose) {
    auto dispose = std::move(it.Dispose);
    it.Dispose = nullptr;
    dispose();
  }
  if (it.Task) it.Task->Cancel();
  it.Task.reset();
  if (it.MotionTask) it.MotionTask->Cancel();
  it.MotionTask.reset();
  if (it.Tex != 0 && d_.Destroy) d_.Destroy(it.Tex);
  it.Tex = 0;
}

void Service::Forget(const AssetID& asset) {
  // A copy: Close passes the key of an entry that the erasing below frees.
  const AssetID id = asset;
  auto drop = [&id](auto& map) {
    // The maps are ordered by asset and then a number. Starting at the smallest number and
    // stopping at another asset visits every entry of this one, and erase returns the next
    // position.
    for (auto p = map.lower_bound({id, INT64_MIN}); p != map.end() && p->first.first == id;) {
      if (p->second->Task) p->second->Task->Cancel();
      p = map.erase(p);
    }
  };
  drop(peaks_);
  drop(stereo_);
  drop(monoWave_);
  auto f = items_.find(id);
  // An asset may have waveforms but no item, which is why the maps are cleared before this return.
  if (f == items_.end()) return;
  release(*f->second);
  items_.erase(f);
  ++issueRev_;
}

// The frame to show at time t in seconds, looping. The first call on a ready item gathers its
// motion, for textures at once and for other kinds in a job, so early calls may answer false.
std::pair<AssetID, bool> Service::HoverFrame(const AssetID& id, double t) {
  auto f = items_.find(id);
  if (f == items_.end() || f->second->St != Ready) return {AssetID{}, false};
  Item* it = f->second.get();
  if (!it->HoverRequested) {
    auto e = entryOf(id);
    if (!e) return {AssetID{}, false};
    // Set once per item, so a hover that repeats every frame does not start further jobs.
    it->HoverRequested = true;
    if (e->Kind == "texture") {
      if (d_.SubFrames) {
        auto subs = d_.SubFrames(id);
        for (size_t i = 0; i < subs.size(); ++i) {
          it->Motion.IDs.push_back(subs[i]);
          // Eight frames a second: four sub-frames start at 0, 0.125, 0.25 and 0.375 and make a
          // length of 0.5.
          it->Motion.Times.push_back(0.125f * float(i));
        }
        it->Motion.Length = 0.125f * float(subs.size());
      }
    } else {
      const Handler* h = handlers_.For(e->Kind);
      if (!h || !h->Motion || !d_.Tasks) return {AssetID{}, false};
      std::optional<std::string> source;
      if (d_.Key.Documents && d_.Key.ScriptDraft) source = d_.Key.ScriptDraft(e->Source);
      auto out = std::make_shared<preview::Motion>();
      auto motion = h->Motion;
      auto reads = reads_;
      auto font = font_;
      it->MotionTask = d_.Tasks->Work({.Title = "", .Kind = "preview", .Priority = 2 * frame_},
                                      [out, motion, reads, font, e = *e, source](tasks::Task&) -> errs::Status {
                                        Card c{.Entry = e, .Source = source, .Image = Canvas(), .Kit = reads.get()};
                                        auto m = motion(c);
                                        if (!m) return std::unexpected(m.error());
                                        *out = std::move(*m);
                                        return {};
                                      });
      std::weak_ptr<bool> alive = alive_;
      it->MotionTask->Then([this, alive, id, gen = it->Gen, out](tasks::Task& task) {
        if (alive.expired()) return;
        auto g = items_.find(id);
        if (g == items_.end() || g->second->Gen != gen) return;
        g->second->MotionTask.reset();
        // Set on failure too, so FrameIDs can tell an animation without frames from one still
        // loading.
        g->second->MotionLoaded = true;
        if (task.State() == tasks::StateDone) g->second->Motion = std::move(*out);
      });
    }
  }
  const preview::Motion& m = it->Motion;
  // Written as a negation so that a length that is not a number is refused along with zero, before
  // the division below.
  if (m.IDs.size() < 2 || !(m.Length > 0)) return {AssetID{}, false};
  const double len = double(m.Length);
  // The remainder of t by the length: t = 1.3 with length 0.5 leaves 0.3, which is past 0.25 and
  // picks the third of four texture frames.
  const float phase = float(t - std::trunc(t / len) * len);
  size_t i = 0;
  // Times is never read past its end, whatever the handler gave.
  while (i + 1 < m.IDs.size() && i + 1 < m.Times.size() && phase >= m.Times[i + 1]) ++i;
  return {m.IDs[i], true};
}

errs::Result<std::vector<AssetID>> Service::FrameIDs(const AssetID& id) {
  auto f = items_.find(id);
  if (f == items_.end() || f->second->St == Pending) return std::unexpected(errs::Plain(std::string(kPreparing)));
  auto e = entryOf(id);
  if (!e) return std::unexpected(errs::Plain("unknown asset"));
  const Handler* h = handlers_.For(e->Kind);
  if (e->Kind != "texture" && !(h && h->Motion)) return std::unexpected(errs::Plain("asset has no registered frame sequence"));
  // Called for its side effect of gathering the motion; its answer does not matter, since it
  // refuses a single frame that is returned here.
  HoverFrame(id, 0);
  const Item* it = f->second.get();
  if (!it->Motion.IDs.empty()) return it->Motion.IDs;
  if (e->Kind == "texture") return std::unexpected(errs::Plain("image has no authored frames"));
  if (it->MotionLoaded) return std::unexpected(errs::Plain("animation has no sprite frames"));
  return std::unexpected(errs::Plain(std::string(kPreparing)));
}

errs::Status Service::Register(std::string_view kind, Handler h) {
  // Read before the handler is moved away.
  const bool preset = !h.Component.empty();
  auto st = handlers_.Register(kind, std::move(h));
  // Items of the kind "preset" were drawn without this component's handler, so they are dropped
  // and built again on their next request.
  if (st && preset) invalidateKind("preset");
  return st;
}

void Service::UnregisterComponent(std::string_view kind, std::string_view component) {
  handlers_.UnregisterComponent(kind, component);
  // An empty component stands for the kind's own handler, so every item of that kind is dropped.
  if (component.empty()) invalidateKind(kind);
  else if (kind == "preset") invalidateKind("preset");
}

void Service::invalidateKind(std::string_view kind) {
  // Collected first, because Forget erases from the map this loop walks.
  std::vector<AssetID> gone;
  for (const auto& [id, it] : items_)
    if (auto e = entryOf(id); e && e->Kind == kind) gone.push_back(id);
  for (const AssetID& id : gone) Forget(id);
}

// May be called more than once: the destructor calls it again and then finds nothing left. The
// problems source goes first, since its callbacks read items_. The waveform maps need loops of
// their own for assets that have no item.
void Service::Close() {
  if (disconnect_) disconnect_();
  disconnect_ = nullptr;
  while (!items_.empty()) Forget(items_.begin()->first);
  while (!peaks_.empty()) Forget(peaks_.begin()->first.first);
  while (!stereo_.empty()) Forget(stereo_.begin()->first.first);
  while (!monoWave_.empty()) Forget(monoWave_.begin()->first.first);
  if (pool_) pool_->Close();
  pool_.reset();
}

}  // namespace vorn::editor::core::preview
