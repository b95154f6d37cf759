// The project's own scripts in the documentation: a root page, one entry per script
// package and one per documented declaration, from the doc comments the language
// service extracts.
#include <set>
#include <string>
#include <vector>

#include "vorn/engine/docs/internal.hpp"

namespace vorn::engine::docs {

// Case is ignored, and a word not listed here, including an empty one, counts as a function.
Kind scriptKind(std::string_view word) {
  const std::string w = lowerText(word);
  if (w == "var" || w == "field" || w == "property") return Kind::Field;
  if (w == "type" || w == "struct" || w == "script") return Kind::Type;
  if (w == "const" || w == "constant") return Kind::Const;
  if (w == "enum") return Kind::Enum;
  if (w == "signal") return Kind::Signal;
  if (w == "method") return Kind::Method;
  return Kind::Function;
}

void scripts(State& st, std::string_view projectName, const std::vector<ScriptSymbol>& symbols) {
  if (symbols.empty()) return;
  // The fallback name serves as title and owner of the entries; the root ID stays "project"
  // whatever the project is called.
  const std::string name = projectName.empty() ? "Project" : std::string(projectName);
  {
    Entry root;
    root.ID = "project";
    root.Kind = Kind::Page;
    root.Group = "project";
    root.Owner = name;
    root.Title = name;
    root.Body = "Script packages of " + name + ", built from the doc comments above scripts, signals and exported declarations.";
    add(st, std::move(root));
  }
  std::set<std::string, std::less<>> packages;
  for (const ScriptSymbol& s : symbols) {
    const std::string pkg = "scripts/" + s.Package;
    // insert reports true only for the first symbol of a package, so the package entry is added
    // once and ahead of its declarations, even if the symbols of several packages are mixed.
    if (packages.insert(pkg).second) {
      Entry p;
      p.ID = pkg;
      p.Parent = "project";
      p.Kind = Kind::Module;
      p.Owner = name;
      p.Title = s.Package;
      add(st, std::move(p));
    }
    // A member hangs under its container: Patrol in container Guard of package ai gets the parent
    // "scripts/ai.Guard" and the ID "scripts/ai.Guard.Patrol". The container's own entry comes
    // from its own symbol, not from here.
    const std::string parent = s.Container.empty() ? pkg : pkg + "." + s.Container;
    Entry e;
    e.ID = parent + "." + s.Name;
    e.Parent = parent;
    e.Kind = scriptKind(s.Kind);
    e.Owner = name;
    e.Title = s.Name;
    e.Signature = s.Signature;
    e.Body = s.Doc;
    e.Location.Path = s.Path;
    e.Location.Line = s.Line;
    add(st, std::move(e));
  }
}

}  // namespace vorn::engine::docs
