// The importer contract: how the asset pipeline turns one kind of source file into
// artifacts, and the registry that maps file extensions to importers. Importers run
// inside the pipeline's write lock and reach the database only through the callbacks
// of their ImportContext.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/log/log.hpp"

namespace vorn::render::texture {
struct Data;
}

namespace vorn::asset::pipeline {

using Bytes = std::vector<uint8_t>;
using core::ids::AssetID;

// One artifact file to write; an empty Name takes the default file name (the asset's id
// and the extension of the kind).
struct Produced {
  ArtifactKind Kind{};
  std::string Name{};
  Bytes Data{};
};

struct SubResult {
  AssetID ID{};
  std::string Name{};
  ArtifactKind Kind{};
  std::vector<Produced> Artifacts{};
  std::vector<AssetID> Deps{};
};

// The outcome of importing one source.
struct Result {
  std::vector<SubResult> Subs{};
  ArtifactKind Kind{};
  std::vector<Produced> Artifacts{};
  std::vector<AssetID> Deps{};
  std::string Group{};  // import group to join; empty for none
  // Source bytes an importer keeps for later steps.
  Bytes Source{};
  // A per-member failure (only in the results of a group's finishing step).
  core::errs::Error Error{};
  // An atlas member's prepared pixels and what its region needs, for the group's
  // finishing step (null for everything else).
  std::shared_ptr<const render::texture::Data> Raw{};
  uint8_t RawFilter = 0;
  uint8_t RawSemantic = 0;
  AssetID RawNormal{}, RawEmission{};
  std::array<float, 2> RawPivot{};
  bool RawHasPivot = false;
};

// What one import sees.
struct ImportContext {
  AssetID ID{};
  std::string Path{};  // project-relative, "/"-separated
  Bytes Source{};
  const SourceMeta* Meta = nullptr;
  core::log::ChannelLogger* Log = nullptr;
  // The asset at a project path ("path#name" for a sub-asset).
  std::function<std::pair<AssetID, bool>(std::string_view)> Lookup{};
  // Another project file, or an "engine://" resource.
  std::function<core::errs::Result<Bytes>(std::string_view)> Read{};
  // The source path of an asset ("path#name" for a sub-asset).
  std::function<std::pair<std::string, bool>(const AssetID&)> SourcePath{};
};

// What a group importer's finishing step sees of its group.
struct GroupContext {
  std::string Group;
  AssetID PageID{};
  core::log::ChannelLogger* Log = nullptr;
  // The bytes of the page's artifact of that name from the last finished run.
  std::function<std::pair<Bytes, bool>(std::string_view name)> Previous;
};

struct GroupMember {
  AssetID ID{};
  std::string Name;  // the asset name: the path without its extension
  std::string Path;
  ImportSettings Settings;
  std::shared_ptr<pipeline::Result> Result;
};

// What a group's finishing step returns: the final result of each member (a set Error
// fails that member) and the artifacts of the group's page asset.
struct GroupOutput {
  std::map<AssetID, std::shared_ptr<Result>> Results;
  std::vector<Produced> Page;
};

// What an importer offers besides importing, as data. An importer answers it in Offers;
// the registry reads that once, when the importer is registered, and the pipeline asks
// only the kept answer (Importer::Offered), never the importer's type. A flag that names
// a member function says the importer overrides it; without the flag the pipeline does
// not call it.
struct Capabilities {
  // CacheSalt: the importer reads more than its source, and the extra bytes go into the
  // cache key. Such an importer's assets are looked at again after any change and read
  // their source whole.
  bool CacheSalt = false;
  // Dependencies count in the cache key by their identity, not by their artifacts.
  bool SourceDependencies = false;
  // ResolveMetadata: the importer works out settings itself (such as companion
  // references); before each import the pipeline writes changed settings back into the
  // .meta file.
  bool ResolveMetadata = false;
  // GuardedMetadataCandidate and PreviewGuardedMetadata: metadata previews are long
  // (rendering an edited sound), so the pipeline runs them without its lock and proves
  // afterwards that the source, its record and the project folder are still the ones
  // previewed.
  bool GuardedMetadataPreview = false;
  // The importer's sources take part in working metadata candidates (the texture
  // importer's always do).
  bool WorkingSourcePreview = false;
  // Finalize: the importer's assets are finished together. Import joins a group
  // (Result.Group) and Finalize turns all members' results into the final entries and a
  // shared page; GroupVersion goes into the group's key.
  bool Group = false;
  int64_t GroupVersion = 0;
  // The largest source a source transaction may edit for this importer: 0 or less means
  // 16 MiB, more than 64 MiB is capped there.
  int64_t SourceEditLimit = 0;
};

// The importer contract. Import and the identity are required; everything else is
// optional behaviour with a default that answers as an importer without it, so that an
// importer overrides what it offers and says so in Offers, and a wrapper (Forwarding)
// passes every part on by construction.
class Importer {
 public:
  virtual ~Importer() = default;
  // Settings of a new .meta file and fallbacks for keys a .meta file lacks.
  virtual ImportSettings Defaults() const = 0;
  // Claimed extensions with their leading dot (".png").
  virtual std::vector<std::string> Extensions() const = 0;
  virtual std::string ID() const = 0;
  // A null result without an error is a failure.
  virtual core::errs::Result<std::shared_ptr<Result>> Import(const ImportContext& ctx) = 0;
  virtual int64_t Version() const = 0;

