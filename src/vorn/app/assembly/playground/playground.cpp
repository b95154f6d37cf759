/*
 * Supplies the parts of a sandboxed playground engine: a reduced catalogue, script limits, saves
 * held in memory, and script modules and assets that arrive with a page. Compiled modules travel
 * as text through EncodeTry and DecodeTry, which are inverses of each other. MountTry turns prefab
 * texts and an optional bundle into an index and a read-only memory file system, then swaps them
 * into the loader. The memory store is the one part with a lock.
 */
#include "vorn/app/assembly/playground/playground.hpp"

#include <algorithm>
#include <mutex>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/index.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/try_artifacts.hpp"
#include "vorn/core/base64/base64.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/save/store.hpp"
#include "vorn/script/bytecode/file.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::app::assembly::playground {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

// ---- the catalogue and the machine ------------------------------------------------------

assembly::Catalog Catalog() {
  // The built-in entries build the modules; the playground keeps fifteen of them in an
  // order of its own, every requirement naming an earlier entry.
  static constexpr std::string_view order[] = {"engine",    "input",    "render2d", "script",  "physics",
                                               "debug",     "tween",    "animation", "camera", "gameplay",
                                               "render3d",  "spawn",    "save",      "particles", "audio"};
  // Held in a local because the loop below walks its entries once for each wanted identifier.
  const auto all = builtin::Default();
  std::vector<Entry> out;
  out.reserve(std::size(order));
  // The outer loop runs over the wanted order, so that order decides the result: render3d is fifth
  // in the built-in catalogue but eleventh here. An identifier the built-in catalogue lacks is
  // passed over without an error.
  for (std::string_view id : order)
    for (const auto& e : all.Entries())
      if (e.ID == id) out.push_back(e);
  // The function's name hides the type of the same name in this namespace, hence the qualified
  // spelling.
  return assembly::Catalog(std::move(out));
}

// The heap limit works out at 67,108,864 bytes; the cast makes the shift run in 64 bits.
script::vm::Options SandboxVM() {
  return script::vm::Options{.MaxCallDepth = 0, .Budget = 2000000, .InitialStack = 0, .GCThreshold = 0,
                             .MaxHeap = int64_t(64) << 20};
}

// ---- the memory store -------------------------------------------------------------------

namespace {

// Shared by ReadFile and Stat; the error carries the path as the caller wrote it, before cleaning.
errs::Error pgNotFound(std::string_view path) {
  return errs::New("vfs.not_found", "file does not exist", errs::F("path", path));
}

}  // namespace

// Finds the direct children of a folder in a flat map of whole paths. For "saves", the key
// "saves/a" gives "a", while "saves/old/b" is skipped because its rest still holds a slash. An
// unknown folder gives an empty list, not an error.
platform::Result<std::vector<platform::UserEntry>> MemUser::List(const std::string& dir) {
  const std::string prefix = strs::Clean(dir) + "/";
  std::shared_lock lock(mu_);
  std::vector<platform::UserEntry> out;
  // Keys with a common prefix lie next to each other in the sorted map, so the walk starts at the
  // first and stops at the first key without it. The slash in the prefix keeps "saves2/x" out of
  // "saves".
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix); ++it) {
    std::string_view rest = std::string_view(it->first).substr(prefix.size());
    if (rest.find('/') != std::string_view::npos) continue;
    out.push_back(platform::UserEntry{std::string(rest), int64_t(it->second.size()), {}, false});
  }
  // The map's order is the byte order of whole paths, which is that of the names too.
  return out;
}

// The bytes are copied while the shared lock is held, so a later write cannot change what the
// caller received.
platform::Result<platform::Bytes> MemUser::ReadFile(const std::string& path) {
  std::shared_lock lock(mu_);
  auto it = files_.find(strs::Clean(path));
  if (it == files_.end()) return std::unexpected(pgNotFound(path));
  return it->second;
}

// Removing a path that does not exist succeeds too, as erase then has nothing to do.
platform::Status MemUser::Remove(const std::string& path) {
  std::unique_lock lock(mu_);
  files_.erase(strs::Clean(path));
  return {};
}

platform::Result<platform::UserEntry> MemUser::Stat(const std::string& path) {
  std::shared_lock lock(mu_);
  auto it = files_.find(strs::Clean(path));
  if (it == files_.end()) return std::unexpected(pgNotFound(path));
  return platform::UserEntry{strs::Base(path), int64_t(it->second.size()), {}, false};
}

platform::Status MemUser::WriteFile(const std::string& path, std::span<const uint8_t> data) {
  // Copied before the lock is taken, which keeps the exclusive section down to the map update. An
  // existing file is replaced whole.
  platform::Bytes copy(data.begin(), data.end());
  std::unique_lock lock(mu_);
  files_[strs::Clean(path)] = std::move(copy);
  return {};
}

// Each call creates its own MemUser, so two engines do not see each other's saves.
void UseMemorySaves(engine::Engine& e) {
  auto store = std::make_shared<save::Store>("saves", std::make_shared<MemUser>());
  e.SetService("save.store", engine::ServiceValue(std::move(store)));
}

// ---- the try link ------------------------------------------------------------------------

std::string EncodeTry(std::span<const std::shared_ptr<const script::bytecode::Module>> mods) {
  std::string out;
  // The comma is not a base64 character, so it can separate modules without escaping. No modules
  // give an empty string; the pointers must not be null.
  for (size_t i = 0; i < mods.size(); ++i) {
    if (i > 0) out += ',';
    out += core::base64::Encode(script::bytecode::Encode(*mods[i]));
  }
  return out;
}

