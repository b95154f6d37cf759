// The runtime player of an exported game: it reads the data folder beside it (the data
// manifest with the game, its module sections and its asset index), mounts the loader
// over the content-addressed artifacts there and hands the compiled scripts to the run.
// It carries no asset pipeline, importer or script compiler.
#pragma once

#include <memory>
#include <string>

#include "vorn/core/errs/errs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app {
struct Bundle;
}

namespace vorn::runtime::player {

struct Game {
  // The game as a run sees it: rooted at the folder of the player.
  project::Project Project;
  std::shared_ptr<const app::Bundle> Bundle;
  std::string Engine, Profile, Target;  // from the data manifest
};

// Reads the data folder of an exported game; root becomes the game's project root.
core::errs::Result<Game> Load(const std::string& dataDir, const std::string& root);

// The data folder of the running program and the folder it counts as the game's root:
// "data" beside the program, or a macOS bundle's "Resources/data".
struct Where {
  std::string Data, Root;
};
core::errs::Result<Where> Locate();

}  // namespace vorn::runtime::player
