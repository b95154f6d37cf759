// The script editor: the docked code panels over the script language service, and their
// host. The host owns every panel ("script:" plus a document path, split views "#n"
// after it), opens documents into them, keeps a navigation history, registers the
// script editor's commands, follows outside changes of open files, autosaves, offers the
// live problems of the latest analysis and answers the editor's script navigation. A
// panel draws its text area (gutter, colours, guides, diagnostics, hints, caret), takes
// keyboard and mouse input through the shared text model, keeps its analysis in step
// with the text, and shows the completion popup, the in-file find bar and the minimap.
//
// This header is what the rest of the editor uses; the workings of a panel and of the
// host (their shared state and their feature parts) are the package's own, in
// internal.hpp, reached through In().
//
// Rules:
//  1. Everything here runs on the main thread. Background work (analysis, completion,
//     refresh, Find in Scripts) runs through the language service or Deps.Submit and
//     comes back on the main thread; an answer reaches a panel only while the panel's
//     request epoch, document, text model and path are still the ones asked about.
//  2. Read-only documents (library stubs, native sources) are never analysed, never
//     autosaved and never shown as dirty; they open only from the language service's
//     stubs or from beneath the project's native folder.
//  3. Autosave and FlushAutosave write through the document manager, which refuses a file
//     that changed on disk; the outside-change check runs before autosave in every tick.
//  4. An unchanged frame of a panel allocates nothing: line layouts are cached per line and
//     keyed by the line's bytes, start state, semantic version, hints and font.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/services/codehost.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/gpu/gpu.hpp"
#include "vorn/script/diag/diag.hpp"
#include "vorn/script/langsvc/langsvc.hpp"

namespace vorn::render::texture {
struct Data;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::document {
class ScriptDocument;
}
namespace vorn::editor::core::command {
class Registry;
}

namespace vorn::editor::panels::scripteditor {

namespace errs = vorn::core::errs;
namespace code = vorn::editor::core::code;
namespace docns = vorn::editor::core::document;
namespace services = vorn::editor::core::services;
namespace ctxns = vorn::editor::core::context;
namespace langsvc = vorn::script::langsvc;
namespace source = vorn::script::source;
using vorn::core::mathx::Rect;
using vorn::core::mathx::Vec2;
using Snap = langsvc::Snap;

class Host;

// Where the coding agent works in a document, as the panels read it: the editor's
// presence model implements it. A range is 1-based lines; pending ranges carry the
// proposed lines.
struct PresenceRange {
  int64_t From = 0, To = 0;
  float Alpha = 1;
  bool Pending = false;
  std::vector<std::string> Ghost;
};
class Presence {
 public:
  virtual ~Presence() = default;
  // Appends the ranges of the document at path to out.
  virtual void LinesOf(std::string_view path, double now, std::vector<PresenceRange>& out) = 0;
};

struct Deps {
  services::DocumentAccess* Docs = nullptr;
  services::Selection* Selection = nullptr;
  core::command::Registry* Commands = nullptr;
  services::Notices* Notices = nullptr;
  services::Navigation* Nav = nullptr;
  services::Problems* Problems = nullptr;
  services::ScriptHost* Scripts = nullptr;  // may be null: no build status
  ui::core::Context* UI = nullptr;          // the editor's UI context
  std::function<double()> Now;
  // Both or neither: Submit runs a function on the job pool, OnMain (callable from any
  // thread) at the start of the next frame on the main thread; absent, both run at once.
  std::function<void(std::function<void()>)> Submit;
  std::function<void(std::function<void()>)> OnMain;
  scripteditor::Presence* Presence = nullptr;          // may be null
  // Uploads a picture as a texture and destroys one, for the minimap (the renderer's
  // uploader and the GPU device); absent, the minimap is drawn as rectangles.
  std::function<errs::Result<gpu::Texture>(render::texture::Data&)> Upload;
  std::function<void(gpu::Texture)> Destroy;
};

// The completion popup as a panel shows it.
struct compState {
  bool open = false;
  int64_t start = 0;  // offset of the completed word's start
  std::vector<langsvc::Item> items;
  std::vector<int64_t> view;  // indices of items matching the typed prefix
  int64_t sel = 0;
  float scroll = 0;
};

class Panel final : public core::workspace::Panel {
 public:
  Panel(Host* h, docns::ScriptDocument* d);
  ~Panel() override;
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // ---- the dock workspace's panel contract ----
  void Draw(services::Frame& frame, Rect rect) override;
  std::string ID() const override;
  std::string Title() const override;
  std::string Scope() const override { return "code"; }
  std::string Icon() const override { return "file.script"; }
  bool Dirty() const override;
  bool ClosesItself() const override { return true; }
  void RequestClose() override;
  // The keys of the text area's handler (keys, command): typing and editing keys, and the
  // chords it answers (Ctrl+P parameter hints, Ctrl+S save, ...).
  bool TakesKey(platform::input::Scancode key, platform::input::Mods mods) const override;

