#include "vorn/app/export/checks.hpp"

#include <sys/stat.h>

#include <unordered_set>

#include "vorn/app/export/snapshot.hpp"
#include "vorn/app/export/icon/icon.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::exporter {

namespace problems = vorn::engine::problems;
namespace pl = vorn::asset::pipeline;
namespace strs = vorn::core::strs;

core::errs::Result<icon::Image> projectIcon(const project::Project& p) {
  const std::string path = strs::Join({p.Root, p.Icon});
  struct stat st{};
  const std::string rel = strs::Clean(p.Icon);
  std::string why;
  if (strs::IsAbs(rel) || rel == ".." || strs::HasPrefix(rel, "../")) {
    why = "it lies outside the project folder";
  } else if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    why = "it is a link";
  }
  if (!why.empty())
    return std::unexpected(core::errs::Wrap("vfs.not_found", "the icon file cannot be read", core::errs::Plain(why),
                                            core::errs::F("path", path)));
  return icon::Load(path);
}

std::string_view firstLine(std::string_view s) { return s.substr(0, s.find('\n')); }

namespace {

bool checkPresent(const Snapshot& s, const core::ids::AssetID& id, std::string_view kind = {}) {
  auto e = s.idx.Lookup(id);
  return e && !e->Missing && (kind.empty() || e->Kind == kind);
}

}  // namespace

std::vector<problems::Diagnostic> Check(const project::Project& p, const Snapshot& s, std::string_view profile,
                                        bool native) {
  (void)native;
  std::vector<problems::Diagnostic> out(s.capture.begin(), s.capture.end());

  // Import failures, by path; a script error text is reported once, for the first script.
  std::unordered_set<std::string> scriptErrors;
  for (const auto& a : s.assets) {
    if (a.Error.empty()) continue;
    if (a.Importer != "script") {
      out.push_back(diag("EXP003", problems::Error, "import failed: " + std::string(firstLine(a.Error)), a.Path));
    } else if (scriptErrors.insert(a.Error).second) {
      out.push_back(
          diag("EXP002", problems::Error, "scripts do not compile: " + std::string(firstLine(a.Error)), a.Path));
    }
  }

  for (const auto& i : s.issues)
    if (i.Kind == pl::MetaDuplicate) out.push_back(diag("EXP006", problems::Error, i.Message(), i.Path));

  if (p.MainScene == core::ids::AssetID{}) {
    out.push_back(diag("EXP001", problems::Error, "project.vorn names no mainScene", "project.vorn"));
  } else if (!checkPresent(s, p.MainScene, "scene")) {
    out.push_back(diag("EXP001", problems::Error,
                       "the start scene " + p.MainScene.String() + " is not an imported scene", "project.vorn"));
  }

  const auto depSeverity = profile == "release" ? problems::Error : problems::Warning;
  s.idx.Each([&](asset::Entry& e) {
    if (e.Missing || exportSkip(s, e)) return;
    for (const auto& dep : e.Deps) {
      if (asset::IsBuiltin(dep) || checkPresent(s, dep)) continue;
      out.push_back(diag("EXP004", depSeverity, e.Source + " references a missing asset " + dep.String(), e.Source));
    }
  });
  if (!p.Icon.empty())
    if (auto img = projectIcon(p); !img)
      out.push_back(diag("EXP005", problems::Error, img.error().Text(), "project.vorn"));
  return out;
}

}  // namespace vorn::app::exporter
