// The launcher's host: its engine, frame driver, options, image cache, theme and language,
// project creation and the recent list.
#include "vorn/app/edit/launch.hpp"
#include "vorn/app/edit/agent.hpp"
#include "vorn/app/edit/remote.hpp"

#include <strings.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <map>

#include "vorn/app/edit/updatemgr.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/prefs/prefs.hpp"
#include "vorn/editor/core/sysopen/sysopen.hpp"
#include "vorn/editor/core/updateui/updateui.hpp"
#include "vorn/editor/shell/catalog/catalog.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/bootlog.hpp"
#include "vorn/render/host/host.hpp"
#include "vorn/render/icons/icons.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/host/host.hpp"
#include "vorn/ui/theme/theme.hpp"

namespace vorn::app::edit {

namespace fs = std::filesystem;
namespace lch = vorn::editor::shell::launcher;
namespace logx = vorn::core::log;
namespace strs = vorn::core::strs;
namespace prefs = vorn::editor::core::prefs;

// The product's web site, opened by the launcher's Documentation button.
inline constexpr std::string_view kDocsHome = "https://vorn.dev/";

// ---- the driver ------------------------------------------------------------------------

class launchDriver final : public engine::App {
 public:
  // Reads the stored preferences once. A non-negative ThemeOverride then replaces the theme in
  // memory only: save() applies single changes to the stored preferences and never writes prefs_
  // back whole, so the override does not reach the disk by itself.
  launchDriver(LaunchSession* s, render::Renderer* r, logx::ChannelLogger log, std::string prefsDir,
               editor::core::updateui::Host* updates)
      : s_(s), renderer_(r), log_(std::move(log)), prefsDir_(std::move(prefsDir)), updates_(updates) {
    prefs_ = prefs::Load(prefsDir_).Value;
    if (int o = lch::ThemeOverride(); o >= 0) prefs_.Theme = ui::theme::Mode(o);
  }

  // The engine first gets the driver in Step() or Run(), after OpenLauncher has set s_->UI, so the
  // pickers can be installed here. eng_ and ui_ must be set before applyTheme() and
  // applyLanguage(), which read the platform and window through eng_ and do nothing to a null ui_.
  // Missing fonts or icons only log a warning; Init still succeeds.
  errs::Status Init(engine::Engine& e) override {
    eng_ = &e;
    const render::text::Font* font = renderer_ != nullptr ? renderer_->UIFont() : nullptr;
    ui_ = ui::core::Context::New(font);
    host_ = std::make_unique<ui::host::Host>(*ui_);
    applyTheme();
    applyLanguage();
    if (renderer_ != nullptr && e.VFS() != nullptr) {
      static constexpr int sizes[] = {12, 14, 16, 20};
      static constexpr int scales[] = {1, 2};
      if (auto set = render::text::LoadSet(*e.VFS(), renderer_->Textures(), "engine://fonts", "ui", sizes, scales)) {
        fonts_ = std::make_unique<render::text::FontSet>(std::move(*set));
        fonts_->OnError = [this](const errs::Error& err) { log_.Warn("a ui font cannot be read", logx::F("err", err.Text())); };
        // The context gets a plain pointer while fonts_ keeps ownership, so the set must not be
        // replaced or freed while ui_ still draws with it. The same holds for icons_ below.
        ui_->SetFonts(fonts_.get());
      } else {
        log_.Warn("ui fonts are missing, using the debug font", logx::F("err", set.error().Text()));
      }
      if (auto icons = render::icons::Load(*e.VFS(), renderer_->Textures(), "engine://icons")) {
        icons_ = std::move(*icons);
        icons_->OnError = [this](const errs::Error& err) { log_.Warn("an icon atlas cannot be read", logx::F("err", err.Text())); };
        ui_->Icons = icons_.get();
      }
    }
    // The cast gives null when the window is null or offers no file dialogs; the launcher then
    // gets no pickers from here.
    if (auto* dialogs = dynamic_cast<platform::FileDialogs*>(e.Window()); dialogs != nullptr && s_->UI) {
      auto pick = [dialogs](const std::string& start, std::function<void(std::string)> done) {
        (void)dialogs->ShowFileDialog(platform::FileDialog{.Kind = platform::DialogKind::OpenFolder, .Start = start},
                                      [done = std::move(done)](std::string path, bool picked) {
                                        // A cancelled dialog or an empty path never reaches done,
                                        // so the caller must not wait for an answer.
                                        if (picked && !path.empty()) done(std::move(path));
                                      });
      };
      s_->UI->SetPickers(pick, pick);
    }
    return {};
  }

