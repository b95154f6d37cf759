// The script editor's workings, shared by the files of this package and its tests (nothing
// outside this folder includes it): the helpers the features share (a line's layout, the
// keys of cached results, request tokens, the tooltip box), a panel's workings
// (Panel::impl: the view state its parts share and the parts) and the host's workings
// (Host::impl: panels, documents, commands and the host's parts). Each part is a class of
// its own, declared in its header:
//   a panel's  text.hpp (TextView), input.hpp (Input), analysis.hpp (Analysis),
//              minimap.hpp (Minimap), complete.hpp (CompletionList), hover.hpp (Hover),
//              find.hpp (FindBar), nav.hpp (Navigation, Peek), structure.hpp (Lenses,
//              Occurrences, Signature, Outline, Breadcrumbs, SelectionRanges),
//              bars.hpp (Bars);
//   the host's find.hpp (FindPanel), bars.hpp (BuildStatus), zen.hpp (Zen), host.hpp
//              (History, Autosaver, LiveProblemList, Attachments, VirtualDocs).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"

namespace vorn::render::text {
class Font;
}
namespace vorn::ui::theme {
struct CodeTheme;
struct Theme;
}
namespace vorn::editor::core::document {
class Manager;
}
namespace vorn::script::workspace {
class Workspace;
}

namespace vorn::editor::panels::scripteditor {

class FindPanel;
class TextView;
class Input;
class Analysis;
class Minimap;
class CompletionList;
class Hover;
class FindBar;
class Navigation;
class Peek;
class Lenses;
class Occurrences;
class Signature;
class Outline;
class Breadcrumbs;
class SelectionRanges;
class Bars;
class BuildStatus;
class Zen;
class History;
class Autosaver;
class LiveProblemList;
class Attachments;
class VirtualDocs;

// ---- the text view's per-line layout -------------------------------------------------

struct lineHint {
  int64_t at = 0;  // display column before which the hint sits
  std::string label;
  float w = 0;
};

struct inlay {
  int64_t off = 0;  // byte offset within the line
  std::string label;
  friend bool operator==(const inlay&, const inlay&) = default;
};

struct lineView {
  bool valid = false;
  uint64_t checkedRev = UINT64_MAX;  // the text revision the bytes were last compared at
  uint64_t hash = 0;
  uint32_t in = 0;
  const render::text::Font* font = nullptr;
  // The semantic tokens on the line (relative to its start, hashed) and the hints'
  // version the spans were made with: an edit elsewhere moves tokens but keeps the key.
  uint64_t semKey = 0, hintVer = 0;
  int64_t indent = 0;
  std::vector<int32_t> disp;
  std::vector<int64_t> idx;
  std::vector<code::highlight::Span> base;
  std::vector<int64_t> levels;
  std::vector<code::highlight::Span> spans;
  std::vector<std::string> texts;
  std::vector<float> xs;
  std::vector<lineHint> hints;
  // The x offset of every display column (one more than disp) in the font pxFont, so
  // that placing a span, the caret or a box does not measure the line again.
  std::vector<float> px;
  const render::text::Font* pxFont = nullptr;
  size_t nTexts = 0;  // texts in use (the vector keeps more for reuse)
  // Per span: its bracket has no partner, as of the text revision unmatchedRev.
  std::vector<uint8_t> unmatched;
  uint64_t unmatchedRev = UINT64_MAX;

  // The x offset of a display column, inlay hints included.
  float x(const render::text::Font* f, int64_t col) const;
  // The display column nearest to x.
  int64_t index(const render::text::Font* f, float px) const;
};

// Expands a line's bytes into display runes (tabs to the next multiple of four columns,
// an invalid byte as U+FFFD) and maps every byte to its column, plus one final entry.
void expand(std::string_view line, std::vector<int32_t>& disp, std::vector<int64_t>& idx);

// Appends a display rune to out as UTF-8.
void appendRune(std::string& out, int32_t r);
// The highlighter's colour per highlight kind, from the editor's code theme.
std::array<vorn::core::mathx::Color, code::highlight::kKinds> codePalette(const vorn::ui::theme::CodeTheme& t);

// The key a cached feature result is tied to.
struct mark {
  uint64_t rev = UINT64_MAX;
  int64_t off = -1;
  int64_t anchor = -1;
  const void* snap = nullptr;
  friend bool operator==(const mark&, const mark&) = default;
};

// A result that waits for things to settle: recomputed once its key has stood still long
// enough.
struct settle {
  mark key;
  double since = 0;
  bool done = false;
};

struct requestEpoch {};

// What a background request was asked for; the answer finds its panel again only through
// it: a closed panel's epoch died with the panel and a resync replaced it, so an answer
// for either is dropped without a pointer to the panel being followed.
struct requestToken {
  std::weak_ptr<requestEpoch> epoch;
  const void* model = nullptr;
  std::string path;
  const void* doc = nullptr;
  Host::impl* host = nullptr;
  std::weak_ptr<bool> alive;
  Panel::impl* find() const;
};

// A panel's workings: the view state its parts share, the operations over all of them,
// and the parts; the face (Panel) forwards to it.
struct Panel::impl {
  impl(Panel& self, Host::impl* h, docns::ScriptDocument* d);
  ~impl();
  impl(const impl&) = delete;
  impl& operator=(const impl&) = delete;

