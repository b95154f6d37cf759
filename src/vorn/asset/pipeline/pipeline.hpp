// The asset database of one open project: every source under the four source roots that
// an importer claims, its asset id kept in a .meta file beside it, the importers' output
// written into the project's artifact cache, and the asset index the runtime loader
// reads. One process at a time owns a project's index (the index lock); any other
// pipeline on the same project runs shared and writes nothing.
//
// Every public operation runs under the pipeline's read/write lock: queries take it
// shared, scans, imports and change batches exclusively. Importers run inside the write
// lock and use the callbacks of their ImportContext, never the locked methods.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/asset/pipeline/importer.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/errs/partial.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/log/log.hpp"

namespace vorn::vfs {
class FS;
}
namespace vorn::project {
struct Project;
}

namespace vorn::asset::pipeline {

namespace pipedetail {
class Hasher;
}
namespace srcdetail {
class Journal;
class Root;
}  // namespace srcdetail

// The outcome of an import run or change batch.
struct Batch {
  std::vector<Entry> Imported;
  std::map<AssetID, core::errs::Error> Failed;
  std::vector<AssetID> Removed;
  // Sources that were still changing: neither imported nor failed.
  std::vector<AssetID> Retry;

  // Retry does not count.
  bool Empty() const { return Imported.empty() && Failed.empty() && Removed.empty(); }
};

// One change a watcher saw: a file that appeared or changed, or one that went away.
enum ChangeKind : uint8_t { ChangeModified = 0, ChangeRemoved = 1 };
struct Change {
  std::string Path;  // relative to the watched folder, "/"-separated
  ChangeKind Kind = ChangeModified;
};

using StopFunc = std::function<void()>;
using ChangeFunc = std::function<void(std::vector<Change>)>;

class Watcher {
 public:
  virtual ~Watcher() = default;
  // Starts watching root (skipping folders named in skip or beginning with "."); onChange
  // gets every non-empty list of changes on the watcher's own thread. The returned stop
  // function may be called more than once.
  virtual core::errs::Result<StopFunc> Start(const std::string& root, std::vector<std::string> skip,
                                             double intervalSeconds, ChangeFunc onChange) = 0;
};

// Polls the folder tree, comparing sizes and modification times.
class PollWatcher final : public Watcher {
 public:
  core::errs::Result<StopFunc> Start(const std::string& root, std::vector<std::string> skip, double intervalSeconds,
                                     ChangeFunc onChange) override;
};

// A problem of the metadata beside the sources.
enum MetaIssueKind : uint8_t { MetaMissing = 0, MetaOrphan = 1, MetaDuplicate = 2, MetaUnmatched = 3 };
struct MetaIssue {
  MetaIssueKind Kind = MetaMissing;
  std::string Path;
  std::string Other;  // the other source of a duplicated id
  AssetID ID{};

  std::string Code() const;     // "META001" … "META004"
  std::string Message() const;  // the sentence the project check prints
  std::string Action() const;   // what a repair does
  friend bool operator==(const MetaIssue&, const MetaIssue&) = default;
};

// Whether a scan may write missing .meta files.
enum class MetaMode : uint8_t { Write = 0, Audit = 1 };

// The summary of one asset in listings.
struct AssetInfo {
  AssetID ID{};
  std::string Path, Name, Kind, Importer, Error;
  // Error is one its importer shows where it belongs (a script package's diagnostics at
  // their lines): views of the asset need not repeat it.
  bool Reported = false;
};

struct Options {
  // Another process is expected to hold the index: the read-only notice is logged at
  // debug level instead of as a warning.
  bool ExpectShared = false;
  // The release function of an index lock the caller already took (AcquireIndexLock);
  // the pipeline owns the index with it and releases it at Close.
  std::function<void()> Held;
};

// A deleted asset's former path, kind and time.
struct Grave {
  AssetID ID{};
  std::string Path, Kind;
  int64_t When = ZeroTime;  // seconds since 1970