  // Events that arrive before Init has made the context are dropped.
  void Event(const platform::Event& ev) override {
    if (!ui_) return;
    switch (ev.Kind) {
      case platform::EventKind::TextInput:
        // Committed text ends the composition, so the pending text is cleared here or it would
        // still be shown beside the committed one.
        ui_->SetComposition("", 0);
        break;
      case platform::EventKind::TextEditing:
        ui_->SetComposition(ev.Str, ev.EditStart);
        break;
      case platform::EventKind::DropFile:
        if (s_->UI) s_->UI->Drop(ev.Str);
        break;
      case platform::EventKind::DropText:
        // Dropped text counts only when it carries the example scheme; other text is ignored,
        // while a dropped file is always passed on.
        if (s_->UI && lch::HasExampleScheme(ev.Str)) s_->UI->Drop(ev.Str);
        break;
      case platform::EventKind::SystemTheme:
        // Only mode 0 reacts to a change of the system theme; other modes keep their look. The
        // flag leaves the work to the next Update.
        if (prefs_.Theme == 0) retheme_ = true;
        break;
      default:
        break;
    }
  }

  void FixedUpdate(double) override {}

  // Runs one UI frame. The order matters: the time and a pending theme are set before Begin, the
  // launcher draws between Begin and End, and its result is checked last, so a choice made while
  // drawing quits the engine in the same update.
  void Update(double) override {
    if (!ui_ || eng_ == nullptr) return;
    // Seconds from a monotonic clock, so a change of the wall clock cannot make UI time jump:
    // 1500000 microseconds become 1.5.
    ui_->Time = double(std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count()) /
                1e6;
    // Update work pauses while the launcher waits for the user to confirm an example.
    if (updates_ != nullptr && s_->UI && !s_->UI->AwaitingExampleConfirmation())
      updates_->Tick(std::chrono::system_clock::now());
    // Applied before Begin so that one frame never mixes two themes. A setTheme call made during
    // Draw therefore shows from the next frame on.
    if (retheme_) {
      retheme_ = false;
      applyTheme();
    }
    const platform::WindowMetrics m = eng_->Metrics();
    host_->Begin(eng_->Input(), float(m.LogicalW), float(m.LogicalH), scale(m));
    if (s_->UI) s_->UI->Draw(*ui_, 0, 0, float(m.LogicalW), float(m.LogicalH));
    host_->End(eng_->Window());
    if (s_->UI && s_->UI->Result()) eng_->Quit();
  }

  void Render(double) override {
    // host_ is null until Init has run, and renderer_ may be null for the whole session; either
    // way there is nothing to draw.
    if (!host_ || renderer_ == nullptr || eng_ == nullptr) return;
    const platform::WindowMetrics m = eng_->Metrics();
    host_->Render(*renderer_, m, scale(m), "launcher.ui");
  }

  void Shutdown() override {}

  // The image cache: one answer per key for the whole session.
  std::optional<render::texture::Region> image(std::string_view key, const lch::Loader& load) {
    // An entry may hold nullopt, and that is a hit too: a picture that failed to load or decode is
    // not tried again, so load runs at most once per key.
    if (auto it = images_.find(key); it != images_.end()) return it->second;
    std::optional<render::texture::Region> out;
    if (renderer_ != nullptr) {
      if (auto bytes = load()) {
        if (auto data = render::texture::DecodePNG(*bytes, gpu::FormatSRGBA8)) {
          data->Premultiplied = true;
          // Takes the file name behind the first colon for the texture's label: "a:b/c.png" gives
          // "launcher.c.png". Without a colon, find returns npos and npos + 1 wraps to 0, so the
          // whole key is used.
          const std::string base = fs::path(std::string(key.substr(key.find(':') + 1))).filename().string();
          if (auto tex = renderer_->Textures().Upload(*data, {.Mips = false, .Label = "launcher." + base})) {
            render::texture::Region r;
            r.Texture = *tex;
            r.UVMin = {0, 0};
            r.UVMax = {1, 1};
            // The region's size is 16 bits wide. Without the clamp a width of 65536 would wrap to
            // 0; the UVs cover the whole texture either way.
            r.W = uint16_t(std::min<int64_t>(data->Width, 65535));
            r.H = uint16_t(std::min<int64_t>(data->Height, 65535));
            out = r;
          }
        }
      }
    }
    // Reached on success and on every failure above, including a null renderer, so each outcome is
    // remembered.
    images_.emplace(std::string(key), out);
    return out;
  }

