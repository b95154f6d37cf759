// Previews: one source imported in memory the way an import run would, writing nothing.
// A guarded preview lets a long importer work without the pipeline's lock and proves
// before and after that the project folder, the source bytes and the record are the ones
// previewed.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/pipeline/source.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
using errs::F;
namespace sd = srcdetail;

namespace previewdetail {

// Cancellation is polled: callers ask between steps, so a step already running finishes first.
// Every caller hands the error on unchanged, which is why a stopped preview reports the same text
// wherever it stopped.
errs::Status stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) return std::unexpected(errs::Plain("context canceled"));
  return {};
}

// Takes the shared lock again when the guarded importer returns, also by an exception.
struct Relock {
  // Refers to the caller's own lock object, so after the scope that object owns the mutex again
  // and releases it as usual. The caller must own the lock on entry, because unlock() on a lock
  // that is not owned throws.
  std::shared_lock<std::shared_mutex>& l;
  explicit Relock(std::shared_lock<std::shared_mutex>& lock) : l(lock) { l.unlock(); }
  // May wait for a writer that came in meanwhile, so whatever was read from the records before the
  // scope has to be compared again after it.
  ~Relock() { l.lock(); }
  Relock(const Relock&) = delete;
  Relock& operator=(const Relock&) = delete;
};

// Hashes in slices of 64 KiB so a stop is noticed within a large source: 150000 bytes go in as
// 65536, 65536 and 18928. Empty input skips the loop and yields Size 0 with the digest of no
// bytes. The digest is kept as raw bytes, not hex.
errs::Result<SourceFingerprint> fingerprintOf(const std::stop_token& stop, std::span<const uint8_t> bytes) {
  core::digest::Sha256 h;
  constexpr size_t kSlice = 65536;
  for (size_t at = 0; at < bytes.size(); at += kSlice) {
    if (auto ok = stopped(stop); !ok) return std::unexpected(ok.error());
    h.Write(bytes.subspan(at, std::min(kSlice, bytes.size() - at)));
  }
  auto sum = h.Sum();
  return SourceFingerprint{.Exists = true, .Size = int64_t(bytes.size()),
                           .SHA256 = std::string(reinterpret_cast<const char*>(sum.data()), sum.size())};
}

}  // namespace previewdetail

namespace pvd = previewdetail;

// A default stop_token never reports a stop, and without metadata preview() looks for a ".meta" in
// the overlay.
Pipeline::PreviewResult Pipeline::Preview(std::string_view path, Bytes source, const Overlay& read) const {
  return preview(std::stop_token{}, path, std::move(source), read, std::nullopt, false);
}

// Metadata given here wins over a ".meta" in the overlay, which preview() asks for only when the
// argument is empty.
Pipeline::PreviewResult Pipeline::PreviewWithMetadata(std::string_view path, Bytes source,
                                                      const std::optional<std::string>& metadata,
                                                      const Overlay& read) const {
  return preview(std::stop_token{}, path, std::move(source), read, metadata, false);
}

Pipeline::PreviewResult Pipeline::PreviewWithMetadataContext(std::stop_token stop, std::string_view path, Bytes source,
                                                             const Overlay& read,
                                                             const std::optional<std::string>& metadata) const {
  return preview(stop, path, std::move(source), read, metadata, false);
}

// Takes no overlay, because the proof is about files on disk. The true flag forces the guarded
// path even where the importer would not choose it for this metadata.
Pipeline::PreviewResult Pipeline::PreviewGuardedWithMetadataContext(std::stop_token stop, std::string_view path,
                                                                    Bytes source,
                                                                    const std::optional<std::string>& metadata) const {
  if (!metadata) return std::unexpected(errs::New("asset.bad_meta", "guarded preview needs a metadata snapshot"));
  return preview(stop, path, std::move(source), nullptr, metadata, true);
}

