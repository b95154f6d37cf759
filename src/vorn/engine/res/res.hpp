// The engine's own resource files, built into the executable: documentation pages,
// fonts, the icon atlas, shader sources, built-in materials and project templates. They
// are offered as a read-only tree (Files) and as a read-only mount source, which the
// engine builder mounts under the scheme "engine".
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace vorn::vfs {
class Tree;
class Source;
}  // namespace vorn::vfs

namespace vorn::engine::res {

// Every embedded file as (path, bytes), sorted by path. Generated at build time from
// the folders beside this header.
std::span<const std::pair<std::string_view, std::string_view>> embedded();

// The embedded files as a tree; its folders are the path prefixes of its files.
const vfs::Tree& Files();

// A mount source over Files: opening copies the file's bytes; every write is refused
// with "vfs.read_only".
std::shared_ptr<vfs::Source> NewSource();

}  // namespace vorn::engine::res