  uint8_t theme() const { return uint8_t(prefs_.Theme); }
  const std::string& language() const { return prefs_.Language; }

  // Choosing the current mode returns early and so writes nothing to disk. Otherwise the new mode
  // is kept in memory, shown from a later Update through retheme_, and saved at once.
  void setTheme(uint8_t mode) {
    if (int64_t(mode) == prefs_.Theme) return;
    prefs_.Theme = ui::theme::Mode(mode);
    retheme_ = true;
    save([mode](prefs::Prefs& p) { p.Theme = ui::theme::Mode(mode); });
  }

  // Unlike the theme, the language is applied immediately rather than at the start of the next
  // frame.
  void setLanguage(const std::string& lang) {
    if (lang == prefs_.Language) return;
    prefs_.Language = lang;
    applyLanguage();
    save([lang](prefs::Prefs& p) { p.Language = lang; });
  }

  ui::core::Context* UI() const { return ui_.get(); }

 private:
  // Pixels per logical unit: 2200 pixels over 1100 logical units give 2. When either width is
  // below 1 the reported density is used, and 1 when that is not positive, so the result is always
  // above zero. Update and Render both call this, which keeps layout and drawing at the same
  // scale.
  static float scale(const platform::WindowMetrics& m) {
    if (m.PixelW >= 1 && m.LogicalW >= 1) return float(m.PixelW) / float(m.LogicalW);
    if (m.PixelDensity > 0) return m.PixelDensity;
    return 1;
  }

  // Dark is the default: without an engine, without a platform that reports its theme, or with any
  // answer other than ThemeLight, this returns true.
  bool systemDark() const {
    if (eng_ != nullptr)
      if (auto* t = dynamic_cast<platform::SystemThemer*>(eng_->Platform())) return t->SystemTheme() != platform::ThemeLight;
    return true;
  }

  void applyTheme() {
    if (ui_) ui_->Theme = ui::theme::For(ui::theme::Mode(prefs_.Theme), systemDark());
  }

  void applyLanguage() {
    // The text is looked up on each call, so switching the language needs no new function in the
    // context.
    if (ui_) ui_->Translate = [](std::string_view key, std::string_view def) { return i18n::Lookup(key, def); };
    std::function<std::vector<std::string>()> locales;
    // A headless run, or a window that cannot list locales, leaves locales empty; Apply then gets
    // only the stored language to go by.
    if (eng_ != nullptr && !eng_->Config().Headless)
      if (auto* l = dynamic_cast<platform::Localer*>(eng_->Window())) locales = [l] { return l->PreferredLocales(); };
    i18n::Apply(prefs_.Language, locales);
  }

  // Only the changed key is written, so update settings that the update manager stored
  // meanwhile survive.
  void save(const std::function<void(prefs::Prefs&)>& change) {
    // Without a preferences folder, changes last only for this session. A failed write is logged,
    // and the new value stays in effect in memory.
    if (prefsDir_.empty()) return;
    if (auto st = prefs::Update(prefsDir_, change); !st)
      log_.Warn("cannot save the editor preferences", logx::F("err", st.error().Text()));
  }

