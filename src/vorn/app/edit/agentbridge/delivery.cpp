// Taking a project beyond editing at the agent's request: a new empty project beside this
// one, saving every open document, a release export into a fresh folder inside the project
// and the launch of that very export. Each asks the user whatever auto-apply says; none is
// a proposal card. The export is tied to its launch by the seal of its folder.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/export/seal.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/launch.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::edit::agentbridge {

namespace mcp = vorn::app::agent::mcp;
namespace svc = vorn::editor::core::services;
namespace strs = vorn::core::strs;

namespace {

// The same wording as the scene context tool uses, so the agent sees one message for a cancelled
// conversation.
constexpr std::string_view kDeliveryCancelled = "the agent conversation was cancelled; nothing was applied";

errs::Error deliveryCancelled() { return errs::Plain(std::string(kDeliveryCancelled)); }

// A letter or digit, then up to 63 letters, digits, underscores or hyphens.
bool deliveryName(std::string_view s) {
  // Compares plain ASCII ranges, so the result doesn't depend on the locale and non-ASCII letters
  // are refused.
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // The name becomes a folder name, so what passes must be a single path part: "../x" fails on its
  // first character here and "a/b" fails on the slash in the loop below.
  if (s.empty() || s.size() > 64 || !alnum(s[0])) return false;
  for (char c : s.substr(1))
    if (!alnum(c) && c != '_' && c != '-') return false;
  return true;
}

// Reads errno, so it must be called straight after the failing system call, before anything else
// can overwrite it.
errs::Error deliveryErrno(std::string_view op, const std::string& path) {
  return errs::Plain(std::string(op) + " " + path + ": " + std::strerror(errno));
}

// Resolves symlinks and relative parts, and fails if the path doesn't exist. Callers compare the
// result with the path they hold to notice a link.
errs::Result<std::string> deliveryReal(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::unexpected(deliveryErrno("realpath", path));
  return std::string(buf);
}

Json deliveryDiagnostic(const engine::problems::Diagnostic& d) {
  // Kind and severity go out as numbers, and subject fields that are empty or zero are left out,
  // so the agent sees only what the diagnostic really points at.
  Json subject{{"kind", int(d.Subject.Kind)}};
  if (!d.Subject.Node.IsZero()) subject["node"] = d.Subject.Node.String();
  if (!d.Subject.Field.empty()) subject["field"] = d.Subject.Field;
  if (!d.Subject.Asset.IsZero()) subject["asset"] = d.Subject.Asset.String();
  if (!d.Subject.Setting.empty()) subject["setting"] = d.Subject.Setting;
  if (!d.Subject.File.empty()) subject["file"] = d.Subject.File;
  if (d.Subject.Line != 0) subject["line"] = d.Subject.Line;
  if (d.Subject.Col != 0) subject["col"] = d.Subject.Col;
  return Json{{"owner", d.Owner},     {"code", d.Code}, {"severity", int(d.Severity)}, {"message", d.Message},
              {"help", d.Help},       {"subject", std::move(subject)}, {"blocksPlay", d.BlocksPlay}};
}

Json deliveryReport(const svc::ExportReport& r) {
  Json lines = Json::array(), issues = Json::array();
  // Lines become two-element arrays and not an object, which keeps their order and lets a label
  // occur twice.
  for (const auto& [label, value] : r.Lines) lines.push_back(Json::array({label, value}));
  for (const auto& d : r.Issues) issues.push_back(deliveryDiagnostic(d));
  return Json{{"Out", r.Out}, {"Lines", std::move(lines)}, {"Issues", std::move(issues)}, {"Blocked", r.Blocked}};
}

std::shared_ptr<Output> deliveryAnswer(Json value) {
  auto out = std::make_shared<Output>();
  out->OK = true;
  out->Value = std::move(value);
  return out;
}

}  // namespace

