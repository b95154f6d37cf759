// Try-source projects: a page's runnable example turned into a self-contained source
// project for the exported documentation (the scene, its script, prefabs and the source
// assets beside it, each with a .meta), and the check that such a project holds together
// and needs nothing from outside but engine modules and built-in assets.
#include <algorithm>
#include <cctype>
#include <set>

#include "vorn/asset/meta.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/internal.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/script/parser/parser.hpp"

namespace vorn::engine::docs {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace vntext = vorn::format::vntext;

namespace {

// Limits of 16 MiB for one file, and 64 MiB and 512 files for a project. The folder walk applies
// them while reading, and checkTrySource applies them again once generated files have been added.
constexpr size_t kTsFileLimit = 16 * 1024 * 1024;
constexpr size_t kTsTotalLimit = 64 * 1024 * 1024;
constexpr size_t kTsFileCount = 512;
// The high word shared by every built-in engine asset.
constexpr uint64_t kTsBuiltinHi = 0xb190000000000000ull;

errs::Error tsFail(std::string text) { return errs::Plain(std::move(text)); }

std::string tsText(const vfs::Bytes& b) { return std::string(b.begin(), b.end()); }

// A generated .meta document for one file of the project.
std::string tsMeta(core::ids::AssetID id, std::string importer) {
  asset::SourceMeta m;
  m.ID = id;
  m.Importer = std::move(importer);
  m.Version = 1;
  return asset::MarshalSourceMeta(m);
}

// The assets folder walked root first, each folder's entries in lexical order.
errs::Status tsWalk(const vfs::Tree& tree, const std::string& root, TrySource& out) {
  // Trees that can describe their files also get the link check below; for others the pointer is
  // null and the check is skipped.
  const auto* stat = dynamic_cast<const SourceStatTree*>(&tree);
  size_t total = 0;
  std::vector<std::string> stack{root};
  while (!stack.empty()) {
    const std::string dir = std::move(stack.back());
    stack.pop_back();
    auto listed = tree.ReadDir(dir);
    if (!listed) return std::unexpected(listed.error());
    std::vector<std::string> folders;
    for (const auto& d : *listed) {
      const std::string path = dir + "/" + d.Name;
      if (stat != nullptr) {
        auto info = stat->StatSource(path);
        if (!info) return std::unexpected(info.error());
        // Refused before the entry is read or entered, so a link cannot pull content from
        // elsewhere into the project.
        if (info->Type == SourceFileType::Link) return std::unexpected(tsFail("source symlink rejected: " + path));
      }
      if (d.IsDir) {
        // Folders whose names start with a dot are left out with everything in them; this does not
        // apply to files.
        if (!d.Name.starts_with(".")) folders.push_back(path);
        continue;
      }
      auto bytes = readTrySource(tree, path);
      if (!bytes) return std::unexpected(bytes.error());
      total += bytes->size();
      // Tested before the file is stored, so the map never grows past the limit.
      if (out.Files.size() >= kTsFileCount || total > kTsTotalLimit)
        return std::unexpected(tsFail("try source project exceeds file/byte budget"));
      // Keys are relative to the assets folder: scenes/a.assets/scripts/x.vns becomes
      // scripts/x.vns.
      out.Files[path.substr(root.size() + 1)] = tsText(*bytes);
    }
    // Folders are taken in lexical order, each one's content before the next folder's.
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) stack.push_back(std::move(*f));
  }
  return {};
}

// The checker's working state.
struct tsCheck {
  // Held by reference, so the state must outlive the checker.
  const State& st;
  std::map<std::string, std::string> declared;  // identifier text to the meta that declared it
  std::set<std::string> refs;
  std::set<std::string> modules;

  // Adds a module and, through Requires, everything it depends on. Modules already in the set are
  // skipped, which also ends the loop when requirements form a circle; names the state does not
  // know are ignored.
  void addModule(std::string_view m) {
    std::vector<std::string> todo{std::string(m)};
    while (!todo.empty()) {
      std::string id = std::move(todo.back());
      todo.pop_back();
      if (id.empty() || modules.contains(id)) continue;
      const module::Info* info = st.mod(id);
      if (info == nullptr) continue;
      modules.insert(id);
      // Pushed in reverse, so the stack hands them back in their declared order.
      for (auto r = info->Requires.rbegin(); r != info->Requires.rend(); ++r) todo.push_back(*r);
    }
  }

