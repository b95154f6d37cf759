// The entries of the programs a project with native modules is built into: its game,
// its editor and the two helpers (icon audit, bindings manifest). Each takes the modules
// the project's native Modules function returns; the generated mains call them.
#pragma once

#include <memory>
#include <vector>

namespace vorn::sdk {
class Module;
}

namespace vorn::cmd {

using NativeModules = std::vector<std::shared_ptr<sdk::Module>>;

// The game: "--tool" and a script tool's words, or the run options ("--supervised",
// "--headless", "--frames", "--debug", "--scene", "--trace", "--profile") for the project
// in the working folder.
int GameMain(int argc, char** argv, NativeModules mods);
// An exported game's player: the run options ("--headless", "--frames", "--debug",
// "--trace", "--profile") for the game data beside the program.
int PlayerMain(int argc, char** argv, NativeModules mods);
// The editor: "-debug", "-hidden", "-cpuprofile file", "-profile name", "-open path" and
// the project folder last.
int EditorMain(int argc, char** argv, NativeModules mods);
// The icon audit of the built-in and the native modules on standard output.
int IconsMain(NativeModules mods);
// Writes the bindings manifest of the built-in and the native modules to argv[1].
int ManifestMain(int argc, char** argv, NativeModules mods);

}  // namespace vorn::cmd