errs::Result<CompiledModules> DecodeTry(std::string_view link) {
  CompiledModules out;
  // An empty link is what EncodeTry writes for no modules, so it decodes to an empty list.
  if (link.empty()) return out;
  for (std::string_view part : strs::Split(link, ",")) {
    auto bytes = core::base64::Decode(part);
    // A base64 failure is reported with a fixed text, while a bytecode failure below passes on the
    // decoder's own error. Either way the modules decoded so far are dropped.
    if (!bytes) return std::unexpected(errs::Plain("illegal base64 data in the try link"));
    auto m = script::bytecode::Decode(std::span<const uint8_t>(*bytes));
    if (!m) return std::unexpected(m.error());
    out.push_back(std::make_shared<const script::bytecode::Module>(std::move(*m)));
  }
  return out;
}

// ---- try resources -----------------------------------------------------------------------

namespace {

constexpr size_t kPgMaxPrefabs = 64;
constexpr size_t kPgMaxPrefabBytes = size_t(2) << 20;
// Covers the bundle and the prefab texts together and is tested as each prefab is added. Without a
// bundle, four prefabs of 2 MiB just fit and a fifth is refused.
constexpr size_t kPgMaxTryBytes = size_t(8) << 20;
// Counts bundle assets and prefabs together: an index that already holds 60 entries has room for
// four prefabs.
constexpr size_t kPgMaxEntries = 64;

errs::Error pgBadPrefab() { return errs::Plain("try prefab ID, duplicate or byte budget is invalid"); }

}  // namespace

// Builds the index, the files and the file system completely before it touches the loader, so a
// bad bundle or prefab returns while the old assets are still in place.
errs::Status MountTry(asset::loader::Loader* loader, const PrefabTexts& prefabs,
                      std::span<const std::vector<uint8_t>> bundles) {
  if (loader == nullptr || bundles.size() > 1 || prefabs.size() > kPgMaxPrefabs)
    return std::unexpected(errs::Plain("invalid try resource mount"));
  asset::Index index;
  index.Version = 1;
  auto files = std::make_shared<vfs::memfs::Files>();
  size_t total = 0;
  // A bundle of zero bytes counts as no bundle.
  if (!bundles.empty() && !bundles[0].empty()) {
    auto b = asset::DecodeTryArtifacts(bundles[0]);
    if (!b) return std::unexpected(b.error());
    total = bundles[0].size();
    for (const auto& a : b->Assets) {
      asset::Entry e{.ID = a.ID, .Kind = a.Kind, .Name = a.Name, .Source = a.Name, .Missing = false, .Error = {},
                     .Deps = a.Deps, .Artifacts = {}};
      const std::string hex = a.ID.String();
      for (size_t i = 0; i < a.Artifacts.size(); ++i) {
        const auto& art = a.Artifacts[i];
        const std::string name = hex + "/" + std::to_string(i);
        const auto sum = core::digest::Of(art.Data);
        e.Artifacts.push_back(asset::Artifact{.Kind = art.Kind, .Name = art.Name, .Path = "try://" + name,
                                              .Hash = strs::HexEncode(sum.data(), sum.size()),
                                              .Size = int64_t(art.Data.size())});
        (*files)[name] = vfs::Bytes(art.Data.begin(), art.Data.end());
      }
      index.Put(e);
    }
  }
  for (const auto& [key, text] : prefabs) {
    auto id = core::ids::ParseAssetID(key);
    if (!id) return std::unexpected(id.error());
    // Map keys are unique only as text, so the lookup also refuses a key that parses to an ID
    // already added, whether by the bundle or by an earlier prefab.
    if (id->IsZero() || asset::IsBuiltin(*id) || index.Lookup(*id) != nullptr || text.size() > kPgMaxPrefabBytes)
      return std::unexpected(pgBadPrefab());
    total += text.size();
    if (total > kPgMaxTryBytes || index.Len() >= kPgMaxEntries) return std::unexpected(pgBadPrefab());
    // Built from the parsed ID rather than the key. Having no slash, it cannot meet the name of a
    // bundle artifact.
    const std::string name = id->String() + ".vnprefab";
    (*files)[name] = vfs::Bytes(text.begin(), text.end());
    index.Put(asset::Entry{.ID = *id, .Kind = "prefab", .Name = name, .Source = name, .Missing = false, .Error = {},
                           .Deps = {},
                           .Artifacts = {asset::Artifact{.Kind = "prefab", .Name = {}, .Path = "try://" + name,
                                                         .Hash = {}, .Size = 0}}});
  }
  auto src = std::make_shared<vfs::memfs::Source>(std::move(files));
  auto v = vfs::New({vfs::Mount{.Scheme = "try", .Root = "", .ReadOnly = true, .Source = src}});
  if (!v) return std::unexpected(v.error());
  std::vector<core::ids::AssetID> stale;
  if (const asset::Index* cur = loader->Index())
    cur->Each([&](asset::Entry& e) {
      // Built-in assets stay loaded. The other identifiers are collected first, so that nothing is
      // dropped while Each is still walking the loader's index.
      if (!asset::IsBuiltin(e.ID)) stale.push_back(e.ID);
    });
  for (const auto& id : stale) loader->Drop(id);
  return loader->Mount(&index, std::shared_ptr<vfs::FS>(std::move(*v)));
}

}  // namespace vorn::app::assembly::playground
