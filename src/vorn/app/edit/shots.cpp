// The documentation screenshot mode: the editor drives itself frame by frame through its
// shots, writes one PNG a shot and exits. This build has the editor's chrome and the dock
// with stand-in panels, so it takes the editor shot; the shots of panels it lacks fail
// with the missing panel named.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vorn/app/edit/edit.hpp"
#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/platform/platform.hpp"

namespace vorn::app::edit {

namespace fs = std::filesystem;

bool warningShowing(double lastWarnTime, bool hasWarn, double now) { return hasWarn && now - lastWarnTime < 8; }

// Whether a warning or an error notice is still on the status bar.
bool editWarningNow(editor::core::context::Editor& ctx) {
  double last = 0;
  bool has = false;
  for (const auto& n : ctx.Notices())
    if (n.Level >= editor::core::context::LevelWarning) {
      last = n.Time;
      has = true;
    }
  return warningShowing(last, has, ctx.Now());
}

errs::Status Session::capture(std::string_view name, int64_t frames, const std::string& path) {
  auto* e = Engine();
  if (e == nullptr || !App || App->Context() == nullptr) return std::unexpected(errs::New("editor.shots", "the editor quit"));
  auto& ctx = *App->Context();
  for (int64_t i = 0; i < frames; ++i)
    if (!Step()) return std::unexpected(errs::New("editor.shots", "the editor quit"));
  const double t0 = e->Platform()->Now();
  for (;;) {
    const bool warn = editWarningNow(ctx);
    if (e->Platform()->Now() > t0 + 30)
      return std::unexpected(errs::New("editor.shots", "a warning remained visible for 30 seconds during screenshot capture"));
    std::optional<errs::Result<format::image::Image>> got;
    if (!warn) e->CaptureFrame([&got](errs::Result<format::image::Image> img) { got = std::move(img); });
    if (!Step()) return std::unexpected(errs::New("editor.shots", "the editor quit"));
    if (got && !got->has_value()) return std::unexpected(got->error());
    if (warn || got) {
      if (got && !editWarningNow(ctx)) {
        const platform::Bytes png = platform::clip::EncodePNG(**got);
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        if (!f) return std::unexpected(errs::New("editor.shots", "cannot write the shot", errs::F("path", path)));
        return {};
      }
      continue;
    }
    return std::unexpected(errs::New("editor.shots", "no frame was presented", errs::F("shot", std::string(name))));
  }
}

errs::Error Session::shots(const std::string& folder) {
  struct closer {
    Session* s;
    ~closer() { s->Close(); }
  } closeOnExit{this};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return errs::New("editor.shots", "cannot create the shots folder", errs::F("err", ec.message()));
  if (!Step()) return errs::New("editor.shots", "the editor quit");
  if (!App || App->Context() == nullptr) return errs::New("editor.shots", "the editor quit");
  const char* only = std::getenv("VORN_SHOTS_EDITOR_ONLY");
  const bool editorOnly = only != nullptr && std::string_view(only) == "1";
  const std::string suffix = App->ThemeMode() == 2 ? "-light" : "";
  // The editor shot: the main scene open, the inspector shown, everything selected.
  auto& ctx = *App->Context();
  auto setup = [&]() -> errs::Status {
    ctx.Open(editor::core::context::Location{.Path = "scenes/main.vnscene", .Line = 1, .Col = 1, .Offset = -1});
    App->Workspace()->Show("inspector");
    if (auto st = App->Commands()->Run("edit.select_all"); !st) return st;
    // Framing the selection belongs to the scene view, which this build lacks.
    if (App->Commands()->Get("scene.frame_selection").second)
      if (auto st = App->Commands()->Run("scene.frame_selection"); !st) return st;
    for (int i = 0; i < 30; ++i) (void)Step();
    return {};
  };
  if (auto st = setup(); !st) return errs::New("editor.shots", "editor: " + st.error().Text());
  const std::string path = (fs::path(folder) / ("editor" + suffix + ".png")).string();
  if (auto st = capture("editor", 240, path); !st) return errs::New("editor.shots", "editor: " + st.error().Text());
  if (!editorOnly) return app::Unavailable("the documentation shots of the agent, inspector, animation and play panels");
  return {};
}

}  // namespace vorn::app::edit