  // ---- what the face answers ----
  void Draw(services::Frame& frame, Rect rect);
  std::string ID() const;
  std::string Title() const;
  bool Dirty() const;
  void RequestClose();
  code::Doc* Code() const;
  bool ReadOnly() const;
  int64_t CaretOffset() const;
  bool InZen() const;

  // ---- the feature parts ----
  TextView& text() const { return *text_; }
  Input& input() const { return *input_; }
  Analysis& analysis() const { return *analysis_; }
  Minimap& minimap() const { return *minimap_; }
  CompletionList& completion() const { return *completion_; }
  Hover& hover() const { return *hover_; }
  FindBar& findBar() const { return *findBar_; }
  Navigation& nav() const { return *nav_; }
  Peek& peek() const { return *peek_; }
  Lenses& lenses() const { return *lenses_; }
  Occurrences& occurrences() const { return *occurrences_; }
  Signature& signature() const { return *signature_; }
  Outline& outline() const { return *outline_; }
  Breadcrumbs& crumbs() const { return *crumbs_; }
  SelectionRanges& ranges() const { return *ranges_; }
  Bars& bars() const { return *bars_; }

  // ---- over all the parts ----
  // After the document was replaced or reloaded: every part forgets what it made of the
  // old text, and answers asked for before are dropped.
  void resync();
  // Ctrl+S: saves through the document manager.
  void save();
  // The panel's own selection into the shared text model (at the start of a frame) and
  // back (at its end), mapped through the edits other panels made meanwhile.
  void restoreSel();
  void saveSel();
  // The note shown at the caret until t plus four seconds.
  void setNote(std::string text, double t);
  void closePopups();
  void drawPopups(ui::core::Context& c);

  // ---- the view state the parts share ----
  Panel& self;
  Host::impl* host = nullptr;
  docns::ScriptDocument* doc = nullptr;
  std::function<void()> releaseDoc;
  uint64_t fid = 0;  // the text area's focus id
  bool clone = false;  // a split view ("#idx" after the path)
  int64_t idx = 0;
  code::Selection own{};  // the panel's own selection, as of the text revision ownRev
  uint64_t ownRev = 0;
  bool ownSet = false;
  float scrollX = 0, scrollY = 0;
  std::string note;
  double noteAt = 0;
  double blinkAt = 0;  // the caret blinks from here
  int64_t flashLine = -1;  // the line a jump landed on, flashed from flashAt
  double flashAt = 0;
  bool conflict = false;  // the file changed on disk under an edit
  bool reveal = false;  // the caret comes into view at the next frame
  bool wantFocus = false;  // the panel takes the focus at the next frame
  // The text had the keyboard when the mouse went down inside the panel this frame: a part
  // that takes no keyboard (a link in the text) leaves it with the text.
  bool keepFocus = false;
  Rect area{};  // the text area as last drawn
  Vec2 caret{};  // the caret's bottom left as last drawn (popups hang from it)
  float lineH = 0;
  int64_t viewLines = 1;
  mutable std::string pid;
  double now = 0;  // the frame's time
  bool focused = false;

 private:
  std::unique_ptr<TextView> text_;
  std::unique_ptr<Input> input_;
  std::unique_ptr<Analysis> analysis_;
  std::unique_ptr<Minimap> minimap_;
  std::unique_ptr<CompletionList> completion_;
  std::unique_ptr<Hover> hover_;
  std::unique_ptr<FindBar> findBar_;
  std::unique_ptr<Navigation> nav_;
  std::unique_ptr<Peek> peek_;
  std::unique_ptr<Lenses> lenses_;
  std::unique_ptr<Occurrences> occurrences_;
  std::unique_ptr<Signature> signature_;
  std::unique_ptr<Outline> outline_;
  std::unique_ptr<Breadcrumbs> crumbs_;
  std::unique_ptr<SelectionRanges> ranges_;
  std::unique_ptr<Bars> bars_;
};

// ---- the host ---------------------------------------------------------------------------

struct spot {
  std::string path;
  int64_t off = 0;
  friend bool operator==(const spot&, const spot&) = default;
};

// The host's workings: its panels, documents, history, commands and services; the face
// (Host) forwards to it.
struct Host::impl {
  impl(Host& self, std::shared_ptr<langsvc::Service> lang);
  ~impl();
  impl(const impl&) = delete;
  impl& operator=(const impl&) = delete;

