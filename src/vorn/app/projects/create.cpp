/*
 * Creates projects on disk, from a template held in the executable or from an example in an engine
 * source tree, and lists what both sources offer. Create settles the root folder and the module
 * path first, then has writeTemplate or copyExample fill the folder, and loads the result as a
 * Project. Native files can be added only to a loaded template project. The last step, finish,
 * gives scenes and scripts their .meta files and saves the project, so changes made to the Project
 * in memory before it reach the project file.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "vorn/app/projects/projects.hpp"
#include "vorn/app/projects/walk.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/res/res.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::app::projects {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using errs::F;

namespace newproject_detail {

// Used when the caller names neither an example nor a template.
constexpr std::string_view kDefaultTemplate = "2d";
// The icon every template's project names, written as "icon.png" at its root.
constexpr std::string_view TemplateIcon = "templates/icon.png";

// A single folder name: what a template id or an example name must be before it is
// joined to a path, so that no name reaches outside the folder it is looked up in.
bool folderName(std::string_view s) {
  // So "2d" passes, while "", "..", "a/b" and "a\b" do not. A null character is refused too,
  // because a path handed to the system as a C string would end there.
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\\') == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

std::string templateIDs() {
  std::string out;
  for (const auto& t : Templates) out += (out.empty() ? "" : ", ") + std::string(t.ID);
  return out;
}

// The CMake name of a module path: letters, digits and "_" only.
std::string cmakeName(std::string_view module) {
  std::string out;
  // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
  // bytes outside ASCII.
  for (char c : module) out += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  // A leading digit gets a prefix: "my-game/ui" becomes "my_game_ui", "2048" becomes "game_2048",
  // and an empty path becomes "game_".
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0])) != 0) out = "game_" + out;
  return out;
}

// A path as the content of a quoted CMake argument: backslash, quote and the start of a
// variable reference are escaped, so the path stays one literal whatever it holds.
std::string cmakeQuoted(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' || c == '"' || c == '$') out += '\\';
    out += c;
  }
  return out;
}

// Expects a module path that Create has already checked, and an existing root folder. Whatever
// fails while reading or writing is wrapped into one vfs.io error; an unknown template is reported
// before anything is written.
errs::Status writeTemplate(const std::string& root, const std::string& id, const std::string& module) {
  const vfs::Tree& tree = engine::res::Files();
  const std::string base = "templates/" + id;
  if (!folderName(id) || !tree.ReadFile(base + "/project.vorn"))
    return std::unexpected(
        errs::New("project.bad_file", "unknown project template " + id, F("templates", templateIDs())));
  auto fail = [](errs::Error e) { return errs::Wrap("vfs.io", "cannot write the project template", std::move(e)); };
  auto write = [&](const std::string& rel, std::string text) -> errs::Status {
    const std::string target = strs::Join({root, rel});
    // The walk hands over files only, so each file's folder has to be made before the file is
    // written.
    if (auto made = project::MakeDirs(strs::Dir(target)); !made) return made;
    return project::WriteFile(target, text, 0644);
  };
  // Every template's game carries the same icon, which its project file names: an export
  // of a new project has an icon on every target.
  auto icon = tree.ReadFile(std::string(TemplateIcon));
  if (!icon) return std::unexpected(fail(icon.error()));
  if (auto ok = write("icon.png", std::string(icon->begin(), icon->end())); !ok) return std::unexpected(fail(ok.error()));
  auto ok = vfs::WalkFiles(tree, base, [&](const std::string& path) -> errs::Status {
    // Cuts off the base and the slash after it: with "templates/2d",
    // "templates/2d/scenes/main.vnscene" becomes "scenes/main.vnscene".
    const std::string rel = path.substr(base.size() + 1);
    if (rel == "preview.png") return {};
    auto bytes = tree.ReadFile(path);
    if (!bytes) return std::unexpected(bytes.error());
    std::string text(bytes->begin(), bytes->end());
    // The placeholders are replaced in every file of the template, whatever its kind. A checked
    // module path holds no braces, so the text put in here cannot form a placeholder for the later
    // replacements.
    text = strs::ReplaceAll(text, "{{module}}", module);
    text = strs::ReplaceAll(text, "{{template}}", id);
    text = strs::ReplaceAll(text, "{{white}}", asset::BuiltinID(0x10).String());
    text = strs::ReplaceAll(text, "{{cube}}", asset::BuiltinID(0x1).String());
    text = strs::ReplaceAll(text, "{{plane}}", asset::BuiltinID(0x2).String());
    return write(rel, std::move(text));
  });
  if (!ok) return std::unexpected(fail(ok.error()));
  return {};
}

// Rewrites the example's module path to the new one wherever it stands as a whole path:
// after the start of a line, a character that cannot be part of a path, or `"script/`,
// and before a character that cannot continue a path name, or the end of a line.
class renamer {
 public:
  renamer(std::string_view from, std::string_view to) : to_(to) {
    // With nothing to rename the pattern stays unset and apply returns its text unchanged. An
    // empty path must not reach the pattern, where it would match between other characters.
    if (from.empty() || from == to) return;
    // Renaming "demo" changes "demo/ui" and "\"script/demo\"", since a slash or a quote may follow
    // the path, but leaves "demo2" and "my/demo" alone. QuoteMeta keeps characters of the path
    // from acting as pattern syntax.
    re_ = std::make_unique<RE2>("(?m)(^|[^A-Za-z0-9_./-]|\"script/)" + RE2::QuoteMeta(from) + "([^A-Za-z0-9_-]|$)");
  }
  std::string apply(std::string text) const {
    // The two groups put back the characters matched around the path. RE2 reads a single digit
    // after the backslash, so a new path that starts with a digit does not alter the group number.
    if (re_) RE2::GlobalReplace(&text, *re_, "\\1" + to_ + "\\2");
    return text;
  }

 private:
  std::string to_;
  std::unique_ptr<RE2> re_;
};

// In the toolchain's module file, the line that points the engine module at a source
// tree gets the engine tree's path.
std::string redirectEngine(std::string text, const std::string& engine) {
  // Compiled once, at the first call. The groups keep the indentation, the quotes and the closing
  // parenthesis, so only the path between the quotes changes.
  static const RE2 line(R"re((?m)^([ \t]*set\([ \t]*VORN_ROOT[ \t]+")[^"\n]*("[ \t]*\)[ \t]*)$)re");
  // The replacement text of RE2 reads backslashes as escapes of its own.
  std::string rewrite;
  // The path is escaped twice, for CMake and then for RE2: "/a$b" becomes "/a\$b", the backslash
  // is doubled for the replacement text, and RE2 writes "/a\$b" into the file.
  for (char c : cmakeQuoted(engine)) {
    if (c == '\\') rewrite += '\\';
    rewrite += c;
  }
  RE2::GlobalReplace(&text, line, "\\1" + rewrite + "\\2");
  return text;
}

bool textKind(std::string_view name) {
  // Files of other kinds are copied byte for byte, since a rename could damage binary data. That
  // includes .meta files, so the example's assets keep their IDs and the references to them stay
  // valid.
  const std::string ext = strs::Ext(name);
  return ext == ".vorn" || ext == ".vnscene" || ext == ".vnprefab" || ext == ".vns" || ext == ".md" ||
         ext == ".vntext" || ext == NativeSourceExt;
}

errs::Status copyExample(const std::string& root, const std::string& name, const std::string& engine,
                         const std::string& module) {
  if (engine.empty())
    return std::unexpected(
        errs::New("project.bad_file", "examples need the engine source tree, pass --engine or set VORN_ROOT"));
  const std::string examples = strs::Join({engine, "examples"});
  // Called only once a name has turned out to be unknown, so a successful copy does not read the
  // examples folder.
  auto listed = [&] {
    std::string out;
    for (const auto& e : Examples(engine)) out += (out.empty() ? "" : ", ") + e;
    return out;
  };
  const std::string src = strs::Join({examples, name});
  // A name that is no example says which ones there are; the file it looked for is no
  // business of the user's.
  std::error_code ec;
  // The name is tested before it is used on disk. The overload with an error code does not throw;
  // a path that cannot be examined just counts as no folder.
  if (!folderName(name) || !std::filesystem::is_directory(src, ec)) {
    const std::string known = listed();
    if (known.empty())
      return std::unexpected(errs::New("project.not_found", "unknown example " + name + "; " + examples +
                                                                " holds no examples"));
    return std::unexpected(errs::New("project.not_found", "unknown example " + name, F("examples", known)));
  }
  // The example is loaded only for its module path, which the renamer needs in order to find what
  // to replace.
  auto ex = project::Load(src);
  if (!ex) return std::unexpected(errs::Wrap("project.bad_file", "the example " + name + " cannot be read", ex.error()));
  const renamer rn(ex->Module, module);
  auto ok = walk::Sorted(
      src,
      [&](const std::string& rel, walk::Kind kind) -> errs::Result<walk::Step> {
        const std::string base = strs::Base(rel);
        if (kind == walk::Kind::Dir) {
          // The empty path is the example's own folder, which must be entered whatever its name
          // is; SkipDir applies only to the folders below it.
          if (!rel.empty() && SkipDir(base)) return walk::Step::Skip;
          // Folders are made as the walk enters them, so a file's folder is there when the file is
          // written, and empty folders are copied too.
          if (auto made = project::MakeDirs(rel.empty() ? root : strs::Join({root, rel})); !made)
            return std::unexpected(made.error());
          return walk::Step::Enter;
        }
        // Native tests, the example's preview picture and anything that is neither a file nor a
        // folder stay behind.
        if (kind != walk::Kind::File || strs::HasSuffix(base, NativeTestSuffix) || rel == "preview.png")
          return walk::Step::Skip;
        auto bytes = project::ReadFile(strs::Join({src, rel}));
        if (!bytes) return std::unexpected(bytes.error());
        std::string text = std::move(*bytes);
        const bool moduleFile = rel == NativeModuleFile;
        if (textKind(base) || moduleFile) text = rn.apply(std::move(text));
        // The redirect comes after the rename, so the engine path it puts in is not searched for
        // the example's module path.
        if (moduleFile) text = redirectEngine(std::move(text), engine);
        if (auto w = project::WriteFile(strs::Join({root, rel}), text, 0644); !w) return std::unexpected(w.error());
        return walk::Step::Skip;
      },
      [](const std::string&, errs::Error e) { return e; });
  if (!ok) return std::unexpected(errs::Wrap("vfs.io", "cannot copy the example", ok.error()));
  return {};
}

// The native skeleton's files in the executable, by their target in the project.
constexpr std::pair<std::string_view, std::string_view> kNativeFiles[] = {
    {"native/module.cpp", "native/module.cpp.in"},
    {NativeModuleFile, "native/CMakeLists.txt.in"},
};

// Needs a loaded project, because the files are filled in from its module path and placed under
// its root.
errs::Status writeNative(project::Project& p, const std::string& engine) {
  if (engine.empty())
    return std::unexpected(
        errs::New("project.bad_file", "native projects need the engine source tree, pass --engine or set VORN_ROOT"));
  if (auto ok = project::MakeDirs(p.NativeDir()); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot create native/", ok.error()));
  for (const auto& [target, res] : kNativeFiles) {
    auto bytes = engine::res::Files().ReadFile(std::string(res));
    // A failed read and a failed write end up in the same status, so both are reported below with
    // the name of the target file.
    errs::Status ok = bytes ? errs::Status{} : errs::Status(std::unexpected(bytes.error()));
    if (ok) {
      std::string text(bytes->begin(), bytes->end());
      // The CMake name and the module path differ when the path has a slash or a dash: for
      // "my-game/ui" the first is "my_game_ui" and the second stays as it is.
      text = strs::ReplaceAll(text, "{{project}}", cmakeName(p.Module));
      text = strs::ReplaceAll(text, "{{module}}", p.Module);
      text = strs::ReplaceAll(text, "{{engine}}", cmakeQuoted(engine));
      ok = project::WriteFile(strs::Join({p.Root, target}), text, 0644);
    }
    if (!ok) return std::unexpected(errs::Wrap("vfs.io", "cannot write " + std::string(target), ok.error()));
  }
  // Set only after both files are written, and only in memory; finish saves it to the project
  // file.
  p.Native = true;
  return {};
}

// Writes a .meta file beside every file of the folder with the extension that has none.
errs::Status sidecars(project::Project& p, const std::string& folder, std::string_view ext, const char* importer,
                      bool missingOK, const char* failMsg) {
  // The walk covers subfolders as well. The project is changed in one case only, when a new .meta
  // gives the main scene its ID.
  auto ok = walk::Sorted(
      strs::Join({p.Root, folder}),
      [&](const std::string& rel, walk::Kind kind) -> errs::Result<walk::Step> {
        if (kind == walk::Kind::Dir) return walk::Step::Enter;
        if (kind != walk::Kind::File || strs::Ext(rel) != ext) return walk::Step::Skip;
        const std::string abs = strs::Join({p.Root, folder, rel});
        // An existing .meta is left alone, as it holds the ID by which other files refer to the
        // asset. Files copied from an example rely on this.
        if (project::Exists(abs + ".meta")) return walk::Step::Skip;
        asset::SourceMeta m = asset::NewSourceMeta(importer, 1, {});
        if (auto w = project::WriteFile(abs + ".meta", asset::MarshalSourceMeta(m), 0644); !w)
          return std::unexpected(errs::Wrap("vfs.io", failMsg, w.error()));
        // A project that already names a main scene keeps it. Otherwise the first main.vnscene in
        // walk order that gets a new .meta here is taken, even one in a subfolder.
        if (ext == ".vnscene" && p.MainScene.IsZero() && strs::Base(rel) == "main.vnscene") p.MainScene = m.ID;
        return walk::Step::Skip;
      },
      [&](const std::string&, errs::Error e) -> errs::Error {
        // An empty error tells the walk that nothing failed, so a project without a scripts folder
        // passes.
        if (missingOK && vfs::IsNotExist(e)) return {};
        return e;
      });
  return ok;
}

// The order matters: the scene pass may set MainScene, and Save must come last to write that
// together with the name and native flag set earlier. A missing scenes folder is an error, a
// missing scripts folder is not.
errs::Status finish(project::Project& p) {
  if (auto r = p.EnsureDirs(); r.Err) return std::unexpected(r.Err);
  for (const char* dir : {".vorn/cache", "exports"})
    if (auto ok = project::MakeDirs(strs::Join({p.Root, dir})); !ok)
      return std::unexpected(errs::Wrap("vfs.io", "cannot create the project layout", ok.error()));
  if (auto ok = sidecars(p, "scenes", ".vnscene", "scene", false, "cannot write a scene sidecar"); !ok) return ok;
  if (auto ok = sidecars(p, "scripts", ".vns", "script", true, "cannot write a script sidecar"); !ok) return ok;
  return p.Save();
}

}  // namespace newproject_detail

namespace npd = newproject_detail;

errs::Result<project::Project> Create(const CreateOptions& o) {
  if (strs::TrimSpace(o.Dir).empty()) return std::unexpected(errs::New("vfs.bad_path", "project directory is empty"));
  auto root = project::Absolute(o.Dir);
  if (!root) return std::unexpected(errs::Wrap("vfs.bad_path", "cannot resolve the project directory", root.error()));
  // Remembers whether the folder is Create's own, which decides if a later failure may remove it.
  bool made = false;
  if (DIR* d = ::opendir(root->c_str())) {
    bool empty = true;
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      // Every entry counts, hidden ones too: a folder that holds nothing but .git is not empty.
      if (n != "." && n != "..") empty = false;
    }
    ::closedir(d);
    if (!empty) return std::unexpected(errs::New("project.exists", "directory is not empty", F("dir", *root)));
  } else if (errno == ENOENT) {
    if (auto ok = project::MakeDirs(*root); !ok)
      return std::unexpected(errs::Wrap("vfs.io", "cannot create the project directory", ok.error()));
    made = true;
  } else {
    // Covers a path that exists but cannot be opened as a folder, such as a plain file.
    return std::unexpected(
        errs::Wrap("vfs.io", "cannot read the project directory", vfs::NewOSError("open", *root, errno)));
  }
  // Every failure from here on goes through this. It removes the folder with all that was written,
  // but only if Create made it; a folder that existed before is never deleted.
  auto fail = [&](errs::Error e) -> errs::Result<project::Project> {
    if (made) {
      std::error_code ec;
      std::filesystem::remove_all(*root, ec);
    }
    return std::unexpected(std::move(e));
  };

  // A name derived from the folder goes through the same two checks as one the caller gives.
  const std::string module = o.Module.empty() ? project::ModuleName(strs::Base(*root)) : o.Module;
  if (!project::ValidModuleChars(module))
    return fail(errs::New("project.bad_file", "module must match [a-z0-9_/-]+", F("module", module)));
  if (project::ReservedModule(module))
    return fail(errs::New("project.bad_file", "module path vorn is reserved for the engine", F("module", module)));

  errs::Result<project::Project> p;
  // An example takes precedence: when one is named, the Template and Native options are not looked
  // at.
  if (!o.Example.empty()) {
    if (auto ok = npd::copyExample(*root, o.Example, o.Engine, module); !ok) return fail(ok.error());
    p = project::Load(*root);
    if (!p) return fail(p.error());
    // The copied project file still carries the example's name, so the new folder's name replaces
    // it; finish saves the change.
    p->Name = strs::Base(*root);
  } else {
    const std::string id = o.Template.empty() ? std::string(npd::kDefaultTemplate) : o.Template;
    if (auto ok = npd::writeTemplate(*root, id, module); !ok) return fail(ok.error());
    p = project::Load(*root);
    if (!p) return fail(p.error());
    if (o.Native)
      if (auto ok = npd::writeNative(*p, o.Engine); !ok) return fail(ok.error());
  }
  if (auto ok = npd::finish(*p); !ok) return fail(ok.error());
  return p;
}

// Tries the given folder, then the environment variable, then the tree set at build time if there
// is one. A candidate that does not qualify is passed over without an error, so a wrong folder can
// still lead to a later candidate.
errs::Result<std::string> EngineRoot(std::string_view folder) {
  std::vector<std::string> candidates{std::string(folder)};
  if (const char* env = std::getenv("VORN_ROOT")) candidates.emplace_back(env);
#ifdef VORN_SOURCE_TREE
  candidates.emplace_back(VORN_SOURCE_TREE);
#endif
  for (const std::string& c : candidates) {
    if (c.empty()) continue;
    auto abs = project::Absolute(c);
    if (!abs) continue;
    auto text = project::ReadFile(strs::Join({*abs, NativeModuleFile}));
    if (!text) continue;
    // A readable module file is not enough: one of its lines, with the spaces around it trimmed,
    // must equal the engine's module line. This tells the engine's tree from a native project,
    // which has a file at the same place.
    for (const auto& line : strs::Split(*text, "\n"))
      if (strs::TrimSpace(line) == EngineModuleLine) return *abs;
  }
  return std::unexpected(errs::Plain("cannot locate the vorn source tree; pass --engine <dir> or set VORN_ROOT"));
}

std::vector<std::string> TemplateFiles(std::string_view id) {
  std::vector<std::string> out;
  // An id that is no folder name, or has no project file, gives an empty list and not an error.
  if (!npd::folderName(id)) return out;
  const std::string base = "templates/" + std::string(id);
  if (!engine::res::Files().ReadFile(base + "/project.vorn")) return out;
  (void)vfs::WalkFiles(engine::res::Files(), base, [&](const std::string& path) -> errs::Status {
    const std::string rel = path.substr(base.size() + 1);
    const std::string name = strs::Base(rel);
    if (name != "preview.png" && name[0] != '.') out.push_back(rel);
    return {};
  });
  // The icon lies outside the template's folder, so the walk does not find it, but writeTemplate
  // puts it into every project. It is added before sorting to take its proper place in the list.
  out.push_back("icon.png");
  std::sort(out.begin(), out.end());
  return out;
}

errs::Result<vfs::Bytes> TemplatePreview(std::string_view id) {
  if (!npd::folderName(id))
    return std::unexpected(errs::New("vfs.not_found", "file does not exist", F("path", id)));
  return engine::res::Files().ReadFile("templates/" + std::string(id) + "/preview.png");
}

std::vector<std::string> Examples(std::string_view engine) {
  std::vector<std::string> out;
  const std::string dir = strs::Join({engine, "examples"});
  DIR* d = ::opendir(dir.c_str());
  // A folder that is missing or cannot be read gives an empty list, which copyExample reports as
  // holding no examples.
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    const std::string abs = strs::Join({dir, n});
    // stat follows links, so a link to a folder counts as well. Folders without a project file are
    // left out.
    if (::stat(abs.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && project::Exists(strs::Join({abs, "project.vorn"})))
      out.push_back(std::move(n));
  }
  ::closedir(d);
  // readdir gives entries in no fixed order, so sorting keeps the list the same on every machine.
  std::sort(out.begin(), out.end());
  return out;
}

errs::Result<vfs::Bytes> ExamplePreview(std::string_view engine, std::string_view name) {
  // A name that is no plain folder name gets the error of a missing file, without the disk being
  // touched.
  if (!npd::folderName(name))
    return std::unexpected(vfs::NewOSError("open", std::string(name), ENOENT));
  auto bytes = project::ReadFile(strs::Join({engine, "examples", name, "preview.png"}));
  if (!bytes) return std::unexpected(bytes.error());
  return vfs::Bytes(bytes->begin(), bytes->end());
}

}  // namespace vorn::app::projects