  // ---- reading, for the shell and tests ----
  docns::ScriptDocument* Doc() const;
  code::Doc* Code() const;
  bool ReadOnly() const;
  // The caret offset this panel shows (its own selection head when current).
  int64_t CaretOffset() const;
  const std::vector<script::diag::Diagnostic>& Diagnostics() const;
  bool Conflict() const;
  const compState& Completion() const;
  const std::string& Note() const;
  Rect Area() const;
  float LineH() const;
  float ScrollY() const;
  float ScrollX() const;
  void SetScroll(float x, float y);
  bool InZen() const;
  uint64_t FocusID() const;
  // Whether the panel's answer tokens still match (what background answers check).
  bool Analysed() const;
  // Takes the text model's selection as this panel's own, after a caller moved the caret
  // in the model the panels of a document share.
  void saveSel();

  // The panel's workings, for the files of this package and its tests (internal.hpp).
  struct impl;
  impl& In() const { return *p_; }

 private:
  std::unique_ptr<impl> p_;
};

class Host final : public services::ScriptNav, public services::SymbolNav, public services::CodeHost {
 public:
  // lang may be null: panels then show text without analysis.
  explicit Host(std::shared_ptr<langsvc::Service> lang);
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void Attach(core::workspace::Workspace* dock, Deps d);
  void Tick(double now);
  void Open(std::string_view path, int64_t line);
  void OpenAt(std::string_view path, int64_t off);
  // Shows the document with the line in view, without moving its caret or the history.
  void Follow(std::string_view path, int64_t line);
  std::pair<std::string, bool> Text(std::string_view path) const;
  void Back();
  void Forward();
  // The 1-based line and column of a panel's caret.
  std::tuple<int64_t, int64_t, bool> Caret(std::string_view panel) const;
  void FindInScripts(std::string_view query);
  // The project's native module folder (absolute); native sources open only beneath it.
  void SetNativeRoot(std::string dir);

  // ---- ScriptNav ----
  std::pair<ctxns::Location, bool> Declaration(std::string_view full, std::string_view member) override;
  void FindUsages(std::string_view full, std::string_view member) override;
  void Goto(const ctxns::Location& loc) override;
  std::pair<std::optional<std::vector<ctxns::ScriptProblem>>, uint64_t> LiveProblems() override;
  uint64_t LiveProblemRevision() override;
  void Renamed(std::string_view from, std::string_view to) override;
  std::vector<services::SearchItem> Symbols() override;
  // ---- SymbolNav ----
  void GotoSymbol(std::string_view path, std::string_view symbol) override;
  // ---- CodeHost ----
  bool CaretOf(std::string_view panel, services::Caret& out) override;
  services::CodeOptions Options() const override;
  void SetOptions(const services::CodeOptions& o) override;
  int64_t FlushAutosave() override;
  services::ScriptTabs Tabs() const override;
  void Reopen(const services::ScriptTabs& t) override;

  // ---- reading, for the shell and tests ----
  Panel* PanelOf(std::string_view path) const;
  Panel* Active() const;

  // The host's workings, for the files of this package and its tests (internal.hpp).
  struct impl;
  impl& In() const { return *p_; }

 private:
  std::unique_ptr<impl> p_;
};

// The script editor host over a language service (null: no analysis).
std::shared_ptr<Host> NewHost(std::shared_ptr<langsvc::Service> lang);

}  // namespace vorn::editor::panels::scripteditor