// Checks the name and the creator before asking, so the user isn't bothered with a request that
// can't go on. After approval it makes the folder, fills it and then switches the editor to it.
errs::Result<std::shared_ptr<Output>> Bridge::newProject(const Args& a) {
  const uint64_t gen = panelGeneration_.load();
  const std::string name = a.Str("name");
  if (!deliveryName(name))
    return std::unexpected(errs::Plain("use a project name with 1\u201364 letters, digits, underscores or hyphens"));
  if (!cfg_.NewEmptyProject) return std::unexpected(errs::Plain("project creator unavailable"));
  // The new folder is a sibling of the open project: with the root /work/game and the name demo it
  // is /work/demo.
  const std::string dir = (std::filesystem::path(ctx_->Project->Root).parent_path() / name).string();
  const std::string prompt =
      i18n::Tr("editor.agent.create_empty_project", "Create and open an empty project at {dir}?", {i18n::Str("dir", dir)});
  if (auto ok = askPermit(prompt, gen, {}, false); !ok) return std::unexpected(ok.error());
  // The prompt can stay open for a long time, so cancellation is tested again before the disk is
  // touched.
  if (cancelled(gen)) return std::unexpected(deliveryCancelled());
  // mkdir fails if the path already exists, so an existing folder is never taken over as the new
  // project.
  if (::mkdir(dir.c_str(), 0755) != 0) return std::unexpected(deliveryErrno("mkdir", dir));
  auto made = cfg_.NewEmptyProject(dir);
  if (!made) return std::unexpected(made.error());
  if (cfg_.SwitchProject) {
    const std::string folder = *made;
    if (auto ok = main([&] {
          // A cancel this late only skips the switch. The project has been made by then, so its
          // path is still returned.
          if (!cancelled(gen)) cfg_.SwitchProject(folder);
        });
        !ok)
      return std::unexpected(ok.error());
  }
  return deliveryAnswer(Json{{"project", *made}, {"session", "open the new project to start a separately bound conversation"}});
}

errs::Result<std::shared_ptr<Output>> Bridge::saveDocuments(const Args&) {
  const uint64_t gen = panelGeneration_.load();
  const std::string prompt = i18n::Tr("editor.agent.save_documents", "Save all open project documents?");
  if (auto ok = askPermit(prompt, gen, {}, false); !ok) return std::unexpected(ok.error());
  // Carries an error out of the callback: main() reports only whether the callback ran, so a
  // cancel or a failed save has to be stored here and tested afterwards.
  errs::Error failed;
  if (auto ok = main([&] {
        if (cancelled(gen)) {
          failed = deliveryCancelled();
          return;
        }
        if (ctx_->Docs == nullptr) return;
        if (auto saved = ctx_->Docs->SaveAll(); !saved) failed = saved.error();
      });
      !ok)
    return std::unexpected(ok.error());
  if (failed) return std::unexpected(failed);
  return deliveryAnswer(Json("saved"));
}