  // Not owned: the session owns this driver, so the pointer runs backwards and must not be used
  // once the session is gone.
  LaunchSession* s_;
  engine::Engine* eng_ = nullptr;
  // May be null; each use checks it first.
  render::Renderer* renderer_;
  std::unique_ptr<ui::core::Context> ui_;
  std::unique_ptr<ui::host::Host> host_;  // the window's frames of ui_
  logx::ChannelLogger log_;
  // The transparent comparator lets find() take a string_view without building a string for each
  // lookup.
  std::map<std::string, std::optional<render::texture::Region>, std::less<>> images_;
  std::string prefsDir_;
  // This session's working copy, which may differ from the stored one through the theme override.
  prefs::Prefs prefs_;
  bool retheme_ = false;
  // Null in a headless run, where no updates are ticked.
  editor::core::updateui::Host* updates_;
  std::unique_ptr<render::text::FontSet> fonts_;
  std::unique_ptr<render::icons::Set> icons_;
};

// ---- the session -------------------------------------------------------------------------

LaunchSession::~LaunchSession() { Close(); }

// Null until the engine has called the driver's Init.
ui::core::Context* LaunchSession::Context() const { return driver_ ? driver_->UI() : nullptr; }

bool LaunchSession::Step() { return Engine != nullptr && Engine->Step(driver_); }

// Closing twice is harmless: closed_ is set first, and the destructor calls this again. The
// launcher and engine objects are closed but not freed, so UI->Result() can still be read
// afterwards.
void LaunchSession::Close() {
  if (closed_) return;
  closed_ = true;
  if (UI) UI->Close();
  if (Engine) (void)Engine->Close();
}

// Assembles the session in a fixed order: the engine is built first, since the driver needs its
// renderer; the driver comes next, since the launcher's callbacks point to it; the launcher is
// last. No frame runs here.
errs::Result<std::unique_ptr<LaunchSession>> OpenLauncher(const Config& cfg) {
  std::shared_ptr<logx::Logger> logger = cfg.Logger;
  if (!logger) logger = logx::New({logx::NewTextSink(std::cerr)});
  render::Options ropt;
  ropt.MaxSprites = 4096;
  ropt.SpriteLimit = 0xFFFFFF;
  auto render = render::host::New(ropt);
  engine::Config ecfg;
  ecfg.Title = "Vorn";
  ecfg.Width = 1100;
  ecfg.Height = 760;
  ecfg.AppID = "vorn.launcher";
  ecfg.Headless = cfg.Headless;
  ecfg.Hidden = cfg.Hidden;
  ecfg.Debug = cfg.Debug;
  auto builder = engine::NewBuilder(ecfg);
  builder->WithLogger(logger);
  builder->Use(render);
  auto eng = builder->Build();
  if (!eng) return std::unexpected(eng.error());

  std::unique_ptr<LaunchSession> s(new LaunchSession());
  s->Engine = std::move(*eng);
  // Nothing on screen moves between inputs: sixty frames a second are plenty, and the
  // launcher never spins a core.
  s->Engine->SetFrameLimit(60);
  std::string engineRoot;
  // A missing engine root is not an error: the launcher opens without built-in examples.
  if (auto root = projects::EngineRoot("")) engineRoot = *root;
  // Preferences live beside the recent list: "/a/b/recent" gives "/a/b". An empty path leaves the
  // folder empty, and the driver then saves nothing.
  const std::string prefsDir = cfg.Recent.empty() ? std::string() : fs::path(cfg.Recent).parent_path().string();
  editor::core::updateui::Host* updates = cfg.Headless ? nullptr : updatesFor(prefsDir).get();
  s->driver_ = std::make_shared<launchDriver>(s.get(), render->Renderer(), logx::ChannelLogger(logger, "editor"),
                                              prefsDir, updates);
  platform::Boot("launcher", "open");

  lch::Options o;
  o.Templates = launcherTemplates();
  if (!engineRoot.empty()) {
    o.Examples = projects::Examples(engineRoot);
    o.ExamplePreview = [engineRoot](const std::string& name) { return projects::ExamplePreview(engineRoot, name); };
  }
  o.Workspaces = launcherWorkspaces();
  // Without systems, an empty Services stands in, so creation follows the same path in both cases.
  o.CreateWith = [checks = cfg.Systems != nullptr ? cfg.Systems->Checks : nullptr](const lch::CreateRequest& r) {
    static const projects::Services none;
    return CreateProjectWith(r, checks ? *checks : none);
  };
  o.NativeHint = nativeHint();
  o.Reveal = [](const std::string& path) { return editor::core::sysopen::Reveal(path); };
  o.RevealLabel = i18n::Tr("editor.sysopen.show_in_files", "Show in Files");
  o.OpenURL = [](const std::string& url) { return editor::core::sysopen::Open(url); };
  o.Updates = updates;
  if (updates != nullptr) {
    LaunchSession* raw = s.get();
    // Installs or restores first, then starts the new process, and quits only after that. If any
    // step fails, the error goes back and this launcher stays open. When no relaunch is called
    // for, it still quits.
    o.RestartToUpdate = [raw, updates](bool install) -> errs::Status {
      auto [relaunch, err] = install ? updates->Install() : updates->Restore();
      if (err) return std::unexpected(err);
      if (relaunch)
        if (auto st = Relaunch("", "recent"); !st) return st;
      if (raw->Engine) raw->Engine->Quit();
      return {};
    };
  }
  o.Docs = [] { (void)editor::core::sysopen::Open(std::string(kDocsHome)); };
  o.Remote = cfg.RemoteExamples ? cfg.RemoteExamples : std::make_shared<launcherRemote>();
  o.RecentPath = cfg.Recent;
  o.Home = projectsHome();
  // The callbacks below hold a plain pointer. The session owns both the driver and the launcher
  // that keeps these callbacks, so they must not be called after the driver is released.
  launchDriver* d = s->driver_.get();
  o.Image = [d](std::string_view key, const lch::Loader& load) { return d->image(key, load); };
  o.Theme = [d] { return d->theme(); };
  o.SetTheme = [d](uint8_t m) { d->setTheme(m); };
  o.Language = [d] { return d->language(); };
  o.SetLanguage = [d](const std::string& l) { d->setLanguage(l); };
  s->UI = lch::Launcher::New(std::move(o));
  // Any other tab name leaves the launcher on the tab it chooses itself.
  if (cfg.LauncherTab == "new") s->UI->SetTab(lch::Tab::New);
  if (cfg.LauncherTab == "recent") s->UI->SetTab(lch::Tab::Recent);
  if (!cfg.ExampleLink.empty())
    if (auto st = s->UI->RequestExampleLink(cfg.ExampleLink); !st) {
      // A link that is refused fails the whole opening, so the engine is closed before the error
      // is returned.
      s->Close();
      return std::unexpected(st.error());
    }
  return s;
}

// With Frames at 0 or below, the engine runs until it quits. With a positive count it takes at
// most that many steps: 3 means up to three, fewer if Step returns false. The result is read after
// Close, which keeps the launcher object alive.
errs::Result<LaunchResult> launchWithEntry(const Config& cfg) {
  auto s = OpenLauncher(cfg);
  if (!s) return std::unexpected(s.error());
  LaunchSession& sess = **s;
  if (cfg.Frames <= 0) {
    if (auto err = sess.Engine->Run(sess.Driver())) {
      sess.Close();
      return std::unexpected(err);
    }
  } else {
    for (int64_t i = 0; i < cfg.Frames; ++i)
      if (!sess.Step()) break;
  }
  sess.Close();
  LaunchResult r;
  r.Folder = sess.UI->Result().value_or("");
  std::tie(r.Entry, r.Remote) = sess.UI->ResultEntry();
  return r;
}

// ---- creation, recent list, folders ------------------------------------------------------

errs::Result<std::string> CreateProjectWith(const lch::CreateRequest& req, const projects::Services& checks) {
  std::string engine;
  // Only examples and native code need the engine's folder, so a plain template project can be
  // created without one.
  if (!req.Example.empty() || req.Native) {
    auto root = projects::EngineRoot("");
    if (!root) return std::unexpected(root.error());
    engine = *root;
  }
  std::error_code ec;
  const fs::path parent = fs::path(req.Dir).parent_path();
  // Only the parent is created here; the project folder itself is left to Create. A bare name such
  // as "Demo" has an empty parent and needs no folder made.
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(errs::New("vfs.io", "cannot create " + parent.string() + ": " + ec.message()));
  }
  auto p = projects::Create(projects::CreateOptions{.Dir = req.Dir,
                                                    .Template = req.Template,
                                                    .Module = req.Module,
                                                    .Example = req.Example,
                                                    .Engine = engine,
                                                    .Native = req.Native});
  if (!p) return std::unexpected(p.error());
  std::ostringstream report;
  // A failed check returns the error with the collected report below it. Nothing here removes the
  // project that was just created.
  if (auto ok = projects::Verify(checks, *p, report); !ok)
    return std::unexpected(errs::Plain(ok.error().Text() + "\n" + report.str(), ok.error()));
  return p->Root;
}