  // The zero time, 0001-01-01T00:00:00Z: a grave loaded without a time.
  static constexpr int64_t ZeroTime = -62135596800;
};

// Existence, size and SHA-256 of a source: identifies a large source without holding it.
struct SourceFingerprint {
  bool Exists = false;
  int64_t Size = 0;
  std::string SHA256 = std::string(32, '\0');  // raw bytes
  friend bool operator==(const SourceFingerprint&, const SourceFingerprint&) = default;
};

// One file of a source transaction. Absent content (nullopt) means no file; an empty
// string is a file of zero bytes.
struct SourceEdit {
  std::string Path;  // project-relative slash path of a source or of its ".meta"
  std::optional<std::string> Before{}, After{};
  // Only compared, never written; Before and After must be equal.
  bool ReadOnlyGuard = false;
  // Identifies a read-only guard instead of its bytes (Before and After absent).
  std::optional<SourceFingerprint> Fingerprint{};
  // Published but not imported: no importer may claim it and it is no .meta.
  bool Auxiliary = false;
};

// A transaction left behind by a killed or conflicted process.
struct SourceRecovery {
  std::string ID;
  // "prepared" (unfinished), "committed" or "restored" (only cleanup left), or
  // "unprepared" (killed before its journal was complete: no file was written).
  std::string State;
  std::vector<std::string> Paths;
};

class Pipeline {
 public:
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Replaces the file watcher Watch uses; null is ignored.
  void SetWatcher(std::shared_ptr<pipeline::Watcher> w);
  // The live index and the artifact file system; read them only where no import runs.
  const asset::Index* Index() const { return index_.get(); }
  std::shared_ptr<vfs::FS> Artifacts() const { return artifacts_; }
  // A copy of the index handed to fn under the read lock.
  void ReadSnapshot(const std::function<void(const asset::Index&, vfs::FS&)>& fn) const;
  uint64_t Revision() const;
  std::pair<AssetID, bool> Lookup(std::string_view path) const;
  std::pair<std::string, bool> PathOf(const AssetID& id) const;
  // The assets whose last import read id.
  std::vector<AssetID> Dependents(const AssetID& id) const;
  // One summary per asset, sorted by path.
  std::vector<AssetInfo> Assets() const;
  // The graves of ids that no current source has, oldest first.
  std::vector<pipeline::Grave> Graveyard() const;
  // The latest grave of an id that no current source has.
  std::optional<pipeline::Grave> Grave(const AssetID& id) const;

  // Saves the index and releases the index lock.
  void Close();
  // Whether another process holds the index (fixed at Open).
  bool Shared() const { return shared_; }
  void SetMetaMode(pipeline::MetaMode m);
  pipeline::MetaMode MetaMode() const;
  // The issues of the last scan and their revision.
  std::pair<std::vector<MetaIssue>, uint64_t> MetaIssues() const;
  // Carries out the issues' actions; the number fixed and every failure joined.
  core::errs::WithPartial<int64_t> Repair(const std::vector<MetaIssue>& issues);

  // Brings the records in line with the sources: ids of new records, ids dropped.
  struct ScanResult {
    std::vector<AssetID> Added, Removed;
  };
  core::errs::Result<ScanResult> Scan();
  // Imports every asset whose cache key changed.
  core::errs::Result<Batch> ImportAll();
  // Imports the given assets (ids without a record are skipped); a batch may come back
  // together with an error.
  core::errs::WithPartial<std::optional<Batch>> Import(const std::vector<AssetID>& ids);
  // Forgets the cache keys of the assets and imports them again.
  core::errs::WithPartial<std::optional<Batch>> Reimport(const std::vector<AssetID>& ids);
  // Reimports one asset and, when that went cleanly, lets the import run reconsider its
  // direct dependents.
  core::errs::WithPartial<std::optional<Batch>> ReimportWithDependents(const AssetID& id);
  // Copies files from outside the project into a folder below a source root (JPEG and GIF
  // pictures become PNG files when an importer takes PNG), scans and imports them; the
  // ids of the new sources in the order met. Folders and files no importer takes are
  // passed over; none left is an error.
  std::tuple<std::vector<AssetID>, std::optional<Batch>, core::errs::Error> ImportExternal(
      const std::vector<std::string>& files, std::string_view dst);

