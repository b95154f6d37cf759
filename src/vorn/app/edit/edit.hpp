// The editor host: what the `edit` command runs. Start writes the boot log, records how
// to relaunch the program, attaches the editor's log files, finds the project and runs
// one editor session: the application host built for the editor, the shell application
// behind a driver, crash capture (caught faults, panicking workers, slow frames) and the
// documentation screenshot mode. Everything runs on the main thread except a panicking
// job-pool worker's capture, which takes only the stack and the log ring and queues the
// rest (recovery copies, the notice) to the main thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app {
class Host;
struct BuildOptions;
struct Subsystems;
struct Batch;
struct FaultReport;
struct ScriptFault;
}  // namespace vorn::app
namespace vorn::scene {
class Scene;
}
namespace vorn::engine::module {
class Manifest;
}
namespace vorn::app::crash {
class Ring;
}
namespace vorn::editor::panels::scripteditor {
class Host;
}
namespace vorn::script::langsvc {
class Jobs;
}
namespace vorn::editor::shell {
class App;
}
namespace vorn::editor::shell::launcher {
class RemoteExamples;
}
namespace vorn::app::agentui::backend {
class Backend;
}
namespace vorn::app::edit::agentbridge {
class Bridge;
}

namespace vorn::sdk {
class Module;
}

namespace vorn::app::edit {

namespace errs = vorn::core::errs;

// The session's settings.
struct Config {
  bool Headless = false;  // no window, no pacing
  bool Hidden = false;    // the window is made but not shown
  bool Debug = false;     // DEBUG logging and the engine's debug output
  int64_t Frames = 0;     // above 0: at most this many frames
  int64_t Width = 0;      // below 1: 1600
  int64_t Height = 0;     // below 1: 900
  std::string Profile;    // the player-settings profile; empty: the default one
  std::shared_ptr<core::log::Logger> Logger;  // made by attachLogs when absent
  std::string OpenPath;   // project-relative document to open at start
  std::string NativeNote; // shown at start
  std::string PrefsDir;   // the user preferences' folder; empty: none
  std::string Recent;     // the recent-projects file; empty: no recent list
  std::string LauncherTab;  // the launcher tab to show
  std::string ExampleLink;  // an example deep link the launcher handles
  std::string CPUProfile; // forwarded to a supervised editor; this editor writes no CPU profile
  // The project's native modules when this program is the editor built with them.
  std::vector<std::shared_ptr<sdk::Module>> Native;
  bool NoWatch = false;   // no asset watch (also off when Frames is not 0)
  bool RemoteProject = false; // a local copy of a remote example: importers start no outside tools
  // The launcher's remote example store; empty: the user's store (tests hand in another).
  std::shared_ptr<editor::shell::launcher::RemoteExamples> RemoteExamples;
  const app::Subsystems* Systems = nullptr;
  // An agent back end handed in instead of the stored provider (tests); usually none.
  std::shared_ptr<agentui::backend::Backend> AgentBackend;
  // The agent bridge's waits for the user and for the main thread; 0: 600 s and 60 s.
  std::chrono::milliseconds AgentTimeout{0}, AgentMainTimeout{0};
  // The program agent playtests run as the "agent-run" child; empty: this executable
  // (tests, whose executable is not the editor, hand in the built program).
  std::string AgentRunProgram;
};

// What the `edit` command hands over.
struct StartOptions {
  edit::Config Config;
  std::string Arg;       // a project folder, project file or a file inside a project
  std::string Launcher;  // a launcher tab
  std::string Verb = "edit";
};

class Session;
class agentHost;
class ScriptHost;

// The engine's application: the session's own per-frame work, then the shell's.
class driver final : public engine::App,
                     public engine::FramePacer,
                     public engine::FrameFinisher,
                     public engine::FramePresenter {
 public:
  driver(std::shared_ptr<editor::shell::App> app, Session* s) : app_(std::move(app)), s_(s) {}
  errs::Status Init(engine::Engine& e) override;
  void Event(const platform::Event& ev) override;
  void FixedUpdate(double dt) override;
  void Update(double dt) override;
  void Render(double alpha) override;
  void Shutdown() override;
  void PaceFrame() override;
  void FrameFinished() override;
  bool Drew() const override;

 private:
  std::shared_ptr<editor::shell::App> app_;
  Session* s_;
};

// What a worker's capture may read: filled while the session opens.
struct sessionShared {
  std::mutex mu;
  std::string root, name, gpu, modules;
};

class Session {
 public:
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  std::unique_ptr<app::Host> Host;
  // Before the shell, so it outlives the play runs the shell stops on its way out.
  std::shared_ptr<ScriptHost> Scripts;
  // The script editor (its language service's jobs, then its host), before the shell
  // that draws its panels, so the shell goes first.
  std::shared_ptr<script::langsvc::Jobs> CodeJobs;
  std::shared_ptr<editor::panels::scripteditor::Host> Code;
  std::shared_ptr<editor::shell::App> App;

