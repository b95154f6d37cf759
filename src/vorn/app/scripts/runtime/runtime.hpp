// The script providers a game needs to play, and no more: the script runtime with hot
// reload, the binding freeze and the publishing of compiled scripts as script types. The
// exported game's player is wired with these alone; the development hosts get them with
// the workspace and the test runner through app/scripts.
#pragma once

namespace vorn::app {
struct Subsystems;
}

namespace vorn::app::scripts::runtime {

// Sets NewRuntime, FreezeScripts and PublishScripts.
void Fill(app::Subsystems& p);

}  // namespace vorn::app::scripts::runtime
