// New files from the Assets panel: scenes, prefabs, animation clips and controllers, data
// documents and tables of every registered data type, scripts and script packages. Each
// flow asks for a name, checks it, writes the file and shows and selects the new asset.
// New folders.
#include "vorn/core/strs/strs.hpp"
#include "vorn/data/doc.hpp"
#include "vorn/editor/core/animedit/service.hpp"
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/editor/panels/assets/internal.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::panels::assets {

namespace strs = vorn::core::strs;
namespace ctxns = vorn::editor::core::context;

namespace {

// Wraps a braced argument list in the span that i18n::Note takes. The span points into the
// caller's list, which lives just until the calling statement ends, so these calls build the text
// in the same statement that uses it.
std::string crNote(std::string_view key, std::string_view en, std::initializer_list<i18n::Arg> args = {}) {
  return i18n::Note(key, en, std::span<const i18n::Arg>(args.begin(), args.size()));
}

// Written without a trailing slash, so a plain prefix test would also match a sibling such as
// "scripts2"; code that tests for a path below it has to check the separator as well.
constexpr std::string_view kScripts = "scripts";

}  // namespace

// Guards the package names typed in Script and Package. The character ranges are compared by hand,
// so the locale plays no part and non-ASCII letters are refused. "enemies2" passes, "2x" fails on
// its first character, "my-pkg" fails at the dash, and an empty name fails before s[0] is read.
bool ValidIdent(std::string_view s) {
  auto letter = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; };
  if (s.empty() || !letter(s[0])) return false;
  for (char ch : s)
    if (!letter(ch) && !(ch >= '0' && ch <= '9')) return false;
  return true;
}

// Cuts after the last dot: in "game.Enemy" the dot is at 4, so the result is "Enemy"; a name with
// no dot comes back whole. The result is a view into the argument and must not outlive that
// string.
std::string_view TypeShort(std::string_view fullName) {
  const size_t dot = fullName.rfind('.');
  return dot == std::string_view::npos ? fullName : fullName.substr(dot + 1);
}

// The pointers are the addresses of the registry's own descriptors, so they hold only while those
// stay in place. The order is the one Each visits in, and Actions lists its entries in the same
// order. Without a schema the list is empty.
std::vector<const schema::TypeDescriptor*> Creating::DataTypes() const {
  std::vector<const schema::TypeDescriptor*> out;
  if (p_.d.Schema == nullptr) return out;
  p_.d.Schema->Each([&](const schema::TypeDescriptor& t) {
    if (t.Kind == schema::TypeKind::Data && !t.Hidden) out.push_back(&t);
  });
  return out;
}

// An empty folder, where the panel has none to name, falls back to "assets" just as a source
// folder does, so the flows get a non-empty directory.
std::string Creating::folder() const {
  const std::string& folder = p_.list.Folder();
  return folder.empty() || SourceFolder(folder) ? std::string("assets") : folder;
}

// The order of the add calls is the order of the list. An entry whose service or hook is absent is
// left out rather than shown disabled, so callers should find an action by its Key, not by its
// position.
std::vector<services::CreateAction> Creating::Actions() {
  std::vector<services::CreateAction> out;
  const std::string cat = i18n::Tr("editor.assets.create_category", "Files");
  // The wrapper reads folder() when the action runs, not when the list is built, so an action kept
  // for a while still follows the folder then shown. The node id is ignored. The success returned
  // says merely that the flow was started: the name is answered later, and failures after that are
  // shown as notices. The stored functions hold this, so they must not outlive the object.
  auto add = [&](std::string key, std::string name, std::string icon, std::function<void(const std::string&)> run) {
    out.push_back({.Key = std::move(key),
                   .Name = std::move(name),
                   .Category = cat,
                   .Icon = std::move(icon),
                   .Run = [this, run = std::move(run)](vorn::core::ids::NodeID) -> errs::Status {
                     run(folder());
                     return {};
                   }});
  };
  if (p_.d.Files != nullptr && p_.d.Files->CanNewScene())
    add("file.scene", i18n::Tr("editor.assets.scene_file", "Scene (.vnscene)…"), "file.scene",
        [this](const std::string& f) { Scene(f); });
  if (p_.d.Files != nullptr && p_.d.Files->CanNewPrefab())
    add("file.prefab", i18n::Tr("editor.assets.prefab_file", "Prefab (.vnprefab)…"), "file.prefab",
        [this](const std::string& f) { Prefab(f); });
  add("file.script", i18n::Tr("editor.assets.script_file", "Script (.vns)…"), "file.script",
      [this](const std::string& f) { Script(f); });
  add("file.script_package", i18n::Tr("editor.assets.script_package", "Script Package…"), "file.package",
      [this](const std::string& f) { Package(f); });
  add("file.animation", i18n::Tr("editor.assets.animation_clip", "Animation Clip (.vnanim)…"), "anim.key",
      [this](const std::string& f) { Animation(f, false); });
  add("file.controller", i18n::Tr("editor.assets.animation_controller", "Animation Controller (.vnctrl)…"), "anim.graph",
      [this](const std::string& f) { Animation(f, true); });
  if (p_.d.ImportFile)
    add("file.import", i18n::Tr("editor.assets.import_file", "Import File…"), "file.open",
        [this](const std::string& f) { p_.d.ImportFile(f); });
  // Two entries per type. The key carries the full name, so "a.Item" and "b.Item" stay apart even
  // though both labels read "Item". The lambdas keep the descriptor's pointer, which must still be
  // valid when the action runs.
  for (const schema::TypeDescriptor* t : DataTypes()) {
    const i18n::Arg type = i18n::Str("type", TypeShort(t->FullName));
    add("file.data." + t->FullName, i18n::Tr("editor.assets.data_file", "Data: {type} (.vndata)…", {&type, 1}),
        "file.data", [this, t](const std::string& f) { Data(f, *t, false); });
    add("file.table." + t->FullName, i18n::Tr("editor.assets.table_file", "Table: {type} (.vntable)…", {&type, 1}),
        "file.table", [this, t](const std::string& f) { Data(f, *t, true); });
  }
  return out;
}