// Works in stages: checks and approval, a snapshot taken inside main(), the build outside it, then
// a seal over the result. Only when all of these succeed does main() record the export for
// runExport, so a failed build leaves the earlier record as it was.
errs::Result<std::shared_ptr<Output>> Bridge::exportGame(const Args& a) {
  const uint64_t gen = panelGeneration_.load();
  const std::string target = a.Str("target");
  const auto& service = cfg_.Exporter;
  if (!service) return std::unexpected(errs::Plain("export service unavailable"));
  const auto targets = service->Targets();
  // The target is also used in the folder name further down, so only names the service itself
  // lists get that far.
  if (std::find(targets.begin(), targets.end(), target) == targets.end())
    return std::unexpected(errs::Plain("unsupported export target"));
  if (ctx_->Project->Native)
    return std::unexpected(errs::Plain("projects with native code require the editor's manual export flow"));
  const std::string prompt =
      i18n::Tr("editor.agent.build_export", "Build a {target} release export of this project?", {i18n::Str("target", target)});
  if (auto ok = askPermit(prompt, gen, "export:" + target, false); !ok) return std::unexpected(ok.error());
  svc::PreparedSnapshot snapshot;
  errs::Error failed;
  if (auto ok = main([&] {
        if (cancelled(gen)) {
          failed = deliveryCancelled();
          return;
        }
        // The dirty test and the snapshot share one callback, so the snapshot comes from the state
        // that was just found to be saved.
        if (ctx_->Docs != nullptr && ctx_->Docs->Dirty()) {
          failed = errs::Plain("save open documents before exporting");
          return;
        }
        snapshot = service->Prepare();
      });
      !ok)
    return std::unexpected(ok.error());
  if (failed) return std::unexpected(failed);

  // Everything below builds on the resolved root. If the project were opened through a link, the
  // comparison of real paths below would fail even for a proper exports folder.
  auto root = deliveryReal(ctx_->Project->Root);
  if (!root) return std::unexpected(root.error());
  const std::string exports = *root + "/exports";
  // An existing folder is fine, since later exports reuse it; any other failure ends the export.
  if (::mkdir(exports.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(deliveryErrno("mkdir", exports));
  // A link in place of the folder would put the export, and the launch, somewhere else.
  if (auto real = deliveryReal(exports); !real || *real != exports)
    return std::unexpected(errs::Plain("exports must be a project-local directory, not a symlink"));
  // mkdtemp overwrites the six X characters in place, so afterwards this string holds the real
  // folder name. Each export gets a folder of its own and can't mix with files from an earlier
  // one.
  std::string fresh = exports + "/agent-" + target + "-XXXXXX";
  if (::mkdtemp(fresh.data()) == nullptr) return std::unexpected(deliveryErrno("mkdtemp", fresh));

  auto report = service->Export(snapshot, svc::ExportRequest{.Target = target, .Profile = "release", .Out = fresh},
                                [](float, std::string_view) {});
  if (!report) return std::unexpected(report.error());
  // A blocked build is a finished report, not a failed call, so it is turned into an error here
  // that carries the diagnostics as JSON.
  if (report->Blocked) {
    Json list = Json::array();
    for (const auto& d : report->Issues) list.push_back(deliveryDiagnostic(d));
    return std::unexpected(errs::Plain("strict export blocked: " + list.dump()));
  }
  // The seal and the later launch both use the requested folder, so the service must have written
  // there. Cleaning its path first keeps a mere difference in spelling, such as a trailing slash,
  // from counting as another place.
  if (strs::Clean(report->Out) != fresh) return std::unexpected(errs::Plain("export returned an unexpected destination"));
  auto seal = exporter::walkExport(fresh);
  if (!seal) return std::unexpected(seal.error());
  bool kept = false;
  if (auto ok = main([&] {
        if (cancelled(gen)) return;
        // The four fields describe one export and are written together inside main(), where
        // runExport also reads them, so a launch can't pair one export's path with another's seal.
        exportPath_ = fresh;
        exportTarget_ = target;
        exportSeal_ = *seal;
        exportGeneration_ = gen;
        kept = true;
      });
      !ok)
    return std::unexpected(ok.error());
  // The flag catches a cancel seen before recording; the second test catches one that came just
  // after it.
  if (!kept || cancelled(gen)) return std::unexpected(deliveryCancelled());
  return deliveryAnswer(deliveryReport(*report));
}

errs::Result<std::shared_ptr<Output>> Bridge::runExport(const Args&) {
  const uint64_t gen = panelGeneration_.load();
  std::string path, target;
  std::array<uint8_t, 32> seal{};
  if (auto ok = main([&] {
        // A record from another conversation leaves the path empty, which ends in the "no runnable
        // export" error below.
        if (exportGeneration_ != gen || exportPath_.empty()) return;
        path = exportPath_;
        target = exportTarget_;
        seal = exportSeal_;
      });
      !ok)
    return std::unexpected(ok.error());
  // The cast gives null both when there is no exporter and when the exporter can't launch, so one
  // test covers the two cases.
  auto* launcher = dynamic_cast<svc::AgentLauncher*>(cfg_.Exporter.get());
  if (path.empty() || launcher == nullptr) return std::unexpected(errs::Plain("no runnable export from this conversation"));
  const std::string prompt =
      i18n::Tr("editor.agent.launch_export", "Launch the exported game at {path}?", {i18n::Str("path", path)});
  if (auto ok = askPermit(prompt, gen, "launch:" + target, false); !ok) return std::unexpected(ok.error());
  if (cancelled(gen)) return std::unexpected(deliveryCancelled());
  // The recorded path was already fully resolved, so a different result now means the folder is
  // gone or a link has taken the place of part of its path.
  if (auto real = deliveryReal(path); !real || *real != path)
    return std::unexpected(errs::Plain("export folder changed; export again"));
  // Handed to the launcher so that it can ask whether the conversation still stands. Generation 0
  // counts as current whatever cancelled() says.
  const auto current = [this, gen] { return gen == 0 || !cancelled(gen); };
  // Passes the seal taken right after the build along with the path, so the launch is bound to the
  // contents that were exported and not just to a folder name.
  if (auto ok = launcher->RunVerified(path, target, current, seal); !ok) return std::unexpected(ok.error());
  return deliveryAnswer(Json{{"launched", path}, {"target", std::string(strs::TrimSpace(target))}});
}

// The seven delivery tools, behind the visual tools.
std::vector<mcp::Tool> Bridge::deliveryTools() {
  Bridge* b = this;
  auto schema = closedSchema;
  auto tool = [](std::string name, std::string description, Json schema,
                 std::function<errs::Result<std::shared_ptr<Output>>(const Args&)> handler) {
    // None of these tools is marked read-only, since each one acts on files, documents or a
    // running game.
    return outputTool(std::move(name), std::move(description), std::move(schema), false, std::move(handler));
  };
  std::vector<mcp::Tool> out;
  out.push_back(tool("project_create_empty",
                     "Create a new empty, script-only project beside this project with explicit user approval. The new "
                     "project has its own editor session.",
                     schema(Json{{"name", {{"type", "string"}}}}, {"name"}), [b](const Args& a) { return b->newProject(a); }));
  const std::pair<const char*, const char*> docTools[] = {
      {"editor_save_document",
       "With user approval, save one named open scene, script or asset through its editor save handler. Does not save "
       "other open documents."},
      {"editor_undo", "With user approval, undo one step in the named open document's editor history."},
      {"editor_redo", "With user approval, redo one step in the named open document's editor history."},
  };
  const char* ops[] = {"save", "undo", "redo"};
  // Descriptions and operation words are paired by index, so both arrays must keep the same order
  // and length: index 1 joins "editor_undo" with "undo".
  for (size_t i = 0; i < 3; ++i) {
    // Copied into the handler, so each tool keeps its own word after the loop has moved on.
    const std::string op = ops[i];
    out.push_back(tool(docTools[i].first, docTools[i].second, schema(Json{{"file", {{"type", "string"}}}}, {"file"}),
                       [b, op](const Args& a) { return b->documentOperation(a, op); }));
  }
  out.push_back(tool("project_save_documents",
                     "Ask the editor to save the open documents through their normal save handlers before strict export.",
                     schema(Json::object(), {}), [b](const Args& a) { return b->saveDocuments(a); }));
  // The enum tells the agent which names exist, but exportGame still checks the service's own
  // list, so a name given here can be refused as unsupported.
  out.push_back(tool("project_export_game",
                     "Build a release export of this saved, script-only project into a fresh project-local folder. "
                     "Requires approval independently of Auto-apply.",
                     schema(Json{{"target", {{"type", "string"}, {"enum", {"web", "host", "linux", "windows", "darwin"}}}}},
                            {"target"}),
                     [b](const Args& a) { return b->exportGame(a); }));
  // Takes no path or target: what to launch comes only from the record exportGame left, so the
  // agent can't point it at another folder.
  out.push_back(tool("project_run_export",
                     "Launch the last successful export from this conversation on this machine with explicit approval. "
                     "Web is served on loopback.",
                     schema(Json::object(), {}), [b](const Args& a) { return b->runExport(a); }));
  return out;
}

}  // namespace vorn::app::edit::agentbridge