// Shared by the public entry points: finds the importer, builds its context, settles which
// metadata applies, then imports under the shared lock or hands over to previewGuarded. Metadata
// comes from the argument, else the overlay's ".meta", else the record, else the importer's
// defaults.
Pipeline::PreviewResult Pipeline::preview(const std::stop_token& stop, std::string_view rawPath, Bytes source,
                                          const Overlay& read, std::optional<std::string> metadata,
                                          bool guarded) const {
  if (auto ok = pvd::stopped(stop); !ok) return std::unexpected(ok.error());
  std::shared_lock l(mu_);
  // Asked again because the wait for the lock may have been long.
  if (auto ok = pvd::stopped(stop); !ok) return std::unexpected(ok.error());
  // Cleaning comes before the test, so "assets/../../x.wtx" turns into "../x.wtx" and is refused,
  // while "assets/w/../w/base.wtx" turns into "assets/w/base.wtx" and finds its record.
  const std::string path = core::strs::Clean(rawPath);
  if (path.starts_with("/") || path == ".." || path.starts_with("../"))
    return std::unexpected(errs::New("vfs.bad_path", "preview needs a path inside the project"));
  auto imp = imps_->ForPath(path);
  if (!imp) return std::unexpected(errs::New("asset.bad_importer", "no importer for this source", F("path", path)));

  ImportContext ctx;
  ctx.Path = path;
  ctx.Source = std::move(source);
  ctx.Log = const_cast<core::log::ChannelLogger*>(&log_);
  // These callbacks reach into the pipeline's state, so they suit an import that runs under the
  // lock; previewGuarded does not pass them on.
  ctx.Lookup = [this](std::string_view p) { return lookup(p); };
  ctx.SourcePath = [this](const AssetID& id) { return pathOf(id); };
  // The overlay answers first and the project's file is the fallback. The overlay is captured by
  // copy under the name read, which hides the member function, hence this->read.
  ctx.Read = [this, read](std::string_view p) -> errs::Result<Bytes> {
    if (read)
      if (auto b = read(p)) return Bytes(b->begin(), b->end());
    return this->read(p);
  };

  std::shared_ptr<record> rec;
  if (auto it = byPath_.find(path); it != byPath_.end()) rec = it->second;
  auto meta = std::make_shared<SourceMeta>();
  if (rec) {
    // The settings about to be copied must still be the ones on disk. The same check runs again
    // after the import.
    if (auto ok = checkMetadataSnapshot(*rec); !ok) return std::unexpected(ok.error());
    *meta = *rec->meta;  // settings and frames are values: the copy shares nothing
    ctx.ID = rec->id;
  } else {
    // An unindexed source starts from the importer's defaults with a zero ID, which stays zero
    // unless metadata brings one.
    meta->Importer = imp->ID();
    meta->Settings = imp->Defaults();
  }
  // The importer sees this object by pointer. Later steps assign into it rather than replace it,
  // so the pointer stays valid and shows the final metadata.
  ctx.Meta = meta.get();

  if (!metadata && read)
    if (auto m = read(path + ".meta")) metadata = std::move(*m);
  if (metadata) {
    // The importer judges the raw text before it is parsed here. Either its own wish or the
    // caller's flag is enough for the guarded path.
    if (imp->Offered().GuardedMetadataPreview) {
      auto wants = imp->GuardedMetadataCandidate(path, *metadata);
      if (!wants) return std::unexpected(wants.error());
      if (auto ok = pvd::stopped(stop); !ok) return std::unexpected(ok.error());
      if (*wants || guarded) return previewGuarded(l, stop, *imp, ctx, rec, *metadata);
    } else if (guarded) {
      return std::unexpected(
          errs::New("asset.bad_importer", "importer does not support guarded metadata preview", F("path", path)));
    }
    auto parsed = ParseSourceMeta(*metadata, path + ".meta");
    if (!parsed) return std::unexpected(parsed.error());
    // An empty importer name is accepted and filled in below; a different one fails.
    if (!parsed->Importer.empty() && parsed->Importer != imp->ID())
      return std::unexpected(errs::New("asset.bad_meta", "preview metadata importer does not match source"));
    // For an indexed source the ID is already set and must match. For an unindexed one it is still
    // zero, and the ID in the metadata is adopted.
    if (!ctx.ID.IsZero() && parsed->ID != ctx.ID)
      return std::unexpected(errs::New("asset.bad_meta", "preview metadata cannot change the source AssetID"));
    parsed->Importer = imp->ID();
    // Held by name so the object lives as long as the loop over its values. Defaults fill missing
    // keys and leave the candidate's own values alone.
    const ImportSettings defaults = imp->Defaults();
    for (const auto& [k, v] : defaults.Values())
      if (!parsed->Settings.Has(k)) parsed->Settings.Set(k, v);
    ctx.ID = parsed->ID;
    *meta = std::move(*parsed);
  }
  // Runs after the candidate metadata is in place, so the importer resolves what will be imported.
  // A null answer keeps the settings, and the clone keeps them independent of the importer's
  // object.
  if (imp->Offered().ResolveMetadata) {
    auto settings = imp->ResolveMetadata(ctx);
    if (!settings) return std::unexpected(settings.error());
    if (*settings) meta->Settings = (*settings)->Clone();
  }
  auto res = imp->Import(ctx);
  if (!res) return std::unexpected(res.error());
  if (auto ok = pvd::stopped(stop); !ok) return std::unexpected(ok.error());
  // A result made from metadata that has since changed on disk is dropped. An unindexed source has
  // no record to compare with.
  if (rec)
    if (auto ok = checkMetadataSnapshot(*rec); !ok) return std::unexpected(ok.error());
  return std::move(*res);
}