void touchRecent(const std::string& root, const std::string& name, logx::ChannelLogger& log, const Config& cfg) {
  // An empty path means that no recent list is kept.
  if (cfg.Recent.empty()) return;
  if (auto st = lch::Touch(cfg.Recent, root, name, std::chrono::system_clock::now()); !st)
    log.Warn("cannot update the recent projects list", logx::F("err", st.error().Text()));
}

// Returns the first matching entry of user-dirs.dirs. With home "/home/u", the value "$HOME/Docs"
// in quotes becomes "/home/u/Docs". A missing file skips the loop and falls through to the
// default. The folder is not checked for existence; projectsHome does that.
std::string documentsDir(const std::string& home) {
  std::string config;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x != 0) config = x;
  else config = strs::Join({home, ".config"});
  std::ifstream in(strs::Join({config, "user-dirs.dirs"}));
  std::string line;
  while (in && std::getline(in, line)) {
    if (line.size() > 65536) continue;
    const std::string_view t = strs::TrimSpace(line);
    static constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    if (!t.starts_with(key)) continue;
    std::string v(t.substr(key.size()));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // The search resumes behind the inserted text, so a home path that itself contains "$HOME"
    // cannot loop forever.
    for (size_t at = v.find("$HOME"); at != std::string::npos; at = v.find("$HOME", at + home.size()))
      v.replace(at, 5, home);
    return v;
  }
  return strs::Join({home, "Documents"});
}

