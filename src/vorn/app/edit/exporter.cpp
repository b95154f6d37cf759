/*
 * Turns the editor's export requests into calls on the game exporter and starts what comes out.
 * The handle from Prepare carries the frozen snapshot and the unsaved source paths into Check and
 * Export, which unwrap it instead of reading the live pipeline. Both launch paths parse the target
 * first, then send a web export through a preview and the opener and start anything else as a
 * detached process. Run uses the export folder itself, while RunVerified works on a copy whose
 * removal passes to the preview or to the process's exit callback.
 */
#include "vorn/app/edit/exporter.hpp"

#include <algorithm>
#include <filesystem>

#include "vorn/app/export/export.hpp"
#include "vorn/app/export/seal.hpp"
#include "vorn/app/export/snapshot.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/editor/core/sysopen/sysopen.hpp"

namespace vorn::app::edit {

namespace errs = vorn::core::errs;
namespace svc = vorn::editor::core::services;

namespace {

// What Prepare hands over: the frozen pipeline and the unsaved sources.
struct exPrepared {
  std::shared_ptr<exporter::Snapshot> snap;
};

// The cast is unchecked, so the handle must come from Prepare. A null handle gives null, and so
// does one prepared without a pipeline.
std::shared_ptr<exporter::Snapshot> exSnapshotOf(const svc::PreparedSnapshot& s) {
  auto p = std::static_pointer_cast<const exPrepared>(s);
  return p ? p->snap : nullptr;
}

errs::Status exStartDetached(const std::vector<std::string>& argv, const std::string& dir) {
  if (argv.empty()) return std::unexpected(errs::Plain("nothing to start"));
  // argv[0] is the program and the rest are its arguments, so {"game", "-x"} starts game with
  // {"-x"}; the empty check above keeps argv[0] and begin() + 1 valid.
  auto pid = core::proc::StartDetached(
      core::proc::Spec{.Program = argv[0], .Args = std::vector<std::string>(argv.begin() + 1, argv.end()), .Dir = dir});
  if (!pid) return std::unexpected(errs::New("editor.export", "cannot start " + argv[0], errs::F("err", pid.error().Text())));
  return {};
}

}  // namespace

bool ExportSensitive(std::string_view path) {
  // A case-sensitive suffix match: "hero.vnart.meta" matches through .meta, "hero.VNART" does not.
  for (std::string_view ext : {".vnart", ".vnmat", ".vnpreset", ".vnshader", ".meta", ".vert", ".frag", ".glsl"})
    if (path.ends_with(ext)) return true;
  return false;
}

std::string EditorExporter::Out(std::string_view target, std::string_view profile) {
  if (d_.Project == nullptr) return {};
  auto t = exporter::ParseTarget(target);
  auto p = exporter::ParseProfile(profile);
  if (!t || !p) return {};
  return exporter::DefaultOut(*d_.Project, *t, *p);
}

svc::PreparedSnapshot EditorExporter::Prepare() {
  auto out = std::make_shared<exPrepared>();
  // Without a pipeline the handle is still non-null but holds no snapshot, and the unsaved paths
  // are not asked for.
  if (d_.Pipeline) out->snap = exporter::Take(d_.Pipeline);
  if (out->snap && d_.Unsaved)
    for (auto& p : d_.Unsaved())
      if (ExportSensitive(p)) out->snap->DirtySources.push_back(std::move(p));
  return out;
}

std::vector<engine::problems::Diagnostic> EditorExporter::Check(const svc::PreparedSnapshot& s,
                                                                std::string_view profile) {
  auto snap = exSnapshotOf(s);
  // An empty list also stands for a check that could not run: no snapshot, no project, an unknown
  // profile or, below, no report.
  if (!snap || d_.Project == nullptr || !exporter::ParseProfile(profile)) return {};
  exporter::Options o;
  o.Project = d_.Project;
  o.Target = "linux/amd64";
  o.Profile = std::string(profile);
  o.CheckOnly = true;
  o.Snapshot = snap;
  auto [rep, err] = exporter::Export(std::move(o));
  if (!rep) return {};
  return rep->Diagnostics;
}

errs::Result<svc::ExportReport> EditorExporter::Export(const svc::PreparedSnapshot& s, const svc::ExportRequest& r,
                                                      const std::function<void(float, std::string_view)>& progress) {
  if (d_.Project == nullptr) return std::unexpected(errs::Plain("no project to export"));
  auto root = app::projects::EngineRoot("");
  if (!root) return std::unexpected(root.error());
  exporter::Options o;
  o.Project = d_.Project;
  o.Engine = *root;
  o.Target = r.Target;
  o.Profile = r.Profile;
  o.Out = r.Out;
  o.Snapshot = exSnapshotOf(s);
  // The exporter hands over the label first, while the service's callback takes the number first.
  if (progress) o.Progress = [&progress](std::string_view label, float f) { progress(f, label); };
  auto [rep, err] = exporter::Export(std::move(o));
  if (!rep) return std::unexpected(err ? err : errs::Plain("the export made no report"));
  svc::ExportReport out{.Out = rep->Out, .Lines = rep->Lines(), .Issues = rep->Diagnostics, .Blocked = rep->Blocked};
  // A blocked export counts as a result even with an error set, so its issues reach the caller; an
  // error without Blocked drops the report.
  if (err && !rep->Blocked) return std::unexpected(err);
  return out;
}

errs::Status EditorExporter::Reveal(std::string_view path) { return editor::core::sysopen::Open(path); }

errs::Status EditorExporter::Run(std::string_view out, std::string_view target) {
  if (d_.Project == nullptr) return std::unexpected(errs::Plain("no project"));
  auto t = exporter::ParseTarget(target);
  if (!t) return std::unexpected(t.error());
  auto what = exporter::Launchable(*d_.Project, target, std::string(out));
  if (!what) return std::unexpected(what.error());
  // A web build cannot run from files: the preview serves it.
  if (t->Web()) {
    auto url = preview_.Serve(*what);
    if (!url) return std::unexpected(url.error());
    return open(*url);
  }
  auto start = d_.Start ? d_.Start : exStartDetached;
  return start({*what}, std::filesystem::path(*what).parent_path().string());
}

errs::Status EditorExporter::open(std::string_view url) {
  return d_.Open ? d_.Open(url) : editor::core::sysopen::Open(url);
}

errs::Status EditorExporter::RunVerified(const std::string& out, std::string_view target,
                                         const std::function<bool()>& valid, const std::array<uint8_t, 32>& seal) {
  if (d_.Project == nullptr) return std::unexpected(errs::Plain("no project"));
  auto t = exporter::ParseTarget(target);
  if (!t) return std::unexpected(t.error());
  if (auto what = exporter::Launchable(*d_.Project, target, out); !what) return std::unexpected(what.error());
  // The target was accepted above, so a refused one costs no copy. From here on this call owns the
  // copy's folder, and a failing return must see it removed.
  auto copy = exporter::VerifiedCopy(out, seal);
  if (!copy) return std::unexpected(copy.error());
  const std::string dir = *copy;
  // Holds the folder by value because the preview or the exit callback may run it after this call
  // has returned; the error_code form reports a failed removal without throwing.
  auto cleanup = [dir] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  };
  // Asked after the copy, so a request that expired while it was being made starts nothing; an
  // empty valid skips the check.
  if (valid && !valid()) {
    cleanup();
    return std::unexpected(errs::Plain("export request expired"));
  }
  // Resolved again inside the copy, since the first answer was for the original folder, which may
  // have changed after the seal check.
  auto what = exporter::Launchable(*d_.Project, target, dir);
  if (!what) {
    cleanup();
    return std::unexpected(what.error());
  }
  if (t->Web()) {
    auto url = agentPreview_.Serve(*what, cleanup, valid);
    if (!url) {
      cleanup();
      return std::unexpected(url.error());
    }
    // Without a browser the preview goes, and its copy with it.
    if (auto st = open(*url); !st) {
      agentPreview_.Close();
      return st;
    }
    return {};
  }
  // The copy goes once the game has ended.
  auto pid = core::proc::StartDetached(
      core::proc::Spec{.Program = *what, .Dir = std::filesystem::path(*what).parent_path().string()},
      [cleanup](const core::proc::Exit&) { cleanup(); });
  if (!pid) {
    cleanup();
    return std::unexpected(pid.error());
  }
  return {};
}

void EditorExporter::Close() {
  preview_.Close();
  agentPreview_.Close();
}

}  // namespace vorn::app::edit