  // Runs the engine loop until it ends; always closes the session.
  errs::Error Run();
  // One engine step; false when the loop should end.
  bool Step();
  // Starts the asset watch, whose batches the main thread applies (Run starts it unless the
  // configuration turns it off); once per session.
  core::errs::Status Watch();
  // Releases the session once: the engine (which shuts the shell down), then the host.
  void Close();
  const Config& Cfg() const { return cfg_; }
  engine::Engine* Engine() const;
  std::shared_ptr<driver> Driver() const { return driver_; }

  // Writes one crash bundle (recovery copies of open documents first, a notice after);
  // never raises. Main thread only.
  void crash(std::string kind, std::string where, std::string value, std::string scriptStack,
             std::string hostStack);
  // The worker's side of a panicking job: stack and ring now, the rest on the main thread.
  void workerPanic(std::string value, std::string stack);
  // Writes a spike bundle when the last frame took at least spikeMs, at most every 10 s.
  void spike();
  // A script fault: only a panicking native binding ("VNS6002") writes a bundle.
  void fault(const app::FaultReport& r);
  // A panic caught on the main thread (a panel, a signal handler, a play step).
  void scriptPanic(std::string_view where, std::string_view value, std::string_view stack);
  // Attaches the modules to each open scene document once per document and scene object,
  // and detaches those whose document closed or whose scene was replaced.
  void syncDocs();
  // An import batch of the asset watch, on the main thread.
  void applyBatch(const app::Batch& b);
  // The module attachments held now (tests).
  size_t attachments() const { return docs_.size(); }
  std::string moduleIDs() const;
  void SetSpikeMs(double ms) { spikeMs_ = ms; }

  // Runs the project's script tests ("test -v") on the job pool; done gets the combined
  // output and whether they failed, on the main thread.
  errs::Status runTests(std::function<void(std::string, bool)> done);

  // The documentation screenshot mode: the shots into the folder, then the session closes.
  errs::Error shots(const std::string& folder);

  // ---- the agent side ----
  // The agent host, or none for a headless editor without a back end handed in.
  edit::agentHost* AgentHost() const { return agent_.get(); }
  // The bridge, made on first use; a failed start leaves none, so the next call retries.
  errs::Result<agentbridge::Bridge*> agentBridge();
  bool bridgeOpen() const { return bridge_ != nullptr; }
  // The bridge's proxy for outside agents: its address and token.
  errs::Result<std::pair<std::string, std::string>> startProxy();

 private:
  friend errs::Result<std::unique_ptr<Session>> Open(const project::Project& p, Config cfg);
  Session() = default;
  errs::Status capture(std::string_view name, int64_t frames, const std::string& path);

  struct docAttach {
    uint32_t id = 0;
    const scene::Scene* scene = nullptr;
    std::function<void()> detach;
  };
  struct editLoaderSlot;

