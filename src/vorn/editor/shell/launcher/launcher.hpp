// The project launcher: the first window of `vorn edit` when no project is given. It
// shows the recent projects, the New Project tab with the templates, the local and remote
// examples, the update banner and settings, theme and language. It never opens a project
// itself: it records the chosen folder, which the editor host reads with Result after
// each frame, ends its frame loop on and opens the editor with.
//
// Everything the launcher needs from outside arrives in Options as function values and
// interfaces; an absent one leaves out what depends on it. Main thread only, apart from
// the remote example worker, which never touches the Launcher and answers through a
// one-slot reply that Draw polls.
//
// launcher.cpp: the frame, banner, settings, card and grid, Open, Drop, Close.
// recent.cpp: the recent-projects file and the Recent tab.
// newtab.cpp: default names, the target check, creation and the New Project tab.
// examples.cpp: the Examples tab, remote requests, their worker and accepting a copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::updateui {
class Host;
}

namespace vorn::editor::shell::launcher {

namespace errs = vorn::core::errs;
using vorn::core::mathx::Rect;
using Clock = std::chrono::system_clock;

// ---- records shared with the editor host -----------------------------------------------

enum class Tab : uint8_t { Recent = 0, New = 1, Examples = 2 };

// A workspace offered for a new project.
struct Choice {
  std::string ID;     // written into the new project's editor state
  std::string Title;  // shown in the list
};

// One recent project.
struct Entry {
  std::string Path;             // the folder as recorded, compared as an exact string
  std::string Name;             // may be empty
  Clock::time_point Time{};     // the zero time when not recorded
  bool Missing = false;         // set on loading when the folder holds no project file
};

// One project template.
struct Template {
  std::string ID, Name, Description, Icon;
  std::vector<std::string> Files;
  std::function<errs::Result<vfs::Bytes>()> Preview;  // PNG bytes; may be absent
};

// What the launcher asks the host to create.
struct CreateRequest {
  std::string Dir;       // the new project's folder (must not exist yet)
  std::string Template;  // empty when an example is copied
  std::string Module;    // trimmed; empty lets the creator choose
  std::string Example;   // empty for a template project
  bool Native = false;
};

// A remote example copy saved on this machine.
struct RemoteCopy {
  std::string ID, Name, Version, Source, Directory, Entry;
};

// Whether a saved copy's source offers a newer version.
struct RemoteUpdate {
  bool Available = false;
  std::string Current, Remote;
};

// The remote example store. Its operations run on the launcher's worker thread and should
// return early once the token asks them to stop.
class RemoteExamples {
 public:
  virtual ~RemoteExamples() = default;
  virtual errs::Result<RemoteUpdate> Check(std::stop_token stop, const std::string& id, const std::string& origin) = 0;
  virtual errs::Result<std::vector<RemoteCopy>> List(std::stop_token stop) = 0;
  virtual errs::Result<RemoteCopy> Open(std::stop_token stop, const std::string& source, const std::string& origin,
                                        bool clone) = 0;
  virtual errs::Result<RemoteCopy> Reopen(std::stop_token stop, const std::string& id) = 0;
};

using Loader = std::function<errs::Result<vfs::Bytes>()>;

struct Options {
  std::vector<Template> Templates;
  std::vector<std::string> Examples;
  std::function<errs::Result<vfs::Bytes>(const std::string&)> ExamplePreview;
  std::vector<Choice> Workspaces;
  // folder, template, module, example → project folder; used only without CreateWith.
  std::function<errs::Result<std::string>(const std::string&, const std::string&, const std::string&,
                                          const std::string&)>
      Create;
  std::function<errs::Result<std::string>(const CreateRequest&)> CreateWith;
  std::string NativeHint;  // not empty: native code cannot be used, and why
  std::function<void(const std::string&, std::function<void(std::string)>)> PickFolder;
  std::function<void(const std::string&, std::function<void(std::string)>)> PickProject;
  std::function<errs::Status(const std::string&)> Reveal;
  std::string RevealLabel;
  std::function<errs::Status(const std::string&)> OpenURL;
  editor::core::updateui::Host* Updates = nullptr;
  std::function<errs::Status(bool install)> RestartToUpdate;
  std::function<void()> Docs;
  std::string RecentPath;  // empty disables the list
  std::string Home;
  // key, loader → the picture; the host keeps one answer per key.
  std::function<std::optional<render::texture::Region>(std::string_view, const Loader&)> Image;
  std::shared_ptr<RemoteExamples> Remote;
  std::function<uint8_t()> Theme;
  std::function<void(uint8_t)> SetTheme;
  std::function<std::string()> Language;
  std::function<void(const std::string&)> SetLanguage;
};

// ---- package functions -----------------------------------------------------------------

// The recent-projects file: "recent" in "vorn" of the user configuration folder.
errs::Result<std::string> RecentPath();
// A missing file is an empty list; at most the first 20 entries.
errs::Result<std::vector<Entry>> LoadRecent(const std::string& path);
errs::Status SaveRecent(const std::string& path, const std::vector<Entry>& list);
// Puts the project at the front (an unreadable file is replaced).
errs::Status Touch(const std::string& path, const std::string& folder, const std::string& name, Clock::time_point at);
// Removes every entry of that folder; a file that cannot be loaded is left alone.
errs::Status Forget(const std::string& path, const std::string& folder);

// The project folder a path names: its folder when it ends in "project.vorn", else the
// path when it is a folder holding that file.
std::optional<std::string> ProjectRoot(const std::string& path);
// The project's preview picture: ".vorn/cache/preview.png" under its folder.
std::string PreviewPath(const std::string& folder);
// The first of "new-game", "new-game-2", … that does not exist in the folder.
std::string nextProjectName(const std::string& folder);
// The new project's folder under parent, and why it cannot be made there.
errs::Result<std::string> projectTarget(const std::string& parent, std::string_view name);
// Whether a dropped or typed text is an example link: "vorn:" in any letter case after
// blanks.
bool HasExampleScheme(std::string_view text);
// The theme the environment asks for this run (VORN_EDITOR_THEME, matched without regard
// to letter case against System, Dark and Light; anything else is System), or -1 when
// unset. Never saved.
int ThemeOverride();
// The recent card's subtitle time: local "YYYY-MM-DD HH:MM".
std::string formatOpened(Clock::time_point t);

// ---- the launcher ----------------------------------------------------------------------

class Launcher {
 public:
  static std::unique_ptr<Launcher> New(Options opt);
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  void SetPickers(std::function<void(const std::string&, std::function<void(std::string)>)> folder,
                  std::function<void(const std::string&, std::function<void(std::string)>)> project);
  // One frame over the whole window.
  void Draw(ui::core::Context& c, float x, float y, float w, float h);
  // The chosen project folder, once there is one.
  std::optional<std::string> Result() const;
  // The entry scene of a remote example (relative to the result) and whether it is one.
  std::pair<std::string, bool> ResultEntry() const { return {resultEntry_, resultRemote_}; }
  const std::vector<Entry>& Recent() const { return recent_; }
  launcher::Tab Tab() const { return tab_; }
  void SetTab(launcher::Tab t);
  void SetWorkspace(std::string_view id);
  errs::Status Open(const std::string& path);
  // A dropped path or example link; true when accepted.
  bool Drop(const std::string& text);
  // Creates a project (New Project and Examples tabs) and makes it the result.
  errs::Result<std::string> Create(const std::string& folder, const std::string& tmpl, const std::string& module,
                                   const std::string& example);
  errs::Status RequestExampleLink(const std::string& link);
  bool AwaitingExampleConfirmation() const;
  // Ends remote work for good; called on every way out.
  void Close();