  // Writes the files of edits as one journalled transaction and imports what changed:
  // either every file ends with its new content and imports cleanly, or every file is put
  // back; a file someone else changed meanwhile is never overwritten (the project then
  // stays pending for source recovery). undo applies the edits backwards. On success the
  // .meta edits of the caller's list get the metadata found on disk after the import.
  core::errs::WithPartial<std::optional<Batch>> ApplySources(std::vector<SourceEdit>& edits, bool undo);
  // Replaces the frames a sheet is sliced into and writes the .meta file; the source is
  // imported again by the next import run.
  core::errs::Status SetSubs(const AssetID& id, const std::vector<SourceFrame>& frames);
  // Replaces the import settings and writes the .meta file.
  core::errs::Status SetSettings(const AssetID& id, const ImportSettings& settings);
  // Takes the .meta file from disk again and imports the source, its dependents and the
  // sources whose importers salt their keys.
  core::errs::WithPartial<std::optional<Batch>> ReloadMetadata(const AssetID& id);
  // Adopts .meta bytes the caller has just written as the source's snapshot.
  core::errs::Status RefreshMetadataSnapshot(const AssetID& id, const std::optional<std::string>& snapshot);
  // Nothing when the cached artifacts of the asset (a source, a sub-asset or an atlas page)
  // belong to its source as it is on disk now; otherwise what is stale.
  core::errs::Status VerifyCurrent(const AssetID& id) const;
  // Unsaved working files by project path, standing in for the files on disk.
  using Overlay = std::function<std::optional<std::string>(std::string_view path)>;
  // The facts of a texture source or one of its frames, from the image's PNG header and
  // the .meta document, without importing; none when the id names no texture or a file
  // cannot be read. The overlay, when given, stands in for files and describes frames
  // that exist only in unsaved metadata.
  std::optional<asset::TextureSourceInfo> TextureSourceInfo(const AssetID& id, const Overlay& overlay) const;
  // ---- previews: one source imported in memory; nothing is written ----
  // A stop token that is never stopped stands for "no cancellation".
  using PreviewResult = core::errs::Result<std::shared_ptr<pipeline::Result>>;
  // Imports source bytes the caller holds as the source at path would import, with the
  // indexed source's metadata (or the importer's defaults); read supplies unsaved files.
  PreviewResult Preview(std::string_view path, Bytes source, const Overlay& read) const;
  // The same with candidate .meta bytes; they may not change the importer or the id.
  PreviewResult PreviewWithMetadata(std::string_view path, Bytes source, const std::optional<std::string>& metadata,
                                    const Overlay& read) const;
  PreviewResult PreviewWithMetadataContext(std::stop_token stop, std::string_view path, Bytes source,
                                           const Overlay& read, const std::optional<std::string>& metadata) const;
  // Runs the importer's guarded previewer outside the lock; the source file must hold
  // exactly the given bytes before and after, and the record must not change meanwhile.
  PreviewResult PreviewGuardedWithMetadataContext(std::stop_token stop, std::string_view path, Bytes source,
                                                  const std::optional<std::string>& metadata) const;
  // Proves again, for a guarded preview result kept for later, that the source, its
  // metadata snapshot and the project folder are those the fingerprint was taken from.
  core::errs::Status VerifyGuardedPreviewSource(std::stop_token stop, const AssetID& id, std::string_view path,
                                                const SourceFingerprint& expected) const;
  // The same proof for a result made from bytes still in memory: the source file must hold
  // exactly those bytes (compared as read, so the file is read once and hashed never).
  core::errs::Status VerifyGuardedPreviewBytes(std::stop_token stop, const AssetID& id, std::string_view path,
                                               std::span<const uint8_t> expected) const;
  // What the project would import if a source's .meta held candidate bytes: the batch of
  // every source the change reaches and the artifacts it wrote, held in memory over the
  // real artifact store (read-only once returned). Only working-source importers take part.
  struct Candidate {
    pipeline::Batch Batch;
    std::shared_ptr<vfs::FS> Files;
  };
  core::errs::Result<Candidate> PreviewMetadata(const AssetID& id, std::string_view candidate,
                                                const Overlay& overlay) const;
  // A private copy of a source's metadata snapshot; none for unknown ids and sub-assets.
  std::optional<SourceMeta> MetaOf(const AssetID& id) const;
  // Existence, size and SHA-256 of a project source (at most limit bytes, up to 256 MiB),
  // taken so that a file changed or replaced while it is read is reported, never hashed.
  core::errs::Result<SourceFingerprint> FingerprintSource(std::string_view path, int64_t limit) const;
  // The pending guard, for callers outside the pipeline.
  core::errs::Status CheckSourceRecovery() const;
  // Runs fn under the write lock, only when no source transaction is pending.
  core::errs::Status GuardSourceWrite(const std::function<core::errs::Status()>& fn);
  // The asset's index entry; its first artifact of the entry's own kind.
  std::optional<asset::Entry> Entry(const AssetID& id) const;
  std::optional<asset::Artifact> PrimaryArtifact(const AssetID& id) const;
  // "assets", "scenes", "scripts", "prefabs".
  std::vector<std::string> RootDirs() const;
  std::string Abs(std::string_view rel) const;
  // Every folder under the source roots (hidden ones skipped), sorted.
  std::vector<std::string> Dirs() const;
  // p, or "p 2", "p 3" ... : the first name nothing uses.
  std::string UniqueDir(std::string_view p) const;
  core::errs::Status Mkdir(std::string_view p);
  core::errs::Status RemoveDir(std::string_view p);
  // Moves a folder with everything in it; the assets keep their ids and import keys.
  core::errs::Status MoveDir(std::string_view from, std::string_view to);
  // Copies an asset beside itself under a new id ("hero copy.png") and imports the copy.
  std::tuple<AssetID, std::optional<Batch>, core::errs::Error> Duplicate(const AssetID& id);
  // Moves a source with its .meta: the asset keeps its id and its import key.
  core::errs::Status Move(const AssetID& id, std::string_view to);
  // Deletes a source with its .meta; the asset goes to the graveyard.
  core::errs::WithPartial<std::optional<Batch>> Delete(const AssetID& id);
  // The bytes of a project source read through the confined root; none when missing.
  core::errs::Result<std::optional<std::string>> SourceBytes(std::string_view path) const;
  // The metadata a new source at the path would get on its own: the importer that claims
  // its extension, that importer's version and default settings; "no importer for %s".
  core::errs::Result<SourceMeta> NewSourceMeta(std::string_view path) const;
  // Called at each step of a source transaction (tests stop the process there).
  void SetSourceCheckpoint(std::function<void(std::string_view step, std::string_view path)> fn);

