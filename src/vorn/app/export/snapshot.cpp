/*
 * Copies a pipeline's imported assets into memory, so that an export works on bytes that no longer
 * change. Take clones the index inside the pipeline's read snapshot and hands the clone to
 * freezeArtifacts, which reads and checks the artifacts and mounts the good ones read-only by
 * scheme; what fails becomes a diagnostic in capture. Fresh opens a pipeline, scans and imports
 * before it calls Take, and returns the function that closes it. exportSkip reads presets back
 * through Snapshot::Read.
 */
#include "vorn/app/export/snapshot.hpp"

#include <map>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/assetpipe/assetpipe.hpp"
#include "vorn/app/scripts/scripts.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::app::exporter {

namespace errs = vorn::core::errs;
namespace problems = vorn::engine::problems;
namespace pl = vorn::asset::pipeline;
namespace vntext = vorn::format::vntext;

problems::Diagnostic diag(std::string code, problems::Severity sev, std::string msg, std::string file) {
  problems::Diagnostic d;
  d.Owner = "export";
  d.Code = std::move(code);
  d.Severity = sev;
  d.Message = std::move(msg);
  d.Subject.Kind = problems::SubjectFile;
  d.Subject.File = std::move(file);
  d.BlocksPlay = sev == problems::Error;
  return d;
}

errs::Result<std::vector<uint8_t>> Snapshot::Read(std::string_view path) const {
  // A default-made snapshot has no store. One from Take has a store even when no artifact was
  // frozen, and a read then fails inside that store instead.
  if (!files) return std::unexpected(errs::New("vfs.not_found", "the export snapshot holds no artifacts"));
  return files->ReadFile(path);
}

namespace {

// The first 8 bytes of the SHA-256 of the bytes as 16 lower-case hexadecimal digits.
std::string snapShortHash(const std::vector<uint8_t>& b) {
  static constexpr char digits[] = "0123456789abcdef";
  auto sum = core::digest::Of(std::span<const uint8_t>(b));
  std::string out;
  for (int i = 0; i < 8; ++i) {
    out += digits[sum[i] >> 4];
    out += digits[sum[i] & 15];
  }
  return out;
}

bool snapHoldsParticles(const vntext::Node& n) {
  // Only "node" blocks are descended into, so a component below some other kind of block does not
  // count.
  for (const auto& c : n.Blocks) {
    if (c.Head == "component" && c.Label == "particles.ParticleSystem2D") return true;
    if (c.Head == "node" && snapHoldsParticles(c)) return true;
  }
  return false;
}

}  // namespace

std::pair<std::shared_ptr<vfs::VFS>, std::vector<problems::Diagnostic>> freezeArtifacts(const asset::Index& idx,
                                                                                        vfs::FS& store) {
  std::vector<problems::Diagnostic> out;
  std::map<std::string, std::shared_ptr<vfs::memfs::Files>> schemes;
  idx.Each([&](asset::Entry& e) {
    if (e.Missing) return;
    for (const auto& a : e.Artifacts) {
      // A malformed path is named as such, not by the store's own complaint about it.
      std::string failure;
      const auto sep = a.Path.find("://");
      // A Result needs a value or an error from the start. This empty error stays only for a
      // malformed path, where failure is set and the bytes are not used.
      core::errs::Result<vfs::Bytes> bytes = std::unexpected(core::errs::Error());
      if (sep == std::string::npos || sep == 0 || sep + 3 == a.Path.size()) {
        failure = "invalid artifact path " + core::strs::Quote(a.Path);
      } else if (bytes = store.ReadFile(a.Path); !bytes) {
        // An artifact without a hash is taken as it is: its recorded size is not compared either.
        failure = bytes.error().Text();
      } else if (!a.Hash.empty() && (snapShortHash(*bytes) != a.Hash || int64_t(bytes->size()) != a.Size)) {
        failure = "artifact bytes do not match the imported revision: " + a.Path;
      }
      if (!failure.empty()) {
        // The problem names the entry's source, not the artifact. The loop goes on, so one bad
        // artifact neither hides later problems nor keeps good ones out of the store.
        out.push_back(diag("EXP003", problems::Error, "cannot freeze export snapshot: " + failure, e.Source));
        continue;
      }
      auto& files = schemes[a.Path.substr(0, sep)];
      if (!files) files = std::make_shared<vfs::memfs::Files>();
      (*files)[a.Path.substr(sep + 3)] = std::move(*bytes);
    }
  });
  auto fs = std::make_shared<vfs::VFS>();
  for (auto& [scheme, files] : schemes) {
    auto ok = fs->Mount(vfs::Mount{.Scheme = scheme,
                                   .ReadOnly = true,
                                   .Source = std::make_shared<vfs::memfs::Source>(std::move(files))});
    // A scheme can serve artifacts of several entries, so this problem names no file.
    if (!ok) out.push_back(diag("EXP009", problems::Error, "cannot freeze export snapshot: " + ok.error().Text(), ""));
  }
  return {std::move(fs), std::move(out)};
}