  // ---- what the face answers ----
  void Attach(core::workspace::Workspace* dock, Deps d);
  void Tick(double now);
  void Open(std::string_view path, int64_t line);
  void OpenAt(std::string_view path, int64_t off);
  void Follow(std::string_view path, int64_t line);
  std::pair<std::string, bool> Text(std::string_view path) const;
  std::tuple<int64_t, int64_t, bool> Caret(std::string_view panel) const;
  void FindInScripts(std::string_view query);
  std::pair<ctxns::Location, bool> Declaration(std::string_view full, std::string_view member);
  void FindUsages(std::string_view full, std::string_view member);
  void Goto(const ctxns::Location& loc);
  std::pair<std::optional<std::vector<ctxns::ScriptProblem>>, uint64_t> LiveProblems();
  uint64_t LiveProblemRevision();
  void Renamed(std::string_view from, std::string_view to);
  std::vector<services::SearchItem> Symbols();
  void GotoSymbol(std::string_view path, std::string_view symbol);
  services::CodeOptions Options() const;
  void SetOptions(const services::CodeOptions& o);
  services::ScriptTabs Tabs() const;
  void Reopen(const services::ScriptTabs& t);

  // ---- the host's parts ----
  FindPanel* Find() const { return find.get(); }
  BuildStatus& status() const { return *status_; }
  Zen& zen() const { return *zen_; }
  History& history() const { return *history_; }
  Autosaver& autosaver() const { return *autosaver_; }
  LiveProblemList& problems() const { return *problems_; }
  Attachments& attachments() const { return *attachments_; }
  VirtualDocs& virtualDocs() const { return *virtualDocs_; }

  // ---- the operations of the package ----
  Panel::impl* PanelOf(std::string_view path) const;
  Panel::impl* byID(std::string_view id) const;
  docns::Manager* docs() const;
  double clock() const;
  errs::Result<docns::ScriptDocument*> document(std::string_view path);
  void goTo(bool record, const ctxns::Location& loc);
  Panel::impl* show(docns::ScriptDocument* d);
  uint64_t docTarget(const Panel::impl* p) const;
  void drop(Panel::impl* p);
  void close(Panel::impl* p);
  std::string query() const;
  bool owns(const Panel::impl* p) const;
  // Where the active panel's caret is, if a panel is active.
  std::optional<spot> current() const;
  // Records the place left in the history.
  void markPlace();
  void showUsages(std::string_view name, const std::vector<langsvc::Location>& locs, const Snap& s);
  ctxns::Location toContext(const Snap& s, const langsvc::Location& l) const;
  std::string tabTitle(std::string_view path) const;
  void split(Panel::impl* p, bool down);
  void scriptReplaced(docns::ScriptDocument* d);
  void refresh(double now);
  void ensure();
  void checkOutside(double now);
  void notify(int level, std::string text) const;
  void defer(std::function<void()> fn) { queue.push_back(std::move(fn)); }
  void submit(std::function<void()> fn) const;
  void onMain(std::function<void()> fn) const;
  errs::Status registerCommands();

  // ---- the record ----
  Host& self;
  std::shared_ptr<langsvc::Service> lang;
  script::workspace::Workspace* ws = nullptr;
  Deps d;
  core::workspace::Workspace* dock = nullptr;
  std::map<std::string, std::shared_ptr<Panel>, std::less<>> panels;
  std::map<std::string, std::shared_ptr<Panel>, std::less<>> clones;
  int64_t nextClone = 0;
  Panel::impl* active = nullptr;
  std::shared_ptr<FindPanel> find;
  std::vector<std::function<void()>> queue;  // work deferred to the next tick
  double checkAt = 0, refreshAt = 0;
  bool refreshing = false;
  uint64_t replacedAt = 0;  // the workspace version a replaced script reached
  Snap symSnap;  // the snapshot syms were listed from
  std::vector<services::SearchItem> syms;
  bool Inline = true, Hints = true, Minimap = true, Rainbow = true, Block = true, Autosave = true;
  std::function<void()> offDocs;
  // Shared with deferred and background work: false once the host is gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

 private:
  std::unique_ptr<BuildStatus> status_;
  std::unique_ptr<Zen> zen_;
  std::unique_ptr<History> history_;
  std::unique_ptr<Autosaver> autosaver_;
  std::unique_ptr<LiveProblemList> problems_;
  std::unique_ptr<Attachments> attachments_;
  std::unique_ptr<VirtualDocs> virtualDocs_;
};

// Draws a tooltip box of lines (text split at line breaks) on the top layer at (x, y),
// moved into the screen; the first line in first, the others dimmed.
void box(ui::core::Context& c, std::string_view text, float x, float y, vorn::core::mathx::Color first);

}  // namespace vorn::editor::panels::scripteditor