// Compares the open handle, the folder the path names now and the device and inode remembered by
// the pipeline; all have to agree. A folder renamed away and replaced by a copy keeps its handle
// but gets a new inode behind the path, so it fails.
errs::Status Pipeline::guardedRoot(const sd::Root& r, std::string_view changedMsg) const {
  struct ::stat opened {};
  if (::fstat(r.Fd(), &opened) != 0) return std::unexpected(errs::Plain(std::string(changedMsg)));
  struct ::stat named {};
  if (::stat(root_.c_str(), &named) != 0 || !S_ISDIR(named.st_mode) || !S_ISDIR(opened.st_mode) ||
      uint64_t(opened.st_dev) != rootDev_ || uint64_t(opened.st_ino) != rootIno_ || !sd::SameFile(opened, named))
    return std::unexpected(errs::Plain(std::string(changedMsg)));
  return {};
}

// Proves root, source and record, runs the importer with the lock released, then proves them again
// before handing out the result. The caller must hold l, and holds it again on return.
Pipeline::PreviewResult Pipeline::previewGuarded(std::shared_lock<std::shared_mutex>& l, const std::stop_token& stop,
                                                 Importer& previewer, const ImportContext& ctx,
                                                 const std::shared_ptr<record>& rec,
                                                 const std::string& metadata) const {
  const std::string& path = ctx.Path;
  if (!rec || ctx.ID.IsZero() || !unlock_ || int64_t(ctx.Source.size()) > sd::kGuardLimit)
    return std::unexpected(
        errs::New("asset.bad_meta", "guarded metadata preview needs an indexed bounded source", F("path", path)));
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return std::unexpected(ok.error());
  auto root = sd::Root::Open(root_);
  if (!root) return std::unexpected(root.error());
  struct ::stat opened {};
  if (::fstat(root->Fd(), &opened) != 0)
    return std::unexpected(errs::Plain("cannot identify guarded preview project root: " + std::string(std::strerror(errno))));
  if (uint64_t(opened.st_dev) != rootDev_ || uint64_t(opened.st_ino) != rootIno_)
    return std::unexpected(errs::Plain("project root changed since the pipeline was opened: " + root_));
  // The handle stays on the folder opened above even if that is renamed, so the path has to be
  // looked up anew to notice a swap.
  auto rootTest = [&]() -> errs::Status {
    struct ::stat named {};
    if (::stat(root_.c_str(), &named) != 0)
      return std::unexpected(errs::Plain("cannot verify guarded preview project root: " + root_ + ": " +
                                         std::strerror(errno)));
    if (!S_ISDIR(opened.st_mode) || !S_ISDIR(named.st_mode) || !sd::SameFile(opened, named))
      return std::unexpected(errs::Plain("project root changed during guarded preview: " + root_));
    return {};
  };
  if (auto ok = rootTest(); !ok) return std::unexpected(ok.error());
  // Taken from the bytes in memory, so the first sourceTest also proves that the caller's bytes
  // are those on disk, before the importer runs.
  auto expected = pvd::fingerprintOf(stop, ctx.Source);
  if (!expected) return std::unexpected(expected.error());
  // Reads through the opened folder with the previewed size as the limit. A file that grew
  // therefore fails with the read error, and one rewritten at the same size fails by its digest.
  auto sourceTest = [&]() -> errs::Status {
    auto fp = sd::FingerprintOf(*root, path, int64_t(ctx.Source.size()));
    if (!fp)
      return std::unexpected(
          errs::Plain("cannot verify source for guarded preview " + path + ": " + fp.error().Text(), fp.error()));
    if (fp->Exists != expected->Exists || fp->Size != expected->Size || fp->SHA256 != expected->SHA256)
      return std::unexpected(errs::Plain("source changed before or during guarded preview: " + path));
    return {};
  };
  if (auto ok = sourceTest(); !ok) return std::unexpected(ok.error());

  // Leaves out Meta, Lookup, SourcePath and Read, since the importer runs without the lock; it
  // gets the metadata as text instead.
  ImportContext reduced;
  reduced.ID = ctx.ID;
  reduced.Path = ctx.Path;
  reduced.Source = ctx.Source;
  reduced.Log = ctx.Log;
  // Values to compare after the unlocked stretch, copied because a writer may change the record in
  // place. The pointer is compared and never followed.
  const SourceMeta* snapshot = rec->meta.get();
  const std::string key = rec->key, metaHash = rec->metaHash;
  const bool metaPresent = rec->metaPresent, metaTracked = rec->metaTracked;

  // Declared outside the block so the result survives it, while the lock is already back before
  // the checks below read the records.
  errs::Result<std::shared_ptr<pipeline::Result>> res = std::shared_ptr<pipeline::Result>();
  {
    pvd::Relock unlocked(l);
    res = previewer.PreviewGuardedMetadata(stop, reduced, metadata);
  }
  if (!res) return std::unexpected(res.error());
  if (auto ok = pvd::stopped(stop); !ok) return std::unexpected(ok.error());
  if (!*res) return std::unexpected(errs::New("asset.import_failed", "guarded preview returned no result", F("path", path)));
  // The ID and the path must both still lead to the same record object, with the same metadata and
  // hashes. A move or a settings change made meanwhile ends here.
  auto byId = byID_.find(ctx.ID);
  auto byP = byPath_.find(path);
  if (!unlock_ || byId == byID_.end() || byId->second != rec || byP == byPath_.end() || byP->second != rec ||
      rec->meta.get() != snapshot || rec->key != key || rec->metaHash != metaHash || rec->metaPresent != metaPresent ||
      rec->metaTracked != metaTracked)
    return std::unexpected(errs::New("asset.source_unstable", "asset changed during guarded preview", F("path", path)));
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return std::unexpected(ok.error());
  if (auto ok = sourceTest(); !ok) return std::unexpected(ok.error());
  if (auto ok = checkMetadataSnapshot(*rec); !ok) return std::unexpected(ok.error());
  // The source test above reads through the handle and cannot notice a swapped folder, so the path
  // is compared as well.
  if (auto ok = rootTest(); !ok) return std::unexpected(ok.error());
  if (auto ok = pvd::stopped(stop); !ok) return std::unexpected(ok.error());
  return std::move(*res);
}

