// The script editor tests' rig: a project folder on disk with a few scripts, its script
// workspace and language service over manually drained job queues, a document manager,
// the editor hub as the notices, navigation and selection, a dock workspace, the host
// attached to it, and the UI test driver that draws the panels.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::scripteditor::testing {

namespace fs = std::filesystem;

// Background work and main-thread posts, run only when the test drains them.
class ManualJobs final : public langsvc::Jobs {
 public:
  void OnMain(langsvc::Action fn) override { main.push_back(std::move(fn)); }
  void Submit(langsvc::Action fn) override { work.push_back(std::move(fn)); }
  // Runs the workers' queue, then the main thread's, until both are empty.
  void Drain() {
    while (!work.empty() || !main.empty() || !plainWork.empty() || !plainMain.empty()) {
      auto w = std::move(work);
      work.clear();
      for (auto& f : w) f();
      auto pw = std::move(plainWork);
      plainWork.clear();
      for (auto& f : pw) f();
      auto m = std::move(main);
      main.clear();
      for (auto& f : m) f();
      auto pm = std::move(plainMain);
      plainMain.clear();
      for (auto& f : pm) f();
    }
  }
  std::vector<langsvc::Action> work, main;
  std::vector<std::function<void()>> plainWork, plainMain;
};

inline const char* const kPlayerScript = R"(package game

// Player moves the hero.
script Player {
	var Speed float = 4.5

	func Update(dt float) {
		var step = Speed * dt
		if step > 1.0 {
			step = 1.0
		}
	}
}
)";

struct Rig {
  Rig() {
    std::string tmpl = (fs::temp_directory_path() / "vorn-scripteditor-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root = tmpl;
    fs::create_directories(root + "/scripts");
    write("scripts/player.vns", kPlayerScript);
  }
  ~Rig() {
    // The dock holds the panels and each reaches back to its host as it goes (to free its
    // minimap texture), so the dock goes first, as the session's shell goes before its
    // script host.
    dock.reset();
    host.reset();
    lang.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void write(const std::string& rel, std::string_view text) const {
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    std::ofstream(root + "/" + rel, std::ios::binary) << text;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(root + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Opens everything; withLang false leaves the host without a language service.
  void Open(bool withLang = true) {
    if (withLang) {
      auto w = script::workspace::Open(script::workspace::Config{
          .Root = root, .Module = "game", .Scripts = "scripts", .Bindings = bindings.get(), .Docs = manifest});
      ASSERT_TRUE(w) << w.error().Text();
      ws = *w;
      lang = langsvc::Service::New(ws, &jobs);
    }
    docns::Options o;
    o.Root = root;
    docs = std::make_unique<docns::Manager>(std::move(o));
    hub.Docs = docs.get();
    hub.Commands = cmds.get();
    dock = core::workspace::Workspace::New(root, nullptr);
    core::workspace::StateFiles none;
    none.LoadLayout = none.LoadWorkspaces = [](std::string_view) { return std::pair<std::string, bool>{"", false}; };
    none.SaveWorkspaces = [](std::string_view, std::string_view) -> errs::Status { return {}; };
    none.RemoveLayout = [](std::string_view) -> errs::Status { return {}; };
    dock->Files = none;
    dock->Notices = &hub;
    host = NewHost(lang);
    Deps d;
    d.Docs = &hub;
    d.Selection = &hub;
    d.Commands = cmds.get();
    d.Notices = &hub;
    d.Nav = &hub;
    d.Problems = &hub;
    d.Scripts = scripts;
    d.UI = &drv.Ctx();
    d.Now = [this] { return drv.Time; };
    d.Submit = [this](std::function<void()> f) { jobs.plainWork.push_back(std::move(f)); };
    d.OnMain = [this](std::function<void()> f) { jobs.plainMain.push_back(std::move(f)); };
    hub.Code = host.get();
    host->Attach(dock.get(), std::move(d));
    dock->LoadLayout();
    drv.Ctx().Theme = ui::theme::Editor();
    drv.Ctx().Clipboard = &drv.Clip;
  }

  // One editor frame: the host's tick, then the dock with its panels, then posted work;
  // the frame's draw list.
  const ui::draw::List& Frame(bool drain = true) {
    host->Tick(drv.Time);
    const ui::draw::List& l =
        drv.Frame([&](ui::core::Context& c) { dock->Draw(c, nullptr, true, drv.Time, 0, 0, drv.Width, drv.Height); });
    if (drain) jobs.Drain();
    return l;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Opens a script in its panel and gives it the keyboard focus.
  Panel* Show(const std::string& path, int64_t line = 1) {
    host->Open(path, line);
    Frames(3);
    return host->PanelOf(path);
  }
  // Shows a script, lets its first analysis arrive, puts the caret at the end of the first
  // occurrence of marker (shifted by shift bytes; the start without a marker) and gives the
  // panel the keyboard focus; null when any of it fails.
  Panel* Analysed(const std::string& path, std::string_view marker = {}, int64_t shift = 0) {
    Panel* p = Show(path);
    if (p == nullptr) return nullptr;
    drv.Time += 0.5;
    Frames(3);
    if (!p->Analysed()) return nullptr;
    const std::string text = p->Code()->Bytes();
    const size_t at = marker.empty() ? 0 : text.find(marker);
    if (at == std::string::npos) return nullptr;
    p->Code()->SetCursor(int64_t(at + marker.size()) + shift, false);
    p->saveSel();
    drv.Ctx().SetFocus(p->FocusID());
    return p;
  }
  std::vector<std::string> Notices() const {
    std::vector<std::string> out;
    for (const auto& n : hub.Notices()) out.push_back(n.Text);
    return out;
  }

  std::string root;
  // The host table scripts are checked against and its documentation; empty by default.
  std::shared_ptr<script::abi::Table> bindings;
  std::shared_ptr<const script::bind::manifest::Manifest> manifest;
  // The script host whose build status the file bars show; none by default.
  services::ScriptHost* scripts = nullptr;
  ManualJobs jobs;
  std::shared_ptr<script::workspace::Workspace> ws;
  std::shared_ptr<langsvc::Service> lang;
  std::unique_ptr<docns::Manager> docs;
  std::unique_ptr<core::command::Registry> cmds = core::command::Registry::New();
  ctxns::Editor hub;
  std::unique_ptr<core::workspace::Workspace> dock;
  ui::uitest::Driver drv{900, 500};
  std::shared_ptr<Host> host;
};

}  // namespace vorn::editor::panels::scripteditor::testing
