/*
 * Holds the settings of the coding agent programs and gives agents a look into the editor. The
 * settings are two records, one for Claude and one for Codex, plus the name of the chosen
 * provider; load() and save() carry them to and from the project's editor state. A separate list
 * holds the commands confirmed in this editor, and load() does not add to it. Console messages,
 * view captures and outside calls go through the app, whose services may be absent, so each is
 * tested before use.
 */
#include "vorn/editor/shell/agent.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/capture/capture.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/follow/follow.hpp"
#include "vorn/editor/core/state/state.hpp"
#include "vorn/editor/panels/console/sink.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/editor/panels/gameview/gameview.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/editor/shell/playhost.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/gpu/gpu.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;
using core::agentui::ProviderSettings;

// Returns a copy made under the shared lock, so the caller can go on using it while another task
// changes the settings.
ProviderSettings AgentServices::AgentSettings(std::string_view provider) const {
  std::shared_lock lk(mu_);
  std::string name(provider.empty() ? std::string_view(provider_) : provider);
  // provider_ is empty until load() or SetAgentSettings() has run, and Claude is used then.
  if (name.empty()) name = "claude";
  ProviderSettings out = name == "codex" ? codex_ : claude_;
  out.Provider = name;
  return out;
}

void AgentServices::SetAgentSettings(std::string_view provider, std::string_view command, std::string_view model,
                                     std::string_view effort) {
  std::unique_lock lk(mu_);
  // A command the user changes to is theirs; saving other settings beside a restored
  // command confirms nothing.
  const std::string& was = provider == "codex" ? codex_.Command : claude_.Command;
  // The comparison has to come before the record is replaced below, because was refers into that
  // record and would then equal the new command.
  if (!command.empty() && command != was &&
      std::find(confirmed_.begin(), confirmed_.end(), command) == confirmed_.end())
    confirmed_.emplace_back(command);
  if (provider == "codex") {
    codex_ = {"codex", std::string(command), std::string(model), std::string(effort)};
    provider_ = "codex";
  } else if (provider.empty() || provider == "claude") {
    claude_ = {"claude", std::string(command), std::string(model), ""};
    provider_ = "claude";
  }
}

std::string AgentServices::AgentCommand() const { return AgentSettings("").Command; }

void AgentServices::SetAgentCommand(std::string_view command) {
  // Reads the stored provider's record and writes it back with only the command changed.
  // AgentSettings() releases its lock before SetAgentSettings() takes it again; holding it across
  // both would deadlock.
  auto s = AgentSettings("");
  SetAgentSettings(s.Provider, command, s.Model, s.Effort);
}

bool AgentServices::CommandConfirmed(std::string_view command) const {
  const std::string_view c = vorn::core::strs::TrimSpace(command);
  // An empty command and the two program names are accepted without the list, so no lock is needed
  // for them.
  if (c.empty() || c == "claude" || c == "codex") return true;
  std::shared_lock lk(mu_);
  return std::find(confirmed_.begin(), confirmed_.end(), c) != confirmed_.end();
}

void AgentServices::ConfirmCommand(std::string_view command) {
  const std::string_view c = vorn::core::strs::TrimSpace(command);
  std::unique_lock lk(mu_);
  if (!c.empty() && std::find(confirmed_.begin(), confirmed_.end(), c) == confirmed_.end()) confirmed_.emplace_back(c);
}

void AgentServices::load(const core::state::Editor& st) {
  std::unique_lock lk(mu_);
  // Any stored value other than "codex", the empty one included, selects Claude.
  provider_ = st.AgentProvider == "codex" ? "codex" : "claude";
  claude_ = {"claude", st.AgentCommand, st.AgentClaudeModel, ""};
  codex_ = {"codex", st.AgentCodexCommand, st.AgentCodexModel, st.AgentCodexEffort};
}

void AgentServices::save(core::state::Editor& st) const {
  std::shared_lock lk(mu_);
  // Claude is saved as an empty name, which load() turns back into "claude". Claude's effort is
  // not saved, as it is always empty.
  st.AgentProvider = provider_ == "claude" ? std::string() : provider_;
  st.AgentCommand = claude_.Command;
  st.AgentClaudeModel = claude_.Model;
  st.AgentCodexCommand = codex_.Command;
  st.AgentCodexModel = codex_.Model;
  st.AgentCodexEffort = codex_.Effort;
}