// An absent source is passed on with size -1 and no comparison, which verifyGuarded refuses.
// Otherwise the expected size also limits how much is read.
errs::Status Pipeline::VerifyGuardedPreviewSource(std::stop_token stop, const AssetID& id, std::string_view path,
                                                  const SourceFingerprint& expected) const {
  if (!expected.Exists) return verifyGuarded(stop, id, path, -1, nullptr);
  return verifyGuarded(stop, id, path, expected.Size, [&](const sd::Root& root) -> errs::Result<bool> {
    auto fp = sd::FingerprintOf(root, path, expected.Size);
    if (!fp) return std::unexpected(fp.error());
    return fp->Exists == expected.Exists && fp->Size == expected.Size && fp->SHA256 == expected.SHA256;
  });
}

errs::Status Pipeline::VerifyGuardedPreviewBytes(std::stop_token stop, const AssetID& id, std::string_view path,
                                                 std::span<const uint8_t> expected) const {
  return verifyGuarded(stop, id, path, int64_t(expected.size()),
                       [&](const sd::Root& root) { return sd::SameContent(root, path, expected); });
}

// Common frame of both proofs: same does the comparison, and the disk checks run before and after
// it. The lock is held throughout, so the record is looked up once.
errs::Status Pipeline::verifyGuarded(std::stop_token stop, const AssetID& id, std::string_view path, int64_t size,
                                     const std::function<errs::Result<bool>(const sd::Root&)>& same) const {
  // Size 0 is allowed, and so is a size of exactly the limit.
  if (id.IsZero() || !same || size < 0 || size > sd::kGuardLimit)
    return std::unexpected(errs::Plain("guarded preview needs a bounded indexed source fingerprint"));
  if (auto ok = pvd::stopped(stop); !ok) return ok;
  std::shared_lock l(mu_);
  if (!unlock_) return std::unexpected(errs::Plain("guarded preview pipeline is closed"));
  auto byId = byID_.find(id);
  auto byP = byPath_.find(path);
  // Both indexes must meet in one record that carries this path. After a move the old path fails
  // here although the ID is still known.
  if (byId == byID_.end() || byId->second->path != path || byP == byPath_.end() || byP->second != byId->second)
    return std::unexpected(errs::Plain("guarded preview source identity changed"));
  const record& r = *byId->second;
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return ok;
  auto root = sd::Root::Open(root_);
  if (!root) return std::unexpected(root.error());
  constexpr std::string_view kRootChanged = "guarded preview project root changed";
  if (auto ok = guardedRoot(*root, kRootChanged); !ok) return ok;
  if (auto ok = checkMetadataSnapshot(r); !ok) return ok;
  auto equal = same(*root);
  if (!equal) return std::unexpected(equal.error());
  if (!*equal) return std::unexpected(errs::Plain("guarded preview source changed"));
  // The comparison takes time during which other programs can write to the folder, so the earlier
  // answers are asked for again.
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return ok;
  if (auto ok = checkMetadataSnapshot(r); !ok) return ok;
  if (auto ok = guardedRoot(*root, kRootChanged); !ok) return ok;
  return pvd::stopped(stop);
}

}  // namespace vorn::asset::pipeline
