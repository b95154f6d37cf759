// The workspaces file: per project, the title of every preset, the user's own workspaces,
// the toolbar choice and the dock arrangement of each preset.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::core::workspace {

namespace vntext = vorn::format::vntext;

namespace {

// Workspaces, each with its dock block, each with splits nested at most this deep.
constexpr int kMaxLayoutDepth = 64;

int64_t wsInt(const vntext::Value* v) {
  if (!v) return 0;
  if (v->Kind() == vntext::KindInt) return v->Int();
  if (v->Kind() == vntext::KindFloat) {
    const double f = v->Float();
    if (!(f == f)) return 0;
    if (f >= 9.2e18) return INT64_MAX;
    if (f <= -9.2e18) return INT64_MIN;
    return int64_t(f);
  }
  return 0;
}

// The deepest nesting below a node, walked with an explicit stack.
int wsDepth(const vntext::Node& root) {
  int deepest = 0;
  std::vector<std::pair<const vntext::Node*, int>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, d);
    for (const auto& b : n->Blocks) stack.push_back({&b, d + 1});
  }
  return deepest;
}

// The title a file holds for a preset. Titles are written in the language the editor
// runs in, so one that is merely a translation of the preset's own title (in any
// language) leaves the title of the running language in place; any other is a name the
// user gave, which stays the preset's title in every language.
void storedTitle(Preset& p, std::string_view stored) {
  if (!p.TitleKey.empty()) {
    if (stored == p.TitleEn || stored == p.Title) return;
    for (const std::string& t : i18n::Default().Translations(p.TitleKey))
      if (t == stored) return;
  }
  p.Title = std::string(stored);
  p.TitleKey.clear();
  p.TitleEn.clear();
}

std::string userDir(std::string_view root) { return std::string(root) + "/.vorn/user"; }

std::pair<std::string, bool> readWhole(const std::string& path) {
  auto text = vfs::ReadRegular(path);
  if (!text) return {{}, false};
  return {std::move(*text), true};
}

}  // namespace

StateFiles DiskStateFiles() {
  StateFiles f;
  f.LoadLayout = [](std::string_view root) { return readWhole(userDir(root) + "/layout.vntext"); };
  f.LoadWorkspaces = [](std::string_view root) { return readWhole(userDir(root) + "/workspaces.vntext"); };
  f.RemoveLayout = [](std::string_view root) -> errs::Status {
    const std::string p = userDir(root) + "/layout.vntext";
    if (::unlink(p.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(errs::New("vfs.io", "cannot remove the old layout file", errs::F("path", p),
                                       errs::F("err", std::string(std::strerror(errno)))));
    return {};
  };
  f.SaveWorkspaces = [](std::string_view root, std::string_view bytes) {
    return vorn::project::WriteAtomic(userDir(root) + "/workspaces.vntext", bytes);
  };
  return f;
}

std::string Workspace::encode() const {
  vntext::Node doc;
  doc.Head = "workspaces";
  doc.Attrs.push_back({"version", vntext::Int(1), {}});
  for (const Preset& p : presets) {
    vntext::Node w;
    w.Head = "workspace";
    w.Label = p.ID;
    w.Attrs.push_back({"title", vntext::String(p.Title), {}});
    if (p.Rev > 0) w.Attrs.push_back({"rev", vntext::Int(p.Rev), {}});
    if (p.User) {
      w.Attrs.push_back({"user", vntext::Bool(true), {}});
      w.Attrs.push_back({"base", vntext::String(p.Base), {}});
    }
    if (auto l = layouts.find(p.ID); l != layouts.end()) {
      if (l->second.set) w.Attrs.push_back({"toolbar", vntext::Bool(l->second.toolbar), {}});
      if (!l->second.tree.empty())
        if (auto d = vntext::Parse(l->second.tree, "layout.vntext"); d) w.Blocks.push_back(std::move(*d));
    }
    doc.Blocks.push_back(std::move(w));
  }
  for (const auto& f : foreign) doc.Blocks.push_back(f);
  return vntext::Write(doc);
}

errs::Status Workspace::decode(std::string_view bytes) {
  auto parsed = vntext::Parse(bytes, "workspaces.vntext");
  if (!parsed) return std::unexpected(parsed.error());
  const vntext::Node& doc = *parsed;
  if (doc.Head != "workspaces")
    return std::unexpected(errs::New("ui.bad_layout", "not a workspaces file", errs::F("head", doc.Head)));
  const int64_t version = wsInt(doc.Attr("version"));
  if (version > 1)
    return std::unexpected(errs::New("ui.bad_layout", "workspaces were written by a newer editor", errs::F("version", version)));
  // Root, workspace and dock objects above the layout's own splits.
  if (wsDepth(doc) > kMaxLayoutDepth + 3)
    return std::unexpected(errs::New("ui.bad_layout", "layout nests too deep"));
  foreign.clear();
  for (const vntext::Node& w : doc.Blocks) {
    if (w.Head != "workspace" || w.Label.empty()) continue;
    Preset* p = preset(w.Label);
    if (!p) p = restoreUser(w);
    if (!p) {
      foreign.push_back(w);
      continue;
    }
    if (const auto* t = w.Attr("title"); t && t->Kind() == vntext::KindString && !t->Str().empty())
      storedTitle(*p, t->Str());
    if (wsInt(w.Attr("rev")) < p->Rev) continue;
    auto& l = layouts[p->ID];
    if (const auto* tb = w.Attr("toolbar")) {
      l.toolbar = tb->Bool();
      l.set = true;
    }
    if (const vntext::Node* d = w.Block("dock")) l.tree = vntext::Write(*d);
  }
  return {};
}

}  // namespace vorn::editor::core::workspace
