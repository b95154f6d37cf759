// Icons: small named images drawn for components, node templates, panels and commands.
// Modules add icon sources; the build scans them and checks that every icon a component
// or template names is provided. The icon audit runs a build that collects every icon
// problem, with the editor's own icon uses, into a report with three printed forms.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/module.hpp"

namespace vorn::scene {
class Types;
}
namespace vorn::script::bind {
class Registry;
}

namespace vorn::engine::module {

// One use of an icon.
struct IconUse {
  std::string ID;
  std::string Owner;  // the module the user belongs to
  int64_t Size = 0;   // pixel size it is drawn at; 0 when not stated
  std::string By;     // "component X", "template X", "template menu X" or an editor use
};

enum IconProblemKind : uint8_t {
  IconMissing = 0,      // used, but no source provides it
  IconUnused = 1,       // provided, but nothing uses it
  IconBadName = 2,      // a ".png" file not named as an icon file
  IconEmptySource = 3,  // a source without any icon
};

struct IconProblem {
  IconProblemKind Kind{};
  std::string Owner;
  std::string Icon;  // the icon id; the file's path for IconBadName; the prefix for IconEmptySource
  std::string By;    // the user, for IconMissing

  // The problem's message.
  std::string String() const;
};

// One row of the icon manifest.
struct IconRow {
  std::string ID;
  std::string Owner;
  int64_t Size = 0;
  std::vector<std::string> UsedBy;
  std::string Status;  // "ok", "unused" or "missing"
};

struct IconReport {
  std::vector<IconProblem> Problems;
  std::vector<IconUse> Uses;
  core::strs::StringSet used;                       // ids with at least one use
  core::strs::StringSet seen;                       // build problems already recorded
  std::map<std::string, std::string, std::less<>> owners;  // icon id → owning module ("engine" for built-ins)

  // One line per problem: owner, ": " and the message. 1 when it wrote a problem, else 0.
  int Write(std::ostream& w) const;
  // One row per icon that is provided or used, sorted by id.
  std::vector<IconRow> Rows() const;
  // The rows as a JSON array indented by two spaces, then a newline.
  core::errs::Status WriteJSON(std::ostream& w) const;
  // The rows as a Markdown page.
  void WriteMarkdown(std::ostream& w) const;
};

// The id of an icon file's base name "<id>@<size>x<scale>.png"; nothing for any other
// name.
std::optional<std::string> iconID(std::string_view base);

// The ids of the engine's icon atlas description (the "icons" of every entry of its
// "atlases"); none when the description is missing or does not parse.
core::strs::StringSet builtinIcons();
// The same for a given atlas description.
core::strs::StringSet parseIconAtlas(std::string_view json);

// Registers and builds the modules in audit mode and gathers every icon problem, with
// the editor's icon uses (when given, even empty, built-in icons nobody uses are
// reported too). The report so far comes back with the error of a refused module or a
// failed build.
struct AuditResult {
  IconReport Report;
  core::errs::Error Err;
};
AuditResult AuditUses(const std::optional<std::vector<IconUse>>& extra, std::shared_ptr<scene::Types> types,
                      std::shared_ptr<script::bind::Registry> script, std::vector<std::shared_ptr<Module>> modules);

class Registry;
// The audit's steps on a fresh registry made by the caller.
AuditResult audit(Registry& r, const std::optional<std::vector<IconUse>>& extra,
                  std::vector<std::shared_ptr<Module>> modules);

}  // namespace vorn::engine::module
