// What only the Assets panel's own files share: its parts held together (Parts), and the
// helpers: project-relative path steps, names, the icons and badges of asset kinds, and
// the first declaration of a script's card lines. Nothing outside this folder includes it
// (its tests do).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/editor/core/code/highlight/highlight.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/editor/panels/assets/create.hpp"
#include "vorn/editor/panels/assets/drop.hpp"
#include "vorn/editor/panels/assets/edit.hpp"
#include "vorn/editor/panels/assets/grid.hpp"
#include "vorn/editor/panels/assets/listing.hpp"
#include "vorn/editor/panels/assets/menus.hpp"
#include "vorn/editor/panels/assets/paint.hpp"
#include "vorn/editor/panels/assets/picks.hpp"
#include "vorn/editor/panels/assets/renames.hpp"
#include "vorn/editor/panels/assets/tree.hpp"

// Project-relative path steps: "/"-separated, "." the root.
namespace vorn::editor::panels::assets::paths {

// Whether the path lies below the folder (not the folder itself, nor "ab" below "a").
inline bool Under(std::string_view path, std::string_view dir) {
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

inline std::string Join(std::string_view dir, std::string_view name) {
  if (dir == "." || dir.empty()) return std::string(name);
  std::string out(dir);
  out += '/';
  out += name;
  return out;
}

inline std::string_view Last(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The extension of the last element, its dot included; "" without one.
inline std::string_view Extension(std::string_view path) {
  const std::string_view base = Last(path);
  const size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : base.substr(dot);
}

// The last element without its extension; a name that starts with its only dot is kept.
inline std::string_view Stem(std::string_view path) {
  const std::string_view base = Last(path);
  const size_t dot = base.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? base : base.substr(0, dot);
}

}  // namespace vorn::editor::panels::assets::paths

namespace vorn::editor::panels::assets {

namespace code = vorn::editor::core::code;

// Names typed for assets and folders: not empty, not starting with ".", no separators.
bool ValidName(std::string_view name);
// Package and script names: an ASCII letter or "_" first, then letters, digits or "_".
bool ValidIdent(std::string_view s);
// The part of a type's full name after its last ".".
std::string_view TypeShort(std::string_view fullName);
// The name the first of a script's card lines declares ("type", "func", "var", "const")
// and its highlight kind; false when the line declares none.
struct DeclName {
  std::string_view Name;
  code::highlight::Kind Kind{};
};
std::pair<DeclName, bool> FirstDecl(std::span<const std::string> lines);
// The folder of a project-relative path ("." for a top-level entry).
std::string_view ParentOf(std::string_view path);
// ".", "native" and what lies under "native/": they hold sources, not assets.
bool SourceFolder(std::string_view dir);
// The extension badge of a card: ".vnscene" SCENE, ".png" PNG.
std::string BadgeLabel(std::string_view path);
// The icon of an asset's kind; an art document's texture gets the art icon.
std::string_view KindIcon(std::string_view kind);
std::string_view AssetIcon(const AssetInfo& a);
// The error of a status; none when it succeeded.
inline errs::Error FailureOf(const errs::Status& s) { return s ? errs::Error() : s.error(); }

// The panel's parts, each owning its state, and what they share: the services the panel
// was given, this frame and its time, the notices, and the folder navigation that moves
// the listing, the selection and the grid together. Each part holds this record and
// reaches the others through it. One lives as long as its Panel, on the main thread.
struct Parts {
  Parts(Panel& owner, Deps deps);

  Panel& owner;  // its Instantiate hook, which the shell sets after construction
  Deps d;
  services::Frame f{};  // this frame (the last one outside Draw)
  double now = 0;

  // The frame: the toolbar, the tree beside the grid (the grid alone when narrow), the
  // open menu.
  void Draw(services::Frame& frame, Rect r);
  void notify(int level, std::string text);
  void report(const errs::Error& e);
  void reportStatus(const errs::Status& s);

  // ---- folder navigation ----
  // Shows a folder with its parents open in the tree.
  void SetFolder(std::string_view dir);
  // Shows the folder of a path (or the folder itself) with the asset there selected and
  // scrolled to; the search is cleared.
  void Reveal(std::string_view path);
  // Opens a folder shown in the grid: its parent open in the tree, the grid at the top.
  void enter(std::string_view dir);

  Listing list;
  Picks pick;
  Painter paint;
  Menus menus;
  Renames renames;
  Edits edits;
  Creating create;
  Drops drops;
  Tree tree;
  Grid grid;
};

}  // namespace vorn::editor::panels::assets
