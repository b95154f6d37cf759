// The script library "vorn/update": check for a newer version, read what was found,
// download it and install it.
#include <string>

#include "vorn/modules/update/update.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/func.hpp"

namespace vorn::modules::update {

namespace bind = vorn::script::bind;

// Binds seven script functions to the module, each a thin lambda that holds the raw pointer m, so
// the module has to outlive the bindings. A refusal that Check or Apply returns at once fails the
// script call; what happens later in a background task reaches the script when it polls State and
// Error.
void installScript(bind::Module& b, Module* m) {
  using S = std::string;
  // Keeps the first error: a call that has already failed does not get a second text.
  auto fail = [](bind::Ctx& c, const core::errs::Status& st) {
    if (!st && !c.Failed()) c.Fail(st.error().Text());
  };
  bind::Proc0(
      b, "Check", [m, fail](bind::Ctx& c) { fail(c, m->Check()); },
      bind::Doc("Check looks for a newer version on the game's update server in the background; State says what it "
                "found."),
      bind::Example("update.Check()"));
  // Each getter takes its own snapshot, so State and Version read one after the other may belong
  // to different moments while a task runs.
  bind::Func0<S>(
      b, "State", [m](bind::Ctx&) { return S(String(m->State().Phase)); },
      bind::Doc("State is idle, checking, upToDate, available, downloading, ready or failed."),
      bind::Example("if update.State() == \"ready\" {"));
  bind::Func0<S>(
      b, "Version", [m](bind::Ctx&) { return m->State().Version; },
      bind::Doc("Version is the newer version the last check found, empty when there is none."),
      bind::Example("label.Text = \"Version \" + update.Version() + \" is ready\""));
  bind::Func0<S>(
      b, "Notes", [m](bind::Ctx&) { return m->State().Notes; },
      bind::Doc("Notes are the release notes of the newer version."), bind::Example("notes.Text = update.Notes()"));
  bind::Func0<S>(
      b, "Error", [m](bind::Ctx&) { return m->State().Error; },
      bind::Doc("Error says why the last check or download failed."), bind::Example("log.Warn(update.Error())"));
  // Download returns no status, so there is nothing to hand to fail.
  bind::Proc0(
      b, "Download", [m](bind::Ctx&) { m->Download(); },
      bind::Doc("Download fetches the newer version in the background; Auto mode does it on its own."),
      bind::Example("update.Download()"));
  bind::Proc0(
      b, "Apply", [m, fail](bind::Ctx& c) { fail(c, m->Apply()); },
      bind::Doc("Apply installs the downloaded version and restarts the game on it; save the player's progress "
                "first."),
      bind::Example("if update.State() == \"ready\" { update.Apply() }"));
}

}  // namespace vorn::modules::update