  Config cfg_;
  core::log::ChannelLogger log_;
  std::shared_ptr<agentbridge::Bridge> bridge_;
  std::unique_ptr<edit::agentHost> agent_;
  std::vector<docAttach> docs_;
  std::function<void()> stop_;  // ends the asset watch
  std::shared_ptr<editLoaderSlot> loader_;
  std::shared_ptr<driver> driver_;
  std::shared_ptr<crash::Ring> ring_;
  std::shared_ptr<sessionShared> shared_;
  bool crashScene_ = false;
  double spikeMs_ = 0;
  double lastSpike_ = 0;
  int64_t spikes_ = 0;        // spike bundles of this session
  int64_t spikesTotal_ = -1;  // in the project's crash folder; -1 until counted
  bool closed_ = false;
};

// The whole `edit` command.
errs::Error Start(StartOptions o);

// Starts the editor on one example deep link handed over by the desktop: exactly one
// word, which must read as a link, becomes the project argument of Start.
errs::Error startExampleLink(std::span<const std::string> words, std::string_view verb);
// Whether a project argument is an example deep link ("vorn:" in any letter case).
bool exampleLinkArg(std::string_view arg);
// The application host's options of the editor's session.
app::BuildOptions sessionOptions(const project::Project& p, const Config& cfg);
// One editor session with the project.
errs::Error Run(const project::Project& p, Config cfg);
// Builds the session: the host, the shell's options and application, the driver.
errs::Result<std::unique_ptr<Session>> Open(const project::Project& p, Config cfg);

// What an argument names: the folder to search a project from and a file to open
// (absolute); a project file names its folder and no file.
std::pair<std::string, std::string> resolveArg(std::string_view arg);
// The path of target relative to base, and whether it lies inside base.
std::pair<std::string, bool> relInside(std::string_view base, std::string_view target);
// The opening lines of the boot log: version and platform with the verb, the executable,
// the arguments, the working folder and the C++ compiler native modules are built with.
std::vector<std::string> bootLines(std::string_view verb);
// The C++ compiler's path ("c++" on the search path); empty when it is not there.
std::string compilerPath();
// One line a script frame: "file:line function".
std::string scriptStack(const app::ScriptFault& f);

// ---- logs and relaunch -----------------------------------------------------------------

// "logs" under "vorn" in the user cache folder; empty when that is unknown.
std::string LogsDir();
// The open editor log file, if any.
struct logFile {
  std::FILE* f = nullptr;
  std::string path;
  void close();
};
// Makes the configuration's logger when absent and adds a sink on a new editor log file
// ("editor-YYYYMMDD-HHMMSS-<pid>.log" in dir); prunes old editor logs. Never fails.
logFile attachLogs(Config& cfg, const std::string& dir);
// Keeps the ten newest editor logs ("editor-*.log") of the folder; other files, the boot
// log among them, are never removed.
void pruneLogs(const std::string& dir);
// Loads each module's message catalogue into the process-wide catalogue, once per owner,
// accepting only keys under "i18n.<owner>."; a catalogue that cannot be read is logged
// (WARN "cannot read translations") and the next one loads all the same.
void loadMessages(const engine::module::Manifest* m, core::log::ChannelLogger* log);
// Records how to relaunch this program, once per process tree.
void markEntry(std::string_view verb);
// The arguments of a relaunch on a project or on a launcher tab.
std::vector<std::string> relaunchArgs(std::string_view verb, std::string_view project, std::string_view tab);
// Starts the program again on a project or the launcher, without waiting.
errs::Status Relaunch(std::string_view project, std::string_view tab);
// The editor's request to start again on a project (or a launcher tab) once this one has
// shut down; the last request wins. takeRelaunch hands it over once.
void requestRelaunch(std::string project, std::string tab);
std::optional<std::pair<std::string, std::string>> takeRelaunch();

// Slow frames write at most this many bundles a session, and none once the project's
// crash folder holds this many spike bundles, so a slow machine never fills the disk.
inline constexpr int64_t kSpikesPerSession = 5, kSpikesTotal = 20;
// Whether a frame of frameMs writes a spike bundle: at or above the threshold, at least
// 10 s after the last one, under both caps.
bool spikeDue(double frameMs, double spikeMs, double now, double lastSpike, int64_t session, int64_t total);
// The spike bundles in a project's crash folder.
int64_t spikeBundles(const std::string& root);

// The screenshot mode's check of the notices: whether a warning or error raised in the
// last 8 seconds still shows, which the shots wait out.
bool warningShowing(double lastWarnTime, bool hasWarn, double now);

}  // namespace vorn::app::edit