  // Watches the project; each settled set of changes is imported and handed to onBatch
  // on the watcher's timer thread, outside every pipeline lock. A debounce of zero or
  // less is 150 ms. Returns the stop function.
  core::errs::Result<StopFunc> Watch(double debounceSeconds, std::function<void(Batch)> onBatch);
  // Applies one list of changes as a batch under the write lock.
  core::errs::WithPartial<std::optional<Batch>> ApplyChanges(const std::vector<Change>& changes);

  // Opening.
  friend core::errs::Result<std::shared_ptr<Pipeline>> Open(const project::Project* p,
                                                            std::shared_ptr<ImporterRegistry> reg,
                                                            std::shared_ptr<core::log::Logger> log,
                                                            const Options& opt);
  friend core::errs::Result<std::vector<MetaIssue>> Audit(const project::Project& p,
                                                          std::shared_ptr<ImporterRegistry> reg,
                                                          pipeline::MetaMode mode);

  // One source asset. Internal, public for the files of this package.
  struct subRef {
    AssetID id{};
    std::string name;
  };
  struct record {
    std::vector<subRef> subs;
    AssetID id{};
    std::string path;
    std::shared_ptr<SourceMeta> meta;
    std::string metaHash;  // raw 32 bytes
    bool metaPresent = false;
    bool metaTracked = false;
    std::shared_ptr<pipeline::Importer> importer;
    std::string key;
    std::string group;
    std::vector<AssetID> deps;
    std::string err;
    // The error the last finish of its group gave it; it stands while the group is not
    // finished again, whatever the member's own import does.
    std::string groupErr;
    bool groupReported = false;  // groupErr is an error its importer reports itself
    bool derived = false;
    std::string dup;
  };
  struct watchState;
  struct txState;
  // A record's import key as the last process left it.
  struct savedKey {
    std::string key;
    std::string group;
    std::vector<AssetID> deps;
  };