  // Gathers asset references from a value and whatever is nested in its lists and structs. It
  // keeps its own stack instead of recursing, so deep nesting does not use up the call stack.
  void collect(const vntext::Value& root) {
    std::vector<const vntext::Value*> todo{&root};
    while (!todo.empty()) {
      const vntext::Value* v = todo.back();
      todo.pop_back();
      // Empty and all-zero references are not collected, so they need no source in the project.
      if (v->Kind() == vntext::KindAssetRef && !v->Str().empty() && v->Str() != std::string(32, '0'))
        refs.insert(std::string(v->Str()));
      if (v->Kind() == vntext::KindList)
        for (auto it = v->List().rbegin(); it != v->List().rend(); ++it) todo.push_back(&*it);
      if (v->Kind() == vntext::KindStruct)
        for (auto it = v->Obj().rbegin(); it != v->Obj().rend(); ++it) todo.push_back(&it->Value);
    }
  }

  // Visits a document's nodes, collecting references from attributes and fields. A component node
  // also brings in the module that owns the component, found by its label; an unknown label adds
  // nothing.
  void walk(const vntext::Node& root) {
    std::vector<const vntext::Node*> todo{&root};
    while (!todo.empty()) {
      const vntext::Node* n = todo.back();
      todo.pop_back();
      if (n->Head == "component")
        if (const Entry* e = st.find(n->Label)) addModule(e->Owner);
      for (const auto& a : n->Attrs) collect(a.Value);
      for (const auto& f : n->Fields) collect(f.Value);
      for (auto it = n->Blocks.rbegin(); it != n->Blocks.rend(); ++it) todo.push_back(&*it);
    }
  }

  // An ID may be declared once in the whole project, sub-assets included. A failed emplace leaves
  // the first path in place, so the error can name both files.
  errs::Status declare(const core::ids::AssetID& id, const std::string& path) {
    auto [it, fresh] = declared.emplace(id.String(), path);
    if (!fresh)
      return std::unexpected(tsFail("duplicate source AssetID " + id.String() + " in " + it->second + " and " + path));
    return {};
  }

  // Every quoted "vorn/…" text of a script that names a documented entry.
  void scriptModules(std::string_view b) {
    for (size_t at = b.find("\"vorn/"); at != std::string_view::npos; at = b.find("\"vorn/", at + 1)) {
      size_t end = at + 6;
      while (end < b.size() && (std::islower(static_cast<unsigned char>(b[end])) ||
                                std::isdigit(static_cast<unsigned char>(b[end])) || b[end] == '_' || b[end] == '/'))
        ++end;
      // Drops an empty name, one that runs to the end of the text, and one that stops at anything
      // but the closing quote, such as a capital letter.
      if (end == at + 6 || end >= b.size() || b[end] != '"') continue;
      // The lookup text is the path without its quotes, for instance vorn/input.
      if (const Entry* e = st.find(b.substr(at + 1, end - at - 1))) addModule(e->Owner);
    }
  }
};

// Tells which files are parsed as documents and searched for references.
bool tsDocument(std::string_view path) {
  static constexpr std::string_view exts[] = {".vorn",    ".vnmat",   ".vnanim",   ".vnctrl",
                                              ".vndata",  ".vnmixer", ".vnscene",  ".vntable",
                                              ".vnprefab", ".vnpreset", ".vnanimator"};
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name, as in a.b/c, and is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
  return std::find(std::begin(exts), std::end(exts), path.substr(dot)) != std::end(exts);
}

}  // namespace

// Derives the ID from the owner, scene and file name alone, so repeated exports give a generated
// file the same ID. Any change to how the key is built gives every generated file a new one.
core::ids::AssetID trySourceID(const module::DocSource& src, std::string_view scene, std::string_view file) {
  std::string key = "vorn/docs/source/v1/" + src.Owner + "/";
  key += scene;
  key += '/';
  key += file;
  const auto sum = core::digest::Of(key);
  core::ids::AssetID id;
  for (int i = 0; i < 8; ++i) {
    // The first eight digest bytes fill Hi and the next eight Lo, most significant byte first.
    id.Hi = id.Hi << 8 | sum[size_t(i)];
    id.Lo = id.Lo << 8 | sum[size_t(i + 8)];
  }
  return id;
}

// Where the tree can describe the file, its type and size are checked before reading, so an
// oversized one is not loaded at all. The size is checked again on the bytes read, which covers
// trees without that ability.
errs::Result<vfs::Bytes> readTrySource(const vfs::Tree& tree, std::string_view name) {
  if (const auto* stat = dynamic_cast<const SourceStatTree*>(&tree)) {
    auto info = stat->StatSource(name);
    if (!info) return std::unexpected(info.error());
    if (info->Type != SourceFileType::Regular || info->Size > int64_t(kTsFileLimit))
      return std::unexpected(tsFail("not a bounded regular source file: " + std::string(name)));
  }
  auto bytes = tree.ReadFile(name);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() > kTsFileLimit) return std::unexpected(tsFail("source file exceeds limit: " + std::string(name)));
  return bytes;
}

