// What only the shell's own files (and their tests) call: small helpers and the pure parts
// of the frame, the bars and the commands, kept out of the public shell.hpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/context/types.hpp"

namespace vorn::engine::problems {
struct Diagnostic;
struct Source;
}
namespace vorn::editor::panels::animator {
class Panel;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::workspace {
struct Preset;
}
namespace vorn::schema {
class Registry;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

struct ReleaseCheck;

// The error of a status; empty on success.
inline errs::Error failureOf(const errs::Status& s) { return s ? errs::Error() : s.error(); }

// Whether a document's save reports that it waits for the user's answer.
bool shellSaveWaits(const errs::Error& e);

// The play-changes modes by name: 0 "if-changes", 1 "always", 2 "never"; an unknown name
// reads as 0.
uint8_t playDiffMode(std::string_view name);
std::string_view playDiffName(uint8_t mode);

// The release check items of an exporter's diagnostics, in their order: warnings and
// errors only.
std::vector<ReleaseCheck> releaseChecks(const std::vector<engine::problems::Diagnostic>& diags);

// The full names of the registered component types, in registry order, that end in
// "Camera2D" or "Camera3D": what the health scan takes for cameras.
std::vector<std::string> cameraTypes(const schema::Registry& reg);

// The Animator's warnings about its controller (names its edits left unresolved) as a
// problems source: one warning each on the controller's file. Nothing once the panel is gone.
engine::problems::Source AnimatorProblems(std::weak_ptr<panels::animator::Panel> panel);

// Sets icons and tips of the registered commands from the fixed decoration table (rows
// of unregistered commands are skipped).
void decorateCommands(editor::core::command::Registry& r);
// The ids of the decoration table, in order.
std::vector<std::string> decorationIDs();

// Where a link in an agent message leads: "doc:" and "ref:" a documentation reference,
// "file:" a project path with an optional ":line", "node:" a path and "#" a node id,
// "asset:" a path revealed in the asset browser. Paths must be clean and stay inside root
// (links included); anything else, an unknown scheme or a bad node id leads nowhere.
std::optional<editor::core::context::Location> agentLinkPlace(std::string_view link, std::string_view root);

// The project folder a dropped path names: the folder of a "project.vorn" file, or a folder
// holding one; empty for anything else.
std::string droppedProjectRoot(std::string_view path);

// The Play button's tooltip with the shortcuts of Play and full-screen play (either may
// be empty: a missing shortcut is left out).
std::string playTooltip(std::string_view start, std::string_view fullscreen);

// The status bar's script text and whether it reports a problem.
std::pair<std::string, bool> scriptStatusText(uint64_t build, bool failed, int64_t errors);

// The play-time formats: m:ss and m:ss.hh (negative times count as 0).
std::string clockText(double seconds);
std::string clockTextFine(double seconds);

// The window title for a project, an active document (empty name: none), its unsaved
// flag, the play state (0 stopped, 1 playing, 2 paused) and the native note flag.
std::string windowTitle(std::string_view project, std::string_view docName, bool dirty, int play, bool nativeNote);

// A language's title in itself ("auto" and unknown codes: "Auto", translated).
std::string languageTitle(std::string_view code);

// The animation, visual-effects and default workspace presets.
std::vector<editor::core::workspace::Preset> authoringWorkspaces();
// Gives the commands of the fixed icon table that still have no icon their icon.
void iconCommands(editor::core::command::Registry& r);

}  // namespace vorn::editor::shell