 private:
  Pipeline(std::string root, std::shared_ptr<ImporterRegistry> reg, std::shared_ptr<core::log::Logger> log);

  // Unlocked parts, run under the caller's lock.
  std::pair<AssetID, bool> lookup(std::string_view path) const;
  std::pair<std::string, bool> pathOf(const AssetID& id) const;
  core::errs::Result<Bytes> read(std::string_view path) const;
  core::errs::Status saveIndex();
  // The import keys between processes.
  void loadKeys();
  core::errs::Status saveKeys();
  bool restoreKey(record& r, savedKey k, std::span<const asset::Entry* const> subs);
  // Whether the artifact's file is in the cache with its recorded size.
  bool artifactOnDisk(const asset::Artifact& a) const;
  // Whether the artifact is the one the previous entry recorded and its file is there:
  // it need not be written again.
  bool unchangedArtifact(const asset::Entry* prev, const asset::Artifact& a) const;
  void restoreKeys();
  void sortMembers(std::vector<AssetID>& members) const;
  std::vector<AssetID> dependents(const AssetID& id) const;
  core::errs::Result<ScanResult> scan();
  core::errs::Status requireNoPendingSourceRecovery() const;
  void walkRoot(const std::string& root, struct scanWalk& w);
  void visitFile(const std::string& abs, struct scanWalk& w);
  void settle(record& fresh, record& holder, std::vector<AssetID>& added);
  void setSubRefs(record& r);
  void audit();
  void bury(const AssetID& id, const std::string& path);
  void loadGraves();
  core::errs::Status saveGraves();
  // Saves the graveyard when it changed, logging a failure.
  void saveGravesLogged();
  core::errs::WithPartial<std::optional<Batch>> importIDs(const std::vector<AssetID>& ids);
  void addToGroup(const std::string& g, const AssetID& id, std::shared_ptr<Result> res);
  void dropFromGroup(const std::string& g, const AssetID& id);
  std::string groupCacheKey(const std::string& g, const std::vector<AssetID>& members) const;
  struct finalized {
    std::vector<asset::Entry> entries;
    std::map<AssetID, core::errs::Error> failed;
    bool ran = false;  // the group importer finished the group (its key had changed)
  };
  core::errs::Result<finalized> finalizeGroup(const std::string& g);
  struct imported {
    std::shared_ptr<pipeline::Result> result;  // null: skipped, key unchanged
    std::string key;
  };
  core::errs::Result<imported> importOne(record& r);
  std::string cacheKey(const record& r, const Bytes& src, const std::vector<AssetID>& deps, const Bytes& salt) const;
  // The key from a hasher that has been given the source.
  std::string keyAfterSource(pipedetail::Hasher& h, const record& r, const std::vector<AssetID>& deps,
                             const Bytes& salt) const;
  // The key of the source as it is now, hashed as it is read, or none when it could not be
  // read whole and unchanged; only for importers that read nothing of it for the key.
  std::optional<std::string> streamedKey(const record& r) const;
  core::errs::Result<asset::Entry> writeEntry(const AssetID& id, const ArtifactKind& kind, const std::string& name,
                                       const std::string& source, const std::vector<AssetID>& deps,
                                       const std::vector<Produced>& produced);
  void putSubs(record& r, const std::vector<SubResult>& subs, Batch& b);
  core::errs::Status checkMetadataSnapshot(const record& r) const;
  core::errs::Status resolveMetadata(record& r, ImportContext& ctx);
  core::errs::Status reloadMetadata(record& r);
  core::errs::Status reloadMetadataData(record& r, const std::string& data, const std::function<core::errs::Status()>& check);
  core::errs::Status validFrames(const record& r, const std::vector<SourceFrame>& frames) const;
  core::errs::Status writeMetaEdit(const AssetID& id, const char* sharedMsg,
                                   const std::function<core::errs::Status(const record&, SourceMeta&)>& change);
  core::errs::WithPartial<std::optional<Batch>> applyChangesLocked(const std::vector<Change>& changes);
  std::string abs(std::string_view rel) const;
  core::errs::Status requireOpen() const;
  core::errs::Status verifyCurrent(const record& r) const;
  core::errs::WithPartial<std::optional<Batch>> reimport(const std::vector<AssetID>& ids);
  core::errs::Status commonStart() const;
  void relocate(record& r, const std::string& p);
  // The first of p, "stem 2.ext", "stem 3.ext", ... that no record and no file holds.
  std::string unique(const std::string& p, const srcdetail::Root& r) const;
  int64_t editLimit(std::string_view path) const;
  core::errs::Result<std::optional<std::string>> sourceBytes(const srcdetail::Root& r, std::string_view path) const;
  core::errs::Result<bool> contentMatches(txState& tx, const SourceEdit& e, const std::optional<std::string>& want) const;
  core::errs::Status checkGuard(txState& tx) const;
  core::errs::WithPartial<std::optional<Batch>> txImport(txState& tx, const std::map<std::string, ChangeKind>& changes);
  core::errs::Error rollback(txState& tx, core::errs::Error cause, bool conflict);
  core::errs::WithPartial<std::optional<Batch>> applySources(std::vector<SourceEdit>& edits, bool undo);
  // Writes a .meta file while a source transaction may be open: admitted to its journal first.
  core::errs::Status writeMetaInTransaction(const std::string& metaRel, const std::string& text);
  std::string rel(const std::string& abs) const;
  PreviewResult preview(const std::stop_token& stop, std::string_view path, Bytes source, const Overlay& read,
                        std::optional<std::string> metadata, bool guarded) const;
  PreviewResult previewGuarded(std::shared_lock<std::shared_mutex>& lock, const std::stop_token& stop,
                               Importer& previewer, const ImportContext& ctx,
                               const std::shared_ptr<record>& rec, const std::string& metadata) const;
  // The project folder opened now is the one opened at Open and still the one at its path.
  core::errs::Status guardedRoot(const srcdetail::Root& r, std::string_view changedMsg) const;
  // The checks of VerifyGuardedPreviewSource around the source test, which answers whether
  // the file is still the one the result came from.
  core::errs::Status verifyGuarded(std::stop_token stop, const AssetID& id, std::string_view path, int64_t size,
                                   const std::function<core::errs::Result<bool>(const srcdetail::Root&)>& same) const;
  struct candidateRun;