// Returns the package name a script declares. Diagnostics below error severity are tolerated; an
// error or a missing package name fails the call.
errs::Result<std::string> trySourceScriptPackage(std::string_view name, std::string_view source) {
  script::source::Manager m;
  auto r = script::parser::ParseSource(m, std::string(name), std::string(source));
  const bool broken = std::any_of(r.Diags.begin(), r.Diags.end(), [](const script::diag::Diagnostic& d) {
    return d.Severity == script::diag::Severity::Error;
  });
  if (broken || !r.File || r.File->Package == nullptr || r.File->Package->Name.empty())
    return std::unexpected(tsFail("invalid example script package: " + std::string(name)));
  return std::string(r.File->Package->Name);
}

// Builds the project in layers: the assets folder first, then the entry scene, script and prefabs
// held by the entry, which replace the copies from the folder. Metas already present are kept, and
// generated ones fill the gaps. The order matters because the later steps search the files
// gathered so far for the place to write to.
errs::Result<TrySource> Registry::exportTrySource(const module::DocSource& src, std::string_view scene,
                                                  const Entry& e) const {
  if (!src.FS) return std::unexpected(tsFail("the documentation source has no file tree"));
  const vfs::Tree& tree = *src.FS;
  TrySource r;
  r.EntryScene = "scenes/main.vnscene";
  std::string assets(scene);
  if (assets.ends_with(".vnscene")) assets.resize(assets.size() - 8);
  assets += ".assets";
  if (auto listed = tree.ReadDir(assets); listed) {
    if (auto walked = tsWalk(tree, assets, r); !walked) return std::unexpected(walked.error());
  } else if (!errs::Has(listed.error(), "vfs.not_found")) {
    return std::unexpected(listed.error());
  }

  auto meta = [&](std::string_view path, core::ids::AssetID id, std::string importer) {
    r.Files[std::string(path) + ".meta"] = tsMeta(id, std::move(importer));
  };
  if (auto project = r.Files.find("project.vorn"); project != r.Files.end()) {
    auto root = vntext::Parse(project->second, "project.vorn");
    if (!root || root->Head != "project") return std::unexpected(tsFail("invalid source project.vorn"));
    // Only an explicit true is refused; an absent native field passes.
    if (const auto* native = root->Field("native"); native && native->Kind() == vntext::KindBool && native->Bool())
      return std::unexpected(tsFail("try example cannot include native project code"));
    const auto* main = root->Field("mainScene");
    if (main == nullptr) return std::unexpected(tsFail("source project has no mainScene"));
    const std::string mainID(main->Str());
    bool matched = false;
    // The project names its main scene by ID, so the path is found through the scene metas. The
    // loop runs on after a match, so a malformed scene meta is still reported.
    for (const auto& [path, bytes] : r.Files) {
      if (!path.ends_with(".vnscene.meta")) continue;
      auto m = asset::ParseSourceMeta(bytes, path);
      if (!m) return std::unexpected(m.error());
      if (!matched && m->ID.String() == mainID) {
        // Removes the five characters of ".meta" to get the scene's own path.
        r.EntryScene = path.substr(0, path.size() - 5);
        matched = true;
      }
    }
    if (!matched) return std::unexpected(tsFail("source project mainScene has no source/meta pair"));
  } else {
    meta(r.EntryScene, trySourceID(src, scene, r.EntryScene), "scene");
  }
  // The entry's text replaces any copy from the folder, so the exported scene is the one the
  // documentation runs.
  r.Files[r.EntryScene] = e.Try;

  if (!e.TryScript.empty()) {
    std::vector<std::string> scripts;
    bool same = false;
    for (const auto& [path, bytes] : r.Files) {
      if (!path.ends_with(".vns")) continue;
      scripts.push_back(path);
      same = same || bytes == e.TryScript;
    }
    // Nothing is written when some script in the folder already equals the entry's text, wherever
    // it lies.
    if (!same) {
      auto pkg = trySourceScriptPackage("main.vns", e.TryScript);
      if (!pkg) return std::unexpected(pkg.error());
      // With two or more scripts and none equal, there is no telling which one the entry's text
      // should replace.
      if (scripts.size() > 1)
        return std::unexpected(
            tsFail("try script differs from a multiple-script source project; synchronize the source"));
      // A lone script is replaced in place. Otherwise the folder takes the package name, because
      // checkTrySource requires the two to agree: package demo goes to scripts/demo/main.vns.
      const std::string target = scripts.size() == 1 ? scripts[0] : "scripts/" + *pkg + "/main.vns";
      r.Files[target] = e.TryScript;
      // An existing meta is kept, so references to the script's ID still resolve.
      if (!r.Files.contains(target + ".meta")) meta(target, trySourceID(src, scene, target), "script");
    }
  }

  for (const auto& [idText, text] : e.TryPrefabs) {
    auto id = core::ids::ParseAssetID(idText);
    if (!id) return std::unexpected(id.error());
    // This path is used unless a prefab meta from the folder carries the same ID; then that file
    // is overwritten and no duplicate ID arises.
    std::string target = "prefabs/" + idText + ".vnprefab";
    for (const auto& [path, bytes] : r.Files) {
      if (!path.ends_with(".vnprefab.meta")) continue;
      auto m = asset::ParseSourceMeta(bytes, path);
      if (!m) return std::unexpected(m.error());
      if (m->ID == *id) target = path.substr(0, path.size() - 5);
    }
    r.Files[target] = text;
    if (!r.Files.contains(target + ".meta")) meta(target, *id, "prefab");
  }

  // Checks the finished set, so generated files must meet the same rules as those from the folder.
  if (auto ok = checkTrySource(r); !ok) return std::unexpected(ok.error());
  return r;
}

