// New projects: a project folder made from one of the templates the executable carries,
// or copied from an example of an engine source tree, optionally with a native module
// skeleton (C++ against the native-module SDK, with its build description). Also the
// templates' file lists and previews and the engine tree's examples for the launcher.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::app::projects {

struct Template {
  std::string_view ID;
  std::string_view Name;
  std::string_view Description;
  std::string_view Icon;  // an editor icon id
};
// The built-in templates, in the order the launcher shows them.
inline constexpr std::array<Template, 4> Templates = {{
    {"empty", "Empty", "One scene with a 2D camera", "cat.node"},
    {"2d", "2D", "2D camera and a sprite", "cat.rendering"},
    {"2.5d", "2.5D", "Orthographic 3D camera with 2D sprites", "cat.camera"},
    {"3d", "3D", "Perspective camera, a plane and a cube", "cat.transform"},
}};

// Folders never entered when an example is copied or a project's documents are checked.
inline constexpr std::array<std::string_view, 3> skipDirs = {".vorn", "exports", ".git"};
inline bool SkipDir(std::string_view name) {
  for (std::string_view d : skipDirs)
    if (d == name) return true;
  return false;
}

// The native toolchain's conventions: its module file at the top of a tree, the
// extension of native module sources and the name suffix of native test files.
inline constexpr std::string_view NativeModuleFile = "CMakeLists.txt";
inline constexpr std::string_view NativeSourceExt = ".cpp";
inline constexpr std::string_view NativeTestSuffix = "_test.cpp";
// The line of the engine tree's module file that identifies it, trimmed.
inline constexpr std::string_view EngineModuleLine = "project(vorn LANGUAGES CXX)";

struct CreateOptions {
  std::string Dir{};     // the new project's folder, relative or absolute
  std::string Template{};  // a template id; empty means "2d"
  std::string Module{};  // the module path; empty: ModuleName of the folder's base name
  std::string Example{};  // an example of the engine tree to copy instead of a template
  std::string Engine{};  // the engine source tree (EngineRoot); for examples and native modules
  bool Native = false;   // add a native module skeleton (template projects only)
};

// Makes the project and returns it loaded. A failure removes the folder only when Create
// made it.
core::errs::Result<project::Project> Create(const CreateOptions& o);
// The engine source tree: the folder given, VORN_ROOT, or the tree this program was built
// from; the first whose module file identifies the engine.
core::errs::Result<std::string> EngineRoot(std::string_view folder);
// The files of a template (relative, "/"-separated, sorted), without previews and hidden files.
std::vector<std::string> TemplateFiles(std::string_view id);
core::errs::Result<vfs::Bytes> TemplatePreview(std::string_view id);
// The folders under the tree's examples folder that hold a project.vorn, sorted.
std::vector<std::string> Examples(std::string_view engine);
core::errs::Result<vfs::Bytes> ExamplePreview(std::string_view engine, std::string_view name);

}  // namespace vorn::app::projects