std::shared_ptr<Snapshot> Take(std::shared_ptr<pl::Pipeline> p) {
  auto s = std::make_shared<Snapshot>();
  s->issues = p->MetaIssues().first;
  s->assets = p->Assets();
  s->current = p;
  p->ReadSnapshot([&](const asset::Index& idx, vfs::FS& store) {
    s->idx = idx.Clone();
    // The clone is what gets frozen, so the index and the bytes of the snapshot belong to the same
    // revision.
    auto [files, problems] = freezeArtifacts(s->idx, store);
    s->files = std::move(files);
    s->capture = std::move(problems);
  });
  return s;
}

errs::Result<Fresh_> Fresh(const project::Project& p) {
  auto pe = app::assetpipe::AssembleProject(p);
  if (!pe) return std::unexpected(pe.error());
  auto pipe = pl::Open(&p, pe->Importers, nullptr);
  if (!pipe) return std::unexpected(pipe.error());
  auto pp = *pipe;
  // The pipeline is open from here on, so each failing step closes it before it returns.
  if (auto ok = pp->Scan(); !ok) {
    pp->Close();
    return std::unexpected(ok.error());
  }
  if (auto ok = pp->ImportAll(); !ok) {
    pp->Close();
    return std::unexpected(ok.error());
  }
  auto snap = Take(pp);
  // The world is copied out of pe here because the move into keep below empties it.
  snap->World = std::make_shared<CheckWorld>(CheckWorld{pe->Engine.Types, pe->Engine.Bindings, pe->Engine.Modules});
  // The importers hold the workspace, which reads the binding table of these modules:
  // all of it lives until the pipeline is closed.
  auto keep = std::make_shared<app::assetpipe::ProjectEngine>(std::move(*pe));
  // The pipeline is closed before keep lets go of the engine its importers still use. The lambda
  // is mutable because reset changes the captured pointer.
  return Fresh_{.Snap = std::move(snap), .Close = [pp, keep]() mutable {
                  pp->Close();
                  keep.reset();
                }};
}

bool particlePreset(std::string_view bytes, std::string_view name) {
  // A document that does not parse counts as one without particles.
  auto doc = vntext::Parse(bytes, name);
  return doc && snapHoldsParticles(*doc);
}

bool exportSkip(const Snapshot& s, const asset::Entry& e) {
  // Other kinds stay in, even when they are missing. A preset is kept only if its "preset"
  // artifact can be read from the snapshot and holds a particle system.
  if (e.Kind != "preset") return false;
  if (e.Missing) return true;
  const asset::Artifact* a = e.Artifact("preset");
  if (!a) return true;
  auto bytes = s.Read(a->Path);
  if (!bytes) return true;
  return !particlePreset(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), e.Source);
}

}  // namespace vorn::app::exporter