std::vector<core::agentui::ConsoleMessage> AgentServices::ConsoleMessages() const {
  // The newest 200 entries of the console sink, oldest first, as the console has them.
  std::vector<core::agentui::ConsoleMessage> out;
  auto* sink = app_->ConsoleSink();
  if (sink == nullptr) return out;
  std::vector<panels::console::Entry> entries;
  sink->Snapshot(entries);
  // With 250 entries this starts at 50 and copies 50 to 249; with 120 it starts at 0. The test
  // comes first because the subtraction is unsigned and would wrap around below 200.
  const size_t from = entries.size() > 200 ? entries.size() - 200 : 0;
  out.reserve(entries.size() - from);
  for (size_t i = from; i < entries.size(); ++i) {
    const core::services::ConsoleMessage m = entries[i].Message();
    char when[32];
    // Three decimals, so a time of 12.5 becomes "12.500".
    std::snprintf(when, sizeof when, "%.3f", m.Time);
    out.push_back({.Time = when,
                   .Level = m.Level,
                   .Channel = m.Channel,
                   .Text = m.Text,
                   .Code = m.Code,
                   .CauseCode = m.Cause,
                   .Path = m.Path,
                   .Asset = m.Asset,
                   .Line = m.Line,
                   .Count = m.Count});
  }
  return out;
}

errs::Result<std::tuple<std::string, int64_t, std::string>> AgentServices::CaptureAgentView(std::string_view view) {
  auto* docs = app_->Documents();
  auto* doc = docs != nullptr ? docs->Active() : nullptr;
  if (doc == nullptr) return std::unexpected(errs::Plain("no open scene"));
  render::rt::Target* target = nullptr;
  // The UI's frame number, or 0 without a UI. A game capture replaces it with the game's tick, so
  // the two views count in different units.
  int64_t frame = app_->UI() != nullptr ? int64_t(app_->UI()->Frame()) : 0;
  if (view == "scene") {
    // A scene view that shows another document's scene leaves target null, and the call ends in
    // the error below instead of returning a picture of the wrong scene.
    if (auto* sv = app_->SceneView(); sv != nullptr && sv->Current() != nullptr && sv->Current()->Scene == doc->Scene())
      target = sv->RenderTarget();
  } else if (view == "game") {
    // The game view's last shown frame: the running game's, or the camera preview's
    // while stopped; the document is the play copy when there is one.
    if (auto* local = app_->LocalPlay(); local != nullptr && local->Game() != nullptr) {
      auto [t, tick] = local->Game()->LastRender();
      target = t;
      frame = int64_t(tick);
      // Replaces doc so that the path returned is that of the play copy the game runs on.
      if (auto* pc = app_->PlayController(); pc != nullptr && pc->PlayDoc() != nullptr) doc = pc->PlayDoc();
    }
  } else {
    return std::unexpected(errs::Plain("unknown view"));
  }
  if (target == nullptr)
    return std::unexpected(errs::Plain(
        "view has no frame for this scene; show the view and start Play for a game capture, or use scene_run with shot"));
  const int64_t w = target->W, h = target->H;
  // The size is checked before the read-back buffer is allocated.
  if (!CaptureSizeFits(w, h)) return std::unexpected(errs::Plain("invalid capture size"));
  auto* eng = app_->Context() != nullptr ? app_->Context()->Engine : nullptr;
  gpu::Device* dev = eng != nullptr ? eng->GPU() : nullptr;
  if (dev == nullptr) return std::unexpected(errs::Plain("view has no graphics device"));
  // Four bytes a pixel: 1920 by 1080 needs 8,294,400 bytes. The factors are widened to size_t
  // before multiplying.
  std::vector<uint8_t> pix(size_t(w) * size_t(h) * 4);
  if (auto ok = dev->ReadPixels(target->Texture, 0, 0, w, h, pix); !ok) return std::unexpected(ok.error());
  auto png = core::capture::Encode(w, h, pix, false);
  if (!png) return std::unexpected(png.error());
  return std::tuple{std::string(png->begin(), png->end()), frame, doc->Path};
}

// Dividing avoids the product w * h, which could overflow, and h > 0 is tested first so that it
// never divides by zero. For h = 4096 the quotient is 4096, so a width of 4096 fits and 4097 does
// not.
bool CaptureSizeFits(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= 16777216 / h; }

void AgentServices::ExternalCall(std::string_view tool, std::string_view args) {
  // Follow is a plain pointer that may be null, and the context supplies the time of the step, so
  // without either one the call is dropped silently.
  if (Follow == nullptr || app_->Context() == nullptr) return;
  Follow->Step(tool, args, app_->Context()->Now());
}

}  // namespace vorn::editor::shell
