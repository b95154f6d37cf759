/*
 * Turns asset ids into things the engine can use: texture regions and meshes on the device, shared
 * byte blobs, and decoded values. A request tries its cache first, then the builtin assets, then
 * the mounted index, whose entry names the artifact file to read, decode and upload. Results are
 * kept per id, and an asset that cannot be loaded is logged and marked in failed_, which makes
 * later requests give up early. Mount must come before anything that is not builtin can be found;
 * it also drops the values derived from the previous index.
 */
#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/internal.hpp"

#include <algorithm>

#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/particle_mask.hpp"
#include "vorn/asset/texmeta.hpp"
#include "vorn/format/vntext/vntext.hpp"
#include "vorn/render/material/cache.hpp"

namespace vorn::asset::loader {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace vlog = vorn::core::log;
namespace tex = vorn::render::texture;
namespace mesh = vorn::render::mesh;
namespace vt = vorn::format::vntext;
using errs::F;


// The cast gives null for a device that does not report a context generation, and TextureMetadata
// then skips its generation check. A null logger is replaced by one that discards its records.
Loader::Loader(gpu::Device& dev, tex::Uploader& up, std::shared_ptr<vlog::Logger> logger)
    : dev_(dev), context_(dynamic_cast<gpu::ContextState*>(&dev)), up_(up),
      log_(logger ? std::move(logger) : vlog::Nop(), "asset") {}

// Unsubscribe functions may outlive the loader; clearing the flag tells them not to touch it any
// more.
Loader::~Loader() { *alive_ = false; }

std::unique_ptr<Loader> New(gpu::Device& dev, tex::Uploader& up, std::shared_ptr<vlog::Logger> logger) {
  return std::make_unique<Loader>(dev, up, std::move(logger));
}

// Works on a clone, so later changes to the caller's index are not seen until the next Mount. The
// arguments are checked first, so a refused call leaves the earlier mount as it was. Uploaded
// pages, regions, meshes, blobs and failure marks are not cleared here.
errs::Status Loader::Mount(const asset::Index* idx, std::shared_ptr<vfs::FS> fs) {
  if (!idx || !fs)
    return std::unexpected(errs::New("asset.not_mounted", "loader needs both an index and an artifact file system"));
  index_ = std::make_unique<asset::Index>(idx->Clone());
  files_ = std::move(fs);
  normals_.clear();
  emissions_.clear();
  rejected_.clear();
  step();
  return {};
}

// Drops what was computed from assets, as opposed to what was loaded: decoded values, masks,
// shadow frames and texture metadata. The raised generation number marks the change.
void Loader::step() {
  decoded_.clear();
  ++gen_;
  masks_ = maskCache{};
  shadowFrames_.clear();
  textureMetadata_.reset();
}

// Builtins resolve without a mounted index, and their entries carry no artifacts. An entry flagged
// Missing is treated as if it were absent. Null is not a failure mark, so an id unknown now can
// resolve after another Mount.
std::shared_ptr<const Entry> Loader::entry(const ids::AssetID& id) const {
  if (IsBuiltin(id)) {
    if (auto b = LookupBuiltin(id)) {
      auto e = std::make_shared<Entry>();
      e->ID = b->ID;
      e->Name = b->Name;
      e->Kind = b->Kind;
      return e;
    }
  }
  if (!index_) return nullptr;
  auto e = index_->Lookup(id);
  if (!e || e->Missing) return nullptr;
  return e;
}

// The mark makes Texture, Mesh, blob and SceneOnce return without trying again. An error that
// tests false is left out of the log line.
void Loader::fail(const ids::AssetID& id, std::string_view msg, errs::Error err) {
  failed_.insert(id);
  if (err) {
    log_.Error(msg, F("asset", id.String()), F("err", err.Text()));
  } else {
    log_.Error(msg, F("asset", id.String()));
  }
}

// Neither logs nor marks: the callers decide whether a failed read counts against the asset. The
// bytes are moved into a shared constant blob, so a cache and its users hold the same copy.
errs::Result<Blob> Loader::read(const Artifact& a) {
  if (!files_) return std::unexpected(errs::New("asset.not_mounted", "loader has no index mounted"));
  auto data = files_->ReadFile(a.Path);
  if (!data) return std::unexpected(data.error());
  return std::make_shared<const vfs::Bytes>(std::move(*data));
}

void Loader::notify(const Reloaded& r) {
  // The list as it stands when the notification starts.
  const std::vector<subscriber> now = subs_;
  // Running over a copy lets a callback subscribe or unsubscribe without upsetting the loop. A
  // subscriber removed during the round is still called in it, and one added waits for the next.
  for (const auto& s : now) s.fn(r);
}

// ---- textures ------------------------------------------------------------------------

errs::Result<pageEntry> Loader::uploadTexture(std::span<const uint8_t> bytes) {
  auto t = DecodeTexture(bytes);
  if (!t) return std::unexpected(t.error());
  tex::Data d;
  d.Width = t->Width;
  d.Height = t->Height;
  d.Format = t->Format;
  // Takes exactly one image of four bytes per pixel: a 4x2 texture copies 32 bytes. Smaller
  // levels, if the artifact asks for them, are left to the uploader through the Mips option.
  d.Pixels.assign(t->Pixels.begin(), t->Pixels.begin() + t->Width * t->Height * 4);
  d.Premultiplied = true;  // stored premultiplied by the importer
  // Anything but a colour texture is flagged, so its values are not treated as colours.
  d.NonColor = t->Semantic != SemanticColor;
  auto h = up_.Upload(d, tex::UploadOptions{.Mips = t->Mips, .Label = "asset"});
  if (!h) return std::unexpected(h.error());
  return pageEntry{*h, t->Width, t->Height, t->Filter, t->Semantic};
}

// Serves both whole textures and the pages behind sprite regions, so a page shared by many regions
// is uploaded once. Failures are marked on the page's own id.
std::optional<pageEntry> Loader::loadPage(const ids::AssetID& id, const Entry& e) {
  if (auto it = pages_.find(id); it != pages_.end()) return it->second;
  const Artifact* a = e.Artifact(e.Kind == "atlaspage" ? "atlaspage" : "texture");
  if (!a) {
    fail(id, "texture artifact is missing");
    return std::nullopt;
  }
  auto bytes = read(*a);
  if (!bytes) {
    fail(id, "cannot read the texture artifact", bytes.error());
    return std::nullopt;
  }
  auto page = uploadTexture(**bytes);
  if (!page) {
    // Decode and upload errors know nothing of the file, so the artifact path is added here.
    fail(id, "cannot upload the texture", detail::withPath(page.error(), a->Path));
    return std::nullopt;
  }
  pages_[id] = *page;
  return *page;
}

bool Loader::uploadBuiltin(const ids::AssetID& id, const tex::Data& d, tex::Region& out) {
  tex::Data copy = d;  // the shared data stays as made
  auto h = up_.Upload(copy, tex::UploadOptions{.Mips = false, .Label = "builtin"});
  if (!h) {
    fail(id, "cannot upload a builtin texture", h.error());
    return false;
  }
  // Stored both as a page and as a region, so the next Texture call ends at the region cache.
  // Builtins have no mips and are sampled with the nearest filter.
  pages_[id] = pageEntry{*h, d.Width, d.Height, gpu::FilterNearest, SemanticColor};
  out = tex::Whole(*h, d.Width, d.Height);
  region_[id] = regionEntry{out, id};
  return true;
}

bool Loader::loadRegion(const ids::AssetID& id, const Entry& e, tex::Region& out) {
  const Artifact* a = e.Artifact("spriteregion");
  if (!a) {
    fail(id, "sprite region artifact is missing");
    return false;
  }
  auto bytes = read(*a);
  if (!bytes) {
    fail(id, "cannot read the sprite region artifact", bytes.error());
    return false;
  }
  auto r = DecodeRegion(**bytes);
  if (!r) {
    fail(id, "malformed sprite region artifact", detail::withPath(r.error(), a->Path));
    return false;
  }
  // Recorded as soon as the region decodes, before its page is known to load, so both ids stay
  // available even when the page fails.
  normals_[id] = r->Normal;
  emissions_[id] = r->Emission;
  std::optional<pageEntry> page;
  if (auto it = pages_.find(r->Page); it != pages_.end()) {
    page = it->second;
  } else {
    auto pe = entry(r->Page);
    if (!pe) {
      // Here the region itself is marked, since there is no page entry that could carry the mark.
      fail(id, "sprite region points at a missing page");
      return false;
    }
    // A page that fails carries the mark itself; the region stays unmarked.
    page = loadPage(r->Page, *pe);
    if (!page) return false;
  }
  // The rectangle is in pixels of the page the region was made for. If the region records a
  // 256x256 page and the loaded one is 512x512, the rectangle would cut out the wrong part, so the
  // region is refused.
  if (page->width != r->PageW || page->height != r->PageH) {
    fail(id, "sprite region page dimensions do not match its texture");
    return false;
  }
  tex::Region whole = tex::Whole(page->handle, page->width, page->height);
  out = whole.Sub(r->X, r->Y, r->W, r->H);
  // Sub sets only the rectangle on the page; the untrimmed size and the trim offset come from the
  // artifact and must be filled in afterwards.
  out.SourceW = uint16_t(r->SourceW);
  out.SourceH = uint16_t(r->SourceH);
  out.TrimX = uint16_t(r->TrimX);
  out.TrimY = uint16_t(r->TrimY);
  region_[id] = regionEntry{out, r->Page};
  return true;
}

// The output is written only when the result is true. An unknown id or an unsuitable kind returns
// false without a mark, while a load that was tried and failed leaves one.
bool Loader::Texture(const ids::AssetID& id, tex::Region& out) {
  if (auto it = region_.find(id); it != region_.end()) {
    out = it->second.region;
    return true;
  }
  if (failed_.contains(id)) return false;
  if (auto b = BuiltinTexture(id)) return uploadBuiltin(id, *b, out);
  auto e = entry(id);
  if (!e) return false;
  // A texture that also has a region artifact is drawn from the page that region names, not from
  // its own texture artifact.
  if (e->Kind == "spriteregion" || (e->Kind == "texture" && e->Artifact("spriteregion"))) return loadRegion(id, *e, out);
  if (e->Kind != "texture" && e->Kind != "atlaspage") return false;
  auto page = loadPage(id, *e);
  if (!page) return false;
  out = tex::Whole(page->handle, page->width, page->height);
  region_[id] = regionEntry{out, id};
  return true;
}

// ---- meshes --------------------------------------------------------------------------

errs::Result<mesh::Data> Loader::readMesh(const Entry& e) {
  // Returns its errors unmarked; Mesh does the marking and logging.
  const Artifact* a = e.Artifact("mesh");
  if (!a)
    return std::unexpected(errs::New("asset.bad_artifact", "mesh artifact is missing", F("asset", e.ID.String())));
  auto bytes = read(*a);
  if (!bytes) return std::unexpected(bytes.error());
  auto d = mesh::Decode(**bytes);
  if (!d) return std::unexpected(detail::withPath(d.error(), a->Path));
  return d;
}

bool Loader::Mesh(const ids::AssetID& id, mesh::Mesh& out) {
  if (auto it = meshes_.find(id); it != meshes_.end()) {
    out = it->second;
    return true;
  }
  // A zero id means no mesh and is refused silently, without a log line or a mark.
  if (id.IsZero() || failed_.contains(id)) return false;
  std::optional<mesh::Data> data = BuiltinMesh(id);
  if (!data) {
    auto e = entry(id);
    if (!e || e->Kind != "mesh") return false;
    auto d = readMesh(*e);
    if (!d) {
      fail(id, "cannot load the mesh", d.error());
      return false;
    }
    data = std::move(*d);
  }
  auto m = mesh::Upload(dev_, *data, "asset.mesh");
  if (!m) {
    fail(id, "cannot upload the mesh", m.error());
    return false;
  }
  meshes_[id] = *m;
  out = *m;
  return true;
}

// ---- bytes ---------------------------------------------------------------------------

Blob Loader::blob(const ids::AssetID& id, std::string_view kind) {
  // Builtin shaders and materials are copied into a new blob on each call and do not enter blobs_.
  if (IsBuiltin(id) && (kind == "shader" || kind == "material")) {
    auto b = kind == "shader" ? BuiltinShader(id) : BuiltinMaterial(id);
    if (!b) return nullptr;
    return std::make_shared<const vfs::Bytes>(b->begin(), b->end());
  }
  auto e = entry(id);
  // Checked before the cache, so cached bytes are not handed out for an id that has left the index
  // or is asked for under another kind.
  if (!e || e->Kind != kind) return nullptr;
  if (auto it = blobs_.find(id); it != blobs_.end()) return it->second;
  if (failed_.contains(id)) return nullptr;
  const Artifact* a = e->Artifact(kind);
  if (!a) {
    fail(id, "artifact is missing");
    return nullptr;
  }
  auto bytes = read(*a);
  if (!bytes) {
    fail(id, "cannot read the artifact", bytes.error());
    return nullptr;
  }
  blobs_[id] = *bytes;
  return *bytes;
}

// Gives the caller its own bytes and keeps none, for a scene that is read a single time. It
// declines when the blob is already cached, and stays silent on failure, so a later cached load
// can still try and report the error.
std::optional<vfs::Bytes> Loader::SceneOnce(const ids::AssetID& id) {
  auto e = entry(id);
  if (!e || e->Kind != "scene" || blobs_.contains(id) || failed_.contains(id) || !files_) return std::nullopt;
  const Artifact* a = e->Artifact("scene");
  if (!a) return std::nullopt;
  // Reads the file directly, because read would wrap the bytes in a constant blob from which they
  // could not be moved out.
  auto data = files_->ReadFile(a->Path);
  if (!data) return std::nullopt;
  return std::move(*data);
}

Blob Loader::Audio(const ids::AssetID& id) {
  if (auto b = BuiltinAudio(id)) return b;
  return blob(id, "audio");
}

Blob Loader::Anim(const ids::AssetID& id) {
  if (auto text = BuiltinAnimText(id)) return builtinCompiled(id, *text, false);
  return blob(id, "anim");
}

Blob Loader::Controller(const ids::AssetID& id) {
  if (id == BuiltinID(0xb20)) return builtinCompiled(id, platformerCtrlText(), true);
  return blob(id, "animctrl");
}

// Compiles the text of a builtin clip or controller on first use and caches it in blobs_, next to
// the bytes that come from files.
Blob Loader::builtinCompiled(const ids::AssetID& id, const std::string& text, bool controller) {
  if (auto it = blobs_.find(id); it != blobs_.end()) return it->second;
  if (failed_.contains(id)) return nullptr;
  const std::string what = controller ? "controller" : "clip";
  auto doc = vt::Parse(text, controller ? "builtin.vnctrl" : "builtin.vnanim");
  if (!doc) {
    fail(id, "cannot parse a builtin " + what, doc.error());
    return nullptr;
  }
  // Starts out as an error, so a loader without a codec falls into the same failure path below.
  // That marks the id, and calls return null while the mark stands, so the codec belongs in place
  // before the first request.
  errs::Result<vfs::Bytes> bytes = std::unexpected(errs::New("asset.load_failed", "no animation codec is installed"));
  if (anim_ && controller) {
    auto g = anim_->Controller(*doc);
    if (!g) {
      bytes = std::unexpected(g.error());
    } else if (g->Problems > 0) {
      // A controller can come back with an artifact and still have problems; for a builtin even
      // one is enough to refuse it.
      bytes = std::unexpected(errs::New("asset.bad_artifact", "builtin controller has problems"));
    } else {
      bytes = std::move(g->Artifact);
    }
  } else if (anim_) {
    bytes = anim_->Clip(*doc);
  }
  if (!bytes) {
    fail(id, "cannot decode a builtin " + what, bytes.error());
    return nullptr;
  }
  Blob b = std::make_shared<const vfs::Bytes>(std::move(*bytes));
  blobs_[id] = b;
  return b;
}

// ---- decoded values, subscribers, scripts, metadata -----------------------------------

DecodeResult Loader::Decoded(const ids::AssetID& id, std::string_view key, const std::function<DecodeResult()>& make) {
  if (auto it = decoded_.find(decodedKeyView{id, key}); it != decoded_.end()) return it->second;
  // Runs with no iterator held and nothing stored yet, so it may call Decoded itself. Whatever it
  // returns is kept until step clears the map.
  DecodeResult r = make();
  // make may have decoded other assets meanwhile; the map's nodes stay put, and an entry
  // it made for this very key wins, as the first one stored.
  auto [it, added] = decoded_.try_emplace(decodedKey{id, std::string(key)}, std::move(r));
  return it->second;
}

std::optional<DecodeResult> Loader::Cached(const ids::AssetID& id, std::string_view key) const {
  auto it = decoded_.find(decodedKeyView{id, key});
  if (it == decoded_.end()) return std::nullopt;
  return it->second;
}

// Subscribers are found again by number, not by position, because removing one shifts the rest.
// Numbers only go up, so calling the returned function twice cannot remove someone else, and after
// the loader is gone it does nothing.
std::function<void()> Loader::Subscribe(std::function<void(const Reloaded&)> fn) {
  const uint64_t sid = ++nextID_;
  subs_.push_back(subscriber{sid, std::move(fn)});
  return [this, alive = std::weak_ptr<bool>(alive_), sid] {
    auto a = alive.lock();
    if (!a || !*a) return;
    auto it = std::find_if(subs_.begin(), subs_.end(), [&](const subscriber& x) { return x.id == sid; });
    if (it != subs_.end()) subs_.erase(it);
  };
}

// Reads every named script artifact afresh on each call. An unreadable one does not stop the walk:
// the other packages are still returned, along with the first error only. When two artifacts share
// a name, the later one wins.
ScriptSet Loader::Scripts() {
  ScriptSet out;
  if (!index_) return out;
  index_->Each([&](Entry& e) {
    if (e.Kind != "script" || e.Missing) return;
    for (const Artifact& a : e.Artifacts) {
      if (a.Kind != "script" || a.Name.empty()) continue;
      auto bytes = read(a);
      if (bytes) {
        out.Packages[a.Name] = *bytes;
      } else if (!out.Err) {
        out.Err = errs::Wrap("asset.load_failed", "cannot read a script artifact", bytes.error(), F("package", a.Name));
      }
    }
  });
  return out;
}

std::optional<asset::TextureMetadata> Loader::TextureMetadata(const ids::AssetID& id) {
  // A changed context generation empties the cache, so metadata gathered under the earlier context
  // is not served again.
  if (context_ && context_->ContextGeneration() != metadataDeviceGen_) {
    textureMetadata_.reset();
    metadataDeviceGen_ = context_->ContextGeneration();
  }
  if (textureMetadata_)
    if (auto it = textureMetadata_->find(id); it != textureMetadata_->end()) return it->second;
  // Passing entry and read as callbacks gives the reader the same view as the rest of the loader,
  // with builtins resolved and missing entries hidden.
  auto m = ReadTextureMetadata(
      id, [this](const ids::AssetID& x) { return entry(x); }, [this](const Artifact& a) { return read(a); });
  // A failure is neither cached nor marked, so the next call tries again.
  if (!m) return std::nullopt;
  if (!textureMetadata_) textureMetadata_.emplace();
  (*textureMetadata_)[id] = *m;
  return m;
}

}  // namespace vorn::asset::loader
