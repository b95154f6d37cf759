// Script files: creation from a type name, the qualified names of the types a file
// declares, and attaching a script type to nodes as one history step.
#include <re2/re2.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/project/refactor/moves.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::assetops {

namespace strs = vorn::core::strs;

namespace scripts_detail {

// Plain ASCII ranges, so the result does not depend on the locale as the standard character
// functions do.
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool letter(char c) { return upper(c) || (c >= 'a' && c <= 'z') || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Accepts the same names as the declaration pattern below: "Door2" passes, "2Door" and an empty
// name do not.
bool identifier(std::string_view s) {
  if (s.empty() || digit(s.front())) return false;
  for (char c : s)
    if (!letter(c) && !digit(c)) return false;
  return true;
}

// The whole module path ("game" without a project or module).
std::string modulePath(const Editor& ed) {
  return ed.Project != nullptr && !ed.Project->Module.empty() ? ed.Project->Module : std::string("game");
}

// "game.ai.Guard" gives "Guard"; a name without a dot is returned whole.
std::string shortName(std::string_view qualified) {
  const size_t dot = qualified.rfind('.');
  return std::string(dot == std::string_view::npos ? qualified : qualified.substr(dot + 1));
}

// Compiled once, on first use. It searches plain text and so also matches inside comments, which
// is why ScriptTypesIn looks each name up in the registry.
const RE2& declaration() {
  static const RE2 re(R"(\bscript\s+([A-Za-z_][A-Za-z0-9_]*)\s*\{)");
  return re;
}

}  // namespace scripts_detail

namespace scd = scripts_detail;

std::string FileStem(std::string_view typeName) {
  std::string out;
  out.reserve(typeName.size() + 4);
  for (size_t i = 0; i < typeName.size(); ++i) {
    const char c = typeName[i];
    if (!scd::upper(c)) {
      out += c;
      continue;
    }
    // An underscore goes in only where a capital follows something other than a capital or an
    // underscore: "DoorKey" gives "door_key", "My_Door" gives "my_door", and "HTTPServer" stays
    // together as "httpserver".
    if (i > 0 && !scd::upper(typeName[i - 1]) && typeName[i - 1] != '_') out += '_';
    out += char(c - 'A' + 'a');
  }
  return out;
}

errs::Result<std::string> CreateScript(Editor& ed, std::string_view folder, std::string_view typeName) {
  // The name goes into both the path and the source text as it is, so it has to be checked first.
  if (!scd::identifier(typeName))
    return std::unexpected(errs::New("editor.document", std::string(typeName) + " is not a valid script name"));
  // Folder "scripts/ai" with type "DoorKey" gives "scripts/ai/door_key.vns".
  const std::string path = strs::Join({folder, FileStem(typeName) + ".vns"});
  const std::string text = "package " + project::refactor::PackageOf(ed.Project, folder) + "\n\nscript " +
                           std::string(typeName) + " {\n}\n";
  if (auto [id, err] = CreateFile(ed, path, text); err) return std::unexpected(err);
  return path;
}

// Turns a file's folder into the prefix of its type names: with module "game",
// "scripts/ai/guard.vns" gives "game.ai" and "scripts/guard.vns" gives "game". Slashes inside the
// module path become dots too.
std::string ScriptPrefix(Editor& ed, std::string_view path) {
  std::string rest = strs::Dir(path);
  if (rest.starts_with("scripts")) {
    rest.erase(0, 7);
    if (rest.starts_with("/")) rest.erase(0, 1);
  }
  std::string out = scd::modulePath(ed);
  if (!rest.empty() && rest != ".") out += "/" + rest;
  std::replace(out.begin(), out.end(), '/', '.');
  return out;
}

// Goes the other way from ScriptPrefix: with module "game", "game.ai.Guard" gives "scripts/ai" and
// "game.Guard" gives "scripts". Dots become slashes before the module is compared, because the
// module path may contain slashes itself.
std::string ScriptDir(Editor& ed, std::string_view qualified) {
  const size_t dot = qualified.rfind('.');
  if (dot == std::string_view::npos) return "scripts";
  std::string rest(qualified.substr(0, dot));
  std::replace(rest.begin(), rest.end(), '.', '/');
  if (const std::string module = scd::modulePath(ed); rest.starts_with(module)) {
    rest.erase(0, module.size());
    if (rest.starts_with("/")) rest.erase(0, 1);
  }
  return rest.empty() ? std::string("scripts") : "scripts/" + rest;
}

// Returns the registered types in the order the file declares them. No pipeline, an unknown ID, an
// unreadable file and a file without compiled types all give an empty list, so callers cannot tell
// these apart.
std::vector<std::string> ScriptTypesIn(Editor& ed, const AssetID& id) {
  std::vector<std::string> out;
  if (ed.Sources == nullptr) return out;
  auto [path, known] = ed.Sources->PathOf(id);
  if (!known) return out;
  auto text = project::ReadFile(ed.Sources->Abs(path));
  if (!text) return out;
  const std::string prefix = ScriptPrefix(ed, path);
  const schema::Registry* reg = ed.Types ? ed.Types->Schema() : nullptr;
  re2::StringPiece input(*text);
  std::string name;
  // Each match moves the input past itself, which ends the loop. The input is only a view, so the
  // text must stay alive until then.
  while (RE2::FindAndConsume(&input, scd::declaration(), &name)) {
    const schema::TypeDescriptor* d = reg != nullptr ? reg->ByName(prefix + "." + name) : nullptr;
    if (d != nullptr && d->Kind == schema::TypeKind::Script) out.push_back(d->FullName);
  }
  return out;
}

// Having no active document or no nodes counts as success and opens no history step.
errs::Status AttachScript(Editor& ed, std::span<const NodeID> nodes, std::string_view qualified) {
  document::SceneDocument* doc = ed.Docs != nullptr ? ed.Docs->Active() : nullptr;
  if (doc == nullptr || nodes.empty()) return {};
  const i18n::Arg args[] = {{"name", i18n::Arg::text, scd::shortName(qualified)}};
  auto tx = doc->History.Begin(i18n::Tr("editor.history.add", "Add {name}", args));
  scene::Scene* s = doc->Scene();
  for (const NodeID& n : nodes) {
    // A node that is not found skips only the duplicate test; AddScript still runs for it and
    // decides the outcome.
    if (auto h = history::commands::FindNode(s, n); h) {
      auto* sc = static_cast<scene::scriptcomp::ScriptComponent*>(s->GetByType(*h, scene::scriptcomp::ScriptTypeID));
      if (sc != nullptr && sc->Attachments)
        if (std::any_of(sc->Attachments->begin(), sc->Attachments->end(),
                        [&](const auto& a) { return a.TypeName == qualified; }))
          continue;
    }
    if (auto ok = tx->Exec(std::make_unique<history::commands::AddScript>(n, std::string(qualified))); !ok) {
      // The first failure ends the step for all nodes instead of committing those handled so far.
      tx->Abort();
      return ok;
    }
  }
  tx->Commit();
  return {};
}

void AttachScriptAsset(Editor& ed, std::span<const NodeID> nodes, const AssetID& id) {
  std::vector<std::string> types = ScriptTypesIn(ed, id);
  // Copied because the question may be answered after the caller's span is gone.
  std::vector<NodeID> targets(nodes.begin(), nodes.end());
  auto attach = [&ed](const std::vector<NodeID>& on, const std::string& type) {
    if (auto ok = AttachScript(ed, on, type); !ok) ed.Notify(context::LevelError, detail::message(ok.error()));
  };
  if (types.empty()) {
    ed.Notify(context::LevelWarning, i18n::Note("editor.assetops.the_file_has_no_compiled",
                                                "The file has no compiled script types, fix its errors first"));
    return;
  }
  if (types.size() == 1) {
    attach(targets, types[0]);
    return;
  }
  context::Question q;
  q.Title = i18n::Tr("editor.assetops.attach_script", "Attach script");
  q.Message = i18n::Tr("editor.assetops.this_file_declares_several_scripts",
                       "This file declares several scripts. Which one should be attached?");
  for (const auto& t : types) q.Buttons.push_back(scd::shortName(t));
  q.Buttons.push_back(i18n::Tr("editor.common.cancel", "Cancel"));
  // The type buttons come first and in list order, so the index picks the type. With two types, 2
  // is Cancel and falls outside the range, as does a negative index. The script goes to the
  // document that is active when the answer arrives.
  q.Then = [attach, targets, types](int i) {
    if (i >= 0 && size_t(i) < types.size()) attach(targets, types[size_t(i)]);
  };
  ed.Ask(std::move(q));
}

}  // namespace vorn::editor::core::assetops