// The lambda uses Files without a null check because newDoc returns before asking when Files is
// null. Prefab relies on the same guard. Neither goes through createAndOpen, so this class does
// not navigate to the new scene or prefab.
void Creating::Scene(const std::string& dir) {
  newDoc(dir, i18n::Tr("editor.assets.new_scene", "New scene"), ".vnscene",
         [this](const std::string& p) { return p_.d.Files->NewScene(p); });
}

void Creating::Prefab(const std::string& dir) {
  newDoc(dir, i18n::Tr("editor.assets.new_prefab", "New prefab"), ".vnprefab",
         [this](const std::string& p) { return p_.d.Files->NewPrefab(p); });
}

// The create step shared by clips, controllers, data documents and tables. An error from
// CreateFile is returned before any navigation, and newDoc then reports it. On success the file is
// opened first and selected afterwards, when newDoc calls Created.
errs::Status Creating::createAndOpen(const std::string& path, std::string_view bytes) {
  if (p_.d.Files == nullptr) return {};
  auto got = p_.d.Files->CreateFile(path, bytes);
  if (got.Err) return std::unexpected(got.Err);
  if (p_.d.Nav != nullptr) p_.d.Nav->Open(ctxns::Location{.Path = path, .Offset = -1, .Target = ctxns::TargetAsset});
  return {};
}

// The starting bytes are made when the name is submitted, not when it is asked. Controller text
// can fail to build; that error leaves through the Status before createAndOpen is reached, so no
// file is written.
void Creating::Animation(const std::string& dir, bool controller) {
  auto create = [this, controller](const std::string& p) -> errs::Status {
    std::string bytes;
    if (controller) {
      auto text = core::animedit::NewControllerText();
      if (!text) return std::unexpected(text.error());
      bytes = std::move(*text);
    } else {
      bytes = core::animedit::NewClipText();
    }
    return createAndOpen(p, bytes);
  };
  if (controller)
    newDoc(dir, i18n::Tr("editor.assets.new_animation_controller", "New animation controller"), ".vnctrl", create);
  else
    newDoc(dir, i18n::Tr("editor.assets.new_animation_clip", "New animation clip"), ".vnanim", create);
}

// The type name is copied into a string because the create step runs after this call has returned,
// when the reference t may no longer be good. The full name goes into the document and the short
// one into the title. Nothing but the type is set, so a new table has no rows.
void Creating::Data(const std::string& dir, const schema::TypeDescriptor& t, bool table) {
  const std::string type = t.FullName;
  const i18n::Arg name = i18n::Str("fullname", TypeShort(type));
  auto create = [this, type, table](const std::string& p) {
    std::string bytes;
    if (table) {
      data::TableDoc doc;
      doc.Type = type;
      bytes = data::WriteTable(doc);
    } else {
      data::Doc doc;
      doc.Type = type;
      bytes = data::WriteDoc(doc);
    }
    return createAndOpen(p, bytes);
  };
  if (table)
    newDoc(dir, i18n::Tr("editor.assets.new_fullname_table", "New {fullname} table", {&name, 1}), ".vntable", create);
  else
    newDoc(dir, i18n::Tr("editor.assets.new_fullname_data", "New {fullname} data", {&name, 1}), ".vndata", create);
}