  // ---- optional behaviour ----
  // What the importer offers; nothing by default.
  virtual Capabilities Offers() const { return {}; }
  // Extra bytes hashed into the cache key; none by default.
  virtual core::errs::Result<Bytes> CacheSalt(const ImportContext& ctx);
  // The settings wanted, or null when nothing changes (the default).
  virtual core::errs::Result<std::shared_ptr<ImportSettings>> ResolveMetadata(const ImportContext& ctx);
  // Whether candidate metadata of the source must take the guarded path; false by default.
  virtual core::errs::Result<bool> GuardedMetadataCandidate(std::string_view path, std::string_view meta) const;
  // ctx carries only ID, Path, Source and Log; nothing of the pipeline may be used. By
  // default "importer does not support guarded metadata preview".
  virtual core::errs::Result<std::shared_ptr<Result>> PreviewGuardedMetadata(std::stop_token stop,
                                                                             const ImportContext& ctx,
                                                                             std::string_view meta);
  // By default "importer does not support groups".
  virtual core::errs::Result<GroupOutput> Finalize(const GroupContext& ctx, const std::vector<GroupMember>& members);

  // The Offers answer the registry kept when the importer was registered; nothing for an
  // importer no registry holds.
  const Capabilities& Offered() const { return offered_; }

 private:
  friend class ImporterRegistry;
  Capabilities offered_{};
};

// An importer that passes everything on to another. A wrapper derives from it and
// overrides only what it changes, so whatever the inner importer offers, now or later,
// reaches the pipeline through the wrapper unedited. Every virtual member of Importer
// is forwarded here.
class Forwarding : public Importer {
 public:
  explicit Forwarding(std::shared_ptr<Importer> inner) : inner_(std::move(inner)) {}

  ImportSettings Defaults() const override { return inner_->Defaults(); }
  std::vector<std::string> Extensions() const override { return inner_->Extensions(); }
  std::string ID() const override { return inner_->ID(); }
  core::errs::Result<std::shared_ptr<Result>> Import(const ImportContext& ctx) override { return inner_->Import(ctx); }
  int64_t Version() const override { return inner_->Version(); }
  Capabilities Offers() const override { return inner_->Offers(); }
  core::errs::Result<Bytes> CacheSalt(const ImportContext& ctx) override { return inner_->CacheSalt(ctx); }
  core::errs::Result<std::shared_ptr<ImportSettings>> ResolveMetadata(const ImportContext& ctx) override {
    return inner_->ResolveMetadata(ctx);
  }
  core::errs::Result<bool> GuardedMetadataCandidate(std::string_view path, std::string_view meta) const override {
    return inner_->GuardedMetadataCandidate(path, meta);
  }
  core::errs::Result<std::shared_ptr<Result>> PreviewGuardedMetadata(std::stop_token stop, const ImportContext& ctx,
                                                                     std::string_view meta) override {
    return inner_->PreviewGuardedMetadata(std::move(stop), ctx, meta);
  }
  core::errs::Result<GroupOutput> Finalize(const GroupContext& ctx, const std::vector<GroupMember>& members) override {
    return inner_->Finalize(ctx, members);
  }

  const std::shared_ptr<Importer>& Inner() const { return inner_; }

 protected:
  std::shared_ptr<Importer> inner_;
};

// What modules' editor-side importer hooks receive besides the registry.
struct DevEnv {
  std::shared_ptr<void> Workspace;
};

// Importers by identifier and by lower-cased extension, in registration order. Filled
// before a pipeline opens and only read afterwards.
class ImporterRegistry {
 public:
  // Refuses an empty id, a second importer of one id and an extension already claimed
  // ("asset.bad_importer"); extensions entered before a refused one stay entered.
  core::errs::Status Register(std::shared_ptr<Importer> imp);
  std::shared_ptr<Importer> ByID(std::string_view id) const;
  // The importer of the path's extension (from its last dot after its last slash).
  std::shared_ptr<Importer> ForPath(std::string_view path) const;
  void Each(const std::function<void(const std::shared_ptr<Importer>&)>& fn) const;

 private:
  std::map<std::string, std::shared_ptr<Importer>, std::less<>> byID_;
  std::map<std::string, std::shared_ptr<Importer>, std::less<>> byExt_;
  std::vector<std::shared_ptr<Importer>> order_;
};

std::shared_ptr<ImporterRegistry> NewImporterRegistry();

// The lower-cased extension of a path, dot included; empty when the last element has no dot.
std::string ExtOf(std::string_view path);

}  // namespace vorn::asset::pipeline