  // Read by tests and the host.
  const std::string& Err() const { return err_; }
  const std::string& Name() const { return name_; }
  const std::string& Dir() const { return dir_; }
  int Template() const { return tmpl_; }
  int Workspace() const { return ws_; }
  float Scroll() const { return scroll_; }
  const std::string& RemoteStatus() const;
  bool RemoteRunning() const;
  bool RemotePending() const;

  struct remoteState;

 private:
  explicit Launcher(Options opt);
  friend struct launcherDraw;

  // recent.cpp
  void reload();
  void forget(const std::string& folder);
  void recentTab(ui::core::Context& c);
  // newtab.cpp
  errs::Result<std::string> create(const CreateRequest& req);
  void newTab(ui::core::Context& c);
  void location(ui::core::Context& c);
  void nativeRow(ui::core::Context& c);
  // examples.cpp
  void pollRemote();
  void confirmRemote(const std::string& kind, const std::string& source, const std::string& id);
  void startRemote(const std::string& kind, const std::string& source, const std::string& origin,
                   const std::string& id);
  void dropRemote();  // drops the pending request and cancels a running job
  errs::Status acceptRemoteCopy(const RemoteCopy& copy);
  void examplesTab(ui::core::Context& c);
  void remoteTab(ui::core::Context& c);
  // launcher.cpp
  void heading(ui::core::Context& c, std::string_view text);
  template <class F>
  void grid(ui::core::Context& c, int n, F&& cell);
  bool card(ui::core::Context& c, uint64_t id, Rect r, std::string_view title, std::string_view subtitle,
            std::string_view icon, std::string_view key, const Loader& load, bool selected, bool disabled);
  void banner(ui::core::Context& c);
  void updateSettings(ui::core::Context& c);
  void settings(ui::core::Context& c);
  std::optional<render::texture::Region> image(std::string_view key, const Loader& load);
  // A formatted text kept until its inputs (and the language) change, so a warm frame
  // formats nothing.
  struct memoSlot {
    uint64_t key = 0;
    bool set = false;
    std::string text;
  };
  uint64_t memoKey(std::string_view in, uint64_t more = 0) const;
  template <class F>
  const std::string& memo(memoSlot& slot, uint64_t key, F&& make) {
    if (!slot.set || slot.key != key) {
      slot.text = make();
      slot.key = key;
      slot.set = true;
    }
    return slot.text;
  }
  void choose(std::string folder);

  Options opt_;
  std::vector<Entry> recent_;
  launcher::Tab tab_ = launcher::Tab::Recent;
  std::string name_, dir_, module_, open_;
  int tmpl_ = 0, example_ = 0, ws_ = 0;
  bool native_ = false, autoName_ = true, notes_ = false;
  std::string menu_;
  std::string err_;
  std::string result_;
  float scroll_ = 0, content_ = 0;
  std::unique_ptr<remoteState> remote_;
  std::string resultEntry_;
  bool resultRemote_ = false;
  // What each card shows, made when its list is read, so a frame builds no strings.
  struct cardText {
    std::string title, sub, key;
    Loader load;
  };
  void cardsForRecent();
  std::vector<cardText> recentCards_, templateCards_, exampleCards_;
  std::vector<std::string_view> wsTitles_;
  std::string target_;  // the New Project and Examples tabs' target, reused every frame
  std::string dirSeen_;
  memoSlot moduleHint_;
  memoSlot rolledBackText_, bannerText_, failedText_, dropHint_, containsText_, createFromText_, originText_;
};

}  // namespace vorn::editor::shell::launcher