// The common path of every flow that asks for a single file name. It queues a question and returns
// at once; the rest happens in Submit. The checks go from name to extension to existing file, and
// the first that fails gives a notice and ends the flow without calling create or asking again.
void Creating::newDoc(const std::string& dir, std::string title, std::string ext,
                   std::function<errs::Status(const std::string&)> create) {
  if (p_.d.Files == nullptr || p_.d.Notices == nullptr) return;
  // UniqueFile gives a whole path, of which the field shows just the stem. With "untitled.vnscene"
  // and "untitled 2.vnscene" taken, the user sees "untitled 3".
  const std::string proposal = p_.d.Files->UniqueFile(dir, "untitled", ext);
  ctxns::Question q;
  q.Title = std::move(title);
  q.Fields = {i18n::Tr("editor.assets.name", "Name")};
  q.Values = {std::string(paths::Stem(proposal))};
  q.Buttons = {i18n::Tr("editor.assets.create", "Create"), i18n::Tr("editor.assets.cancel", "Cancel")};
  // The folder, extension and create step are held by value, since the answer comes after newDoc's
  // own arguments are gone.
  q.Submit = [this, dir, ext, create = std::move(create)](const std::vector<std::string>& v) {
    // A missing answer counts as an empty one, and blanks around the name are dropped before it is
    // checked, so " my level " becomes "my level".
    std::string n(strs::TrimSpace(v.empty() ? std::string_view() : std::string_view(v[0])));
    if (!ValidName(n)) {
      p_.notify(ctxns::LevelError, crNote("editor.assets.name_is_not_a_valid", "{name} is not a valid file name",
                                       {i18n::Str("name", n)}));
      return;
    }
    // A name typed with its extension keeps it once, as a rename does.
    if (!n.ends_with(ext)) n += ext;
    // The proposal was free, but the user may have typed another name or the file may have
    // appeared since, so the path is tested again. The test needs the extension in place:
    // "untitled" in "scenes" is looked up as "scenes/untitled.vnscene".
    const std::string path = paths::Join(dir, n);
    if (p_.d.Files->Exists(path)) {
      p_.notify(ctxns::LevelError,
                crNote("editor.assets.rel_already_exists", "{rel} already exists", {i18n::Str("rel", path)}));
      return;
    }
    // Created must wait for success, as it moves the panel to the new file and clears the search.
    if (auto st = create(path); !st) {
      p_.report(st.error());
      return;
    }
    Created(path);
  };
  p_.d.Notices->Ask(std::move(q));
}

// The listing is brought up to date before Show and Lookup, since the file was not in it until
// now. The search text is emptied so that it cannot keep the new file out of view. If the pipeline
// does not know the path, the folder has changed but the selection stays as it was.
void Creating::Created(const std::string& path) {
  p_.list.Invalidate();
  p_.list.Refresh();
  p_.list.Show(ParentOf(path));
  p_.list.Search().clear();
  // Folder() is read after Show, so this opens the parent of the folder now shown: for
  // "assets/enemies/a.vndata" that is "assets".
  p_.list.Expanded().emplace(ParentOf(p_.list.Folder()));
  if (p_.d.Pipeline == nullptr) return;
  auto [id, known] = p_.d.Pipeline->Lookup(path);
  if (!known) return;
  p_.pick.Only(id);
  p_.pick.ScrollTo(id);
}

// Asks one of two questions. Inside a package just the script name is needed; elsewhere the
// package is asked too. Both end in createScript.
void Creating::Script(const std::string& dir) {
  if (p_.d.Files == nullptr || p_.d.Notices == nullptr) return;
  ctxns::Question q;
  q.Buttons = {i18n::Tr("editor.assets.create", "Create"), i18n::Tr("editor.assets.cancel", "Cancel")};
  const std::string scriptName = i18n::Tr("editor.assets.script_name", "Script name");
  // "scripts" and "scripts/" name no package and take the other branch; "scripts/a", nine
  // characters, is the shortest that passes. The slash at index 7 keeps "scripts2/a" out.
  if (dir.size() > kScripts.size() + 1 && dir.starts_with(kScripts) && dir[kScripts.size()] == '/') {
    q.Title = i18n::Tr("editor.assets.new_script_in_package_dir", "New script in package {dir}",
                       {i18n::Str("dir", p_.d.Files->PackageOf(dir))});
    q.Fields = {scriptName};
    q.Values = {"NewScript"};
    q.Submit = [this, dir](const std::vector<std::string>& v) { createScript(dir, v.empty() ? "" : v[0]); };
  } else {
    q.Title = i18n::Tr("editor.assets.new_script", "New script");
    q.Message = i18n::Tr("editor.assets.scripts_live_in_a_package", "Scripts live in a package folder under scripts/");
    q.Fields = {i18n::Tr("editor.assets.package", "Package"), scriptName};
    q.Values = {"", "NewScript"};
    // Checks just the package name; the script name is left to CreateScript. An existing package
    // is accepted here, while Package refuses one.
    q.Submit = [this](const std::vector<std::string>& v) {
      const std::string pkg(strs::TrimSpace(v.empty() ? std::string_view() : std::string_view(v[0])));
      if (!ValidIdent(pkg)) {
        p_.notify(ctxns::LevelError, crNote("editor.assets.pkg_is_not_a_valid", "{pkg} is not a valid package name",
                                         {i18n::Str("pkg", pkg)}));
        return;
      }
      createScript(paths::Join(kScripts, pkg), v.size() > 1 ? v[1] : "");
    };
  }
  p_.d.Notices->Ask(std::move(q));
}