// First goes through all files, collecting declared IDs, references and modules, and only then
// compares them, because a file may refer to one that comes later. AssetRefs and Modules are
// filled in only when every check has passed.
errs::Status Registry::checkTrySource(TrySource& r) const {
  tsCheck c{.st = *st_, .declared = {}, .refs = {}, .modules = {}};
  std::string moduleName = "game";
  if (auto project = r.Files.find("project.vorn"); project != r.Files.end()) {
    auto root = vntext::Parse(project->second, "project.vorn");
    if (!root) return std::unexpected(root.error());
    if (const auto* m = root->Field("module"); m && !m->Str().empty()) {
      std::string_view text = m->Str();
      while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
      const size_t slash = text.rfind('/');
      // The last path segment serves as the package name for scripts directly in scripts/:
      // games/demo/ loses its trailing slash and gives demo. Without a project file or module
      // field the name stays game.
      moduleName = text == "/" || slash == std::string_view::npos ? std::string(text) : std::string(text.substr(slash + 1));
    }
  }
  const std::string entryMeta = r.EntryScene + ".meta";
  auto found = r.Files.find(entryMeta);
  auto entry = asset::ParseSourceMeta(found == r.Files.end() ? std::string_view() : std::string_view(found->second),
                                      entryMeta);
  if (!entry) return std::unexpected(errs::Plain("entry scene metadata: " + entry.error().Text(), entry.error()));
  // The entry scene counts as referenced although nothing may point to it, so its ID must be
  // declared and is listed in AssetRefs.
  c.refs.insert(entry->ID.String());
  c.addModule("engine");

  size_t total = 0;
  for (const auto& [p, b] : r.Files) {
    total += b.size();
    if (b.size() > kTsFileLimit || total > kTsTotalLimit || r.Files.size() > kTsFileCount)
      return std::unexpected(tsFail("try source exceeds resource budget"));
    if (p.ends_with(".meta")) {
      auto m = asset::ParseSourceMeta(b, p);
      if (!m) return std::unexpected(m.error());
      // A meta must have its file beside it, so removing a source means removing its meta too.
      if (!r.Files.contains(p.substr(0, p.size() - 5))) return std::unexpected(tsFail("metadata has no source: " + p));
      if (auto ok = c.declare(m->ID, p); !ok) return ok;
      for (const auto& sub : m->Subs)
        if (auto ok = c.declare(sub.ID, p); !ok) return ok;
      // Importer settings can point to other assets, and those must be in the project as well.
      for (const auto& [key, value] : m->Settings.Values()) c.collect(value);
    } else if (p.ends_with(".vns")) {
      auto pkg = trySourceScriptPackage(p, b);
      if (!pkg) return std::unexpected(pkg.error());
      const std::string dir = strs::Dir(p);
      // Scripts directly in scripts/ use the module name, deeper ones their folder's name:
      // scripts/ui/a.vns must declare package ui.
      const std::string expected = dir == "scripts" ? moduleName : strs::Base(dir);
      if (!p.starts_with("scripts/") || *pkg != expected)
        return std::unexpected(tsFail("script package " + *pkg + " does not match its project directory: " + p));
      c.scriptModules(b);
    } else if (tsDocument(p)) {
      auto root = vntext::Parse(b, p);
      if (!root) return std::unexpected(root.error());
      c.walk(*root);
    }
  }

  // A set iterates in ascending byte order already.
  for (const auto& ref : c.refs) {
    auto id = core::ids::ParseAssetID(ref);
    if (!id) return std::unexpected(id.error());
    // A reference must be declared by a meta in the project or carry the high word of the built-in
    // assets, which the engine supplies.
    if (!c.declared.contains(ref) && id->Hi != kTsBuiltinHi)
      return std::unexpected(tsFail("referenced AssetID has no source in the example: " + ref));
  }
  // Both come from ordered sets, so the lists are sorted and free of repeats.
  r.AssetRefs.assign(c.refs.begin(), c.refs.end());
  r.Modules.assign(c.modules.begin(), c.modules.end());
  return {};
}

}  // namespace vorn::engine::docs