  std::string root_;
  uint64_t rootDev_ = 0, rootIno_ = 0;  // the root folder's identity at Open
  std::string cacheDir_;
  std::shared_ptr<ImporterRegistry> imps_;
  core::log::ChannelLogger log_;
  std::shared_ptr<pipeline::Watcher> watcher_;
  // Stop functions of the watches still running: Close and the destructor end them first,
  // since their threads point at this pipeline.
  std::mutex watchMu_;
  std::vector<StopFunc> watches_;
  void stopWatches();
  std::unique_ptr<asset::Index> index_;
  std::shared_ptr<vfs::FS> artifacts_;
  std::map<AssetID, std::shared_ptr<record>> byID_;
  std::map<std::string, std::shared_ptr<record>, std::less<>> byPath_;
  std::map<AssetID, std::shared_ptr<record>> subs_;
  std::map<std::string, std::vector<AssetID>> groups_;
  std::map<std::string, std::map<AssetID, std::shared_ptr<Result>>> groupResults_;
  std::map<std::string, std::string> groupKey_;
  // Read at open; each scan takes those of the records it knows, and the rest (assets of
  // importers this pipeline lacks) are written back unchanged.
  std::map<AssetID, savedKey> savedKeys_;
  std::map<std::string, AssetID> pages_;
  std::set<std::string> stale_;
  std::vector<std::string> roots_;
  pipeline::MetaMode mode_ = pipeline::MetaMode::Write;
  bool shared_ = false;
  std::function<void()> unlock_;
  std::set<std::string, std::less<>> files_;
  std::set<std::string, std::less<>> metas_;
  std::vector<MetaIssue> issues_;
  uint64_t issueRev_ = 0;
  mutable std::shared_mutex mu_;
  std::mutex pmu_;
  uint64_t rev_ = 0;
  std::vector<pipeline::Grave> graves_;
  bool gravesDirty_ = false;
  bool closed_ = false;
  // The open source transaction: set only while ApplySources runs.
  std::unique_ptr<srcdetail::Journal> journal_;
  const srcdetail::Root* journalRoot_ = nullptr;
  std::map<std::string, std::optional<std::string>, std::less<>> txMetas_;
  std::map<std::string, bool, std::less<>> txReadOnlyMetas_;
  std::function<void(std::string_view, std::string_view)> checkpoint_;
};

// Opens a project's asset database: creates the artifact cache, takes the index lock (or
// opens shared and read-only when another process holds it) and reads the asset index
// (an unreadable one is rebuilt, with a warning). A null logger discards everything.
core::errs::Result<std::shared_ptr<Pipeline>> Open(const project::Project* p, std::shared_ptr<ImporterRegistry> reg,
                                                   std::shared_ptr<core::log::Logger> log, const Options& opt = {});

// The interrupted source transaction of a project, or none; takes no lock, writes nothing.
core::errs::Result<std::optional<SourceRecovery>> SourceRecoveryStatus(const project::Project* p);
// Puts every file of an interrupted transaction back (or only cleans up a finished one),
// holding the project's index lock; refuses when any file changed outside it.
core::errs::Status RestoreSourceRecovery(const project::Project* p,
                                         std::function<void(std::string_view, std::string_view)> checkpoint = {});

// Checks a project's metadata with a private pipeline that takes no index lock and
// writes no index; in MetaMode::Write missing .meta files are written.
core::errs::Result<std::vector<MetaIssue>> Audit(const project::Project& p, std::shared_ptr<ImporterRegistry> reg,
                                                 pipeline::MetaMode mode);

// The project's index lock, held by the process that writes .meta files and the index.
// Returns the release function (idempotent) and whether the lock was taken; when not,
// the function does nothing.
std::pair<std::function<void()>, bool> AcquireIndexLock(const std::string& cacheDir);
// How a user clears a lock that keeps the cache read-only: what holds it by its owner
// line and what to do, naming the lock file.
std::string LockAdvice(const std::string& cacheDir);

// A regular file picked from outside the project, at most limit bytes.
core::errs::Result<std::string> ReadExternalFile(const std::string& path, int64_t limit);

// The id derived from a project-relative path: used where no .meta file may be written.
AssetID DerivedID(std::string_view path);
// The page asset id of an import group.
AssetID GroupID(std::string_view group);
// The asset name of a source path: the path without its extension.
std::string AssetName(std::string_view path);
// The artifact file extension of a kind (".bin" for kinds without one of their own).
std::string_view ArtifactExt(std::string_view kind);

}  // namespace vorn::asset::pipeline