std::string projectsHome() {
  const char* h = std::getenv("HOME");
  if (h == nullptr || *h == 0) return {};
  const std::string home = h;
  const std::string docs = documentsDir(home);
  std::error_code ec;
  // The error_code overload reports a missing or unreadable folder as false instead of throwing.
  // The VornProjects folder itself is neither checked nor created here.
  if (fs::is_directory(docs, ec)) return strs::Join({docs, "VornProjects"});
  return strs::Join({home, "VornProjects"});
}

// The compiler is checked first, so when both it and the engine sources are missing, the user is
// told about the compiler.
std::string nativeHint() {
  if (compilerPath().empty())
    return i18n::Tr("launcher.native.no_go", "Install a C++ compiler to add native code; scripts need nothing else.");
  if (projects::EngineRoot("")) return {};
  return i18n::Tr("launcher.native.no_root", "Native code needs the engine sources: set VORN_ROOT to a Vorn checkout.");
}

std::vector<lch::Template> launcherTemplates(std::span<const projects::Template> catalogue) {
  std::vector<lch::Template> out;
  for (const projects::Template& t : catalogue) {
    // An owned copy, because the Preview function below keeps the id after this loop has ended.
    // Files are read now, while the preview is fetched only when asked for.
    const std::string id(t.ID);
    auto [name, doc] = templateLabel(t.ID, t.Name, t.Description);
    out.push_back(lch::Template{.ID = id,
                                .Name = std::move(name),
                                .Description = std::move(doc),
                                .Icon = std::string(t.Icon),
                                .Files = projects::TemplateFiles(id),
                                .Preview = [id] { return projects::TemplatePreview(id); }});
  }
  return out;
}

std::vector<lch::Choice> launcherWorkspaces() {
  std::vector<lch::Choice> out;
  for (const auto& p : editor::shell::catalog::BuiltinWorkspaces()) out.push_back({p.ID, p.Title});
  return out;
}

}  // namespace vorn::app::edit