// Makes a package folder together with its first script, both from one answer.
void Creating::Package(const std::string& dir) {
  if (p_.d.Files == nullptr || p_.d.Notices == nullptr) return;
  // A package started inside the scripts tree is nested where the user stands: "bosses" in
  // "scripts/enemies" gives "scripts/enemies/bosses". From "assets", "items" gives
  // "scripts/items".
  const std::string base = dir == kScripts || paths::Under(dir, kScripts) ? dir : std::string(kScripts);
  ctxns::Question q;
  q.Title = i18n::Tr("editor.assets.new_script_package", "New script package");
  q.Message = i18n::Tr("editor.assets.new_package_message", "Creates {dir}/<package>/ with its first script",
                       {i18n::Str("dir", base)});
  q.Fields = {i18n::Tr("editor.assets.package", "Package"), i18n::Tr("editor.assets.first_script", "First script")};
  q.Values = {"", "NewScript"};
  q.Buttons = {i18n::Tr("editor.assets.create", "Create"), i18n::Tr("editor.assets.cancel", "Cancel")};
  q.Submit = [this, base](const std::vector<std::string>& v) {
    const std::string pkg(strs::TrimSpace(v.empty() ? std::string_view() : std::string_view(v[0])));
    if (!ValidIdent(pkg)) {
      p_.notify(ctxns::LevelError, crNote("editor.assets.pkg_is_not_a_valid", "{pkg} is not a valid package name",
                                       {i18n::Str("pkg", pkg)}));
      return;
    }
    const std::string dirPath = paths::Join(base, pkg);
    if (p_.d.Files->Exists(dirPath)) {
      p_.notify(ctxns::LevelError, crNote("editor.assets.pkgdir_already_exists", "{pkgdir} already exists",
                                       {i18n::Str("pkgdir", dirPath)}));
      return;
    }
    // The folder comes before the script that goes into it, and a failure here ends the flow
    // before any script is attempted.
    if (p_.d.Pipeline != nullptr)
      if (auto st = p_.d.Pipeline->Mkdir(dirPath); !st) {
        p_.report(st.error());
        return;
      }
    // Done before createScript, so the folder that holds the package is expanded even when the
    // script is refused and Created is not reached.
    p_.list.Expanded().emplace(base);
    createScript(dirPath, v.size() > 1 ? v[1] : "");
  };
  p_.d.Notices->Ask(std::move(q));
}

// The last step of both script flows. CreateScript chooses the file name, turning "MainMenu" into
// "main_menu.vns", so the path it returns has to be used from here on rather than one joined from
// the typed name. A refused name comes back as its error and is reported.
void Creating::createScript(const std::string& dir, std::string_view name) {
  if (p_.d.Files == nullptr) return;
  auto path = p_.d.Files->CreateScript(dir, strs::TrimSpace(name));
  if (!path) {
    p_.report(path.error());
    return;
  }
  Created(*path);
  // The new script is already shown and selected at this point; without a script editor or
  // navigation just the opening is skipped.
  if (!p_.d.Files->ScriptEditor() || p_.d.Nav == nullptr) return;
  p_.d.Nav->Open(ctxns::Location{.Path = *path, .Line = 3, .Col = 1, .Offset = -1});
}

// Asks nothing: it takes the first free name, makes the folder and starts a rename on it, so the
// name can be typed in place. The parent is expanded for the new row to be visible. A failed Mkdir
// returns before the rename starts, as there would be nothing to rename.
void Creating::NewFolder(std::string_view parent) {
  if (p_.d.Pipeline == nullptr) return;
  // The folder's name is a file name, the same in every interface language.
  const std::string p = p_.d.Pipeline->UniqueDir(paths::Join(parent, "New Folder"));
  if (auto st = p_.d.Pipeline->Mkdir(p); !st) {
    p_.report(st.error());
    return;
  }
  p_.list.Expanded().emplace(parent);
  p_.renames.StartDir(p);
  p_.list.Invalidate();
}

}  // namespace vorn::editor::panels::assets
