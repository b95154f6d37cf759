// The script editor host: the parts it is made of, panels and split views, documents,
// jumps, the script editor's commands, the tabs kept for the next session, the tick
// (queued work, outside changes, autosave, the background refresh, attachment counts),
// renames and replaced scripts, the editor's script navigation and the host's public
// face.
#include <algorithm>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/editor/panels/scripteditor/bars.hpp"
#include "vorn/editor/panels/scripteditor/find.hpp"
#include "vorn/editor/panels/scripteditor/host.hpp"
#include "vorn/editor/panels/scripteditor/internal.hpp"
#include "vorn/editor/panels/scripteditor/nav.hpp"
#include "vorn/editor/panels/scripteditor/text.hpp"
#include "vorn/editor/panels/scripteditor/zen.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::scripteditor {

namespace cmdns = vorn::editor::core::command;

std::shared_ptr<Host> NewHost(std::shared_ptr<langsvc::Service> lang) { return std::make_shared<Host>(std::move(lang)); }

Host::impl::impl(Host& s, std::shared_ptr<langsvc::Service> l)
    : self(s),
      lang(std::move(l)),
      status_(std::make_unique<BuildStatus>(*this)),
      zen_(std::make_unique<Zen>(*this)),
      history_(std::make_unique<History>(*this)),
      autosaver_(std::make_unique<Autosaver>(*this)),
      problems_(std::make_unique<LiveProblemList>()),
      attachments_(std::make_unique<Attachments>(*this)),
      virtualDocs_(std::make_unique<VirtualDocs>(*this)) {
  // A borrowed pointer: lang keeps the workspace alive. It stays null without a language service,
  // which is why later uses of ws test it first.
  if (lang) ws = lang->Workspace().get();
  find = std::make_shared<FindPanel>(this);
}

// The order matters here: the alive token goes false first, so a guarded callback that still runs
// returns early. Then the document events stop, and only after that do the panels go.
Host::impl::~impl() {
  *alive = false;
  if (offDocs) offDocs();
  // active is a plain pointer into a face held by clones or panels, so it is cleared before those
  // maps release their faces.
  active = nullptr;
  clones.clear();
  panels.clear();
}

// Null until Attach has supplied Deps with a document source, so callers check the result.
docns::Manager* Host::impl::docs() const { return d.Docs != nullptr ? d.Docs->Documents() : nullptr; }
double Host::impl::clock() const { return d.Now ? d.Now() : 0; }

// The levels used here are 0 for information, 1 for a recovery that could not be restored and 2
// for errors. The number is cast straight to ctxns::Level.
void Host::impl::notify(int level, std::string text) const {
  if (d.Notices != nullptr) d.Notices->Notify(ctxns::Level(level), std::move(text));
}

// Without a Submit hook the work runs at once in the caller, so the refresh started by a tick then
// finishes inside that tick.
void Host::impl::submit(std::function<void()> fn) const {
  if (d.Submit)
    d.Submit(std::move(fn));
  else
    fn();
}

// Without an OnMain hook fn runs at once on the calling thread, whichever that is.
void Host::impl::onMain(std::function<void()> fn) const {
  if (d.OnMain)
    d.OnMain(std::move(fn));
  else
    fn();
}

// ---- attaching ---------------------------------------------------------------------------

void Host::impl::Attach(core::workspace::Workspace* w, Deps deps) {
  // A repeated Attach ends the earlier subscription before d is replaced, otherwise the old
  // manager would go on sending events to this host.
  if (offDocs) {
    offDocs();
    offDocs = nullptr;
  }
  // Stored before the calls below, because docs(), notify() and registerCommands() all read d.
  d = std::move(deps);
  dock = w;
  if (auto* m = docs()) {
    // The callback captures a plain this, so it also carries a weak token and does nothing once
    // the token is gone or false.
    std::weak_ptr<bool> live = alive;
    offDocs = m->Subscribe([this, live](const docns::Event& e) {
      auto l = live.lock();
      if (!l || !*l) return;
      if (e.Kind == docns::EventRenamed) {
        Renamed(e.OldPath, e.Path);
      } else if (e.Kind == docns::EventSourceReloaded) {
        // The path alone is not enough: the ID must match too, so an event about a document that
        // no longer holds this path does not reset the one that does.
        if (auto* sd = docs()->Script(e.Path); sd != nullptr && sd->ID == e.Doc) scriptReplaced(sd);
      }
    });
  }
  if (dock != nullptr) {
    core::workspace::Desc fd;
    fd.Panel = find;
    fd.Near = "console";
    fd.Order = 240;
    // A failed registration is only reported. The find object exists since construction, so calls
    // on it still work without its panel in the dock.
    if (auto st = dock->Register(std::move(fd)); !st) notify(2, st.error().Text());
  }
  if (auto st = registerCommands(); !st) notify(2, st.error().Text());
  // Recovery comes last because show() needs the dock set above to place its panels. A script that
  // cannot be restored gives a warning and the loop goes on with the next.
  if (auto* m = docs()) {
    for (const auto& r : m->FindScriptRecovery()) {
      auto sd = m->RestoreScriptRecovery(r);
      if (!sd) {
        notify(1, sd.error().Text());
        continue;
      }
      show(*sd);
      notify(0, i18n::Tr("editor.scripteditor.restored_unsaved_changes_of_path", "Restored unsaved changes of {path}",
                         {i18n::Str("path", r.Path)}));
    }
  }
}

// Returns success even when a single command is refused, since reg reports each refusal itself.
// Without a command registry nothing is registered, and that counts as success as well.
errs::Status Host::impl::registerCommands() {
  if (d.Commands == nullptr) return {};
  auto reg = [this](cmdns::Desc c) {
    if (auto st = d.Commands->Register(std::move(c)); !st) notify(2, st.error().Text());
  };
  constexpr uint16_t kF = 9, kLeft = 80, kRight = 79, kB = 5;
  const auto hasActive = [this] { return active != nullptr && owns(active); };
  reg({.ID = "code.find_in_scripts", .Name = "Find in Scripts", .Category = "Scripts",
       .Shortcut = {kF, cmdns::ModPrimary | cmdns::ModShift}, .Order = 100,
       .Run = [this]() -> errs::Status {
         FindInScripts(query());
         return {};
       }});
  reg({.ID = "code.back", .Name = "Back", .Category = "Scripts", .Shortcut = {kLeft, cmdns::ModPrimary | cmdns::ModAlt},
       .Order = 200, .Enabled = [this] { return !history().BackStack().empty(); },
       .Run = [this]() -> errs::Status {
         history().Back();
         return {};
       }});
  reg({.ID = "code.forward", .Name = "Forward", .Category = "Scripts",
       .Shortcut = {kRight, cmdns::ModPrimary | cmdns::ModAlt}, .Order = 210,
       .Enabled = [this] { return !history().ForwardStack().empty(); },
       .Run = [this]() -> errs::Status {
         history().Forward();
         return {};
       }});
  reg({.ID = "code.implementation", .Name = "Go to Implementation", .Category = "Scripts",
       .Shortcut = {kB, cmdns::ModPrimary | cmdns::ModAlt}, .Order = 220, .Enabled = hasActive,
       .Run = [this]() -> errs::Status {
         Panel::impl* p = active;
         if (p != nullptr)
           defer([this, p] {
             if (owns(p)) p->nav().Implementation();
           });
         return {};
       }});
  reg({.ID = "code.problems", .Name = "Problems", .Category = "Scripts", .Order = 300,
       .Run = [this]() -> errs::Status {
         // Offset -1 means no text position. The target alone says where to go.
         if (d.Nav != nullptr) d.Nav->Open(ctxns::Location{.Offset = -1, .Target = ctxns::TargetProblems});
         return {};
       }});
  // Both directions share one body, with down captured by value: false gives code.split_right at
  // order 350, true gives code.split_down at 360.
  for (bool down : {false, true})
    reg({.ID = down ? "code.split_down" : "code.split_right", .Name = down ? "Split Down" : "Split Right",
         .Category = "Scripts", .Order = down ? 360 : 350, .Enabled = hasActive,
         .Run = [this, down]() -> errs::Status {
           Panel::impl* p = active;
           if (p != nullptr) defer([this, p, down] { split(p, down); });
           return {};
         }});
  struct toggle {
    const char* id;
    const char* name;
    const char* category;
    int64_t order;
    // A pointer to member, so one pair of Checked and Run lambdas serves each row. A new on/off
    // option needs a bool in impl and a row in the table.
    bool Host::impl::*flag;
  };
  static constexpr toggle toggles[] = {
      {"code.inline_errors", "Inline Error Messages", "Scripts", 400, &Host::impl::Inline},
      {"code.inlay_hints", "Parameter Name Hints", "Scripts", 410, &Host::impl::Hints},
      {"code.minimap", "Minimap", "Scripts", 420, &Host::impl::Minimap},
      {"code.rainbow_brackets", "Rainbow Brackets", "Scripts", 430, &Host::impl::Rainbow},
      {"code.highlight_block", "Highlight Current Block", "Scripts", 440, &Host::impl::Block},
      {"file.autosave", "Autosave Scripts", "File", 250, &Host::impl::Autosave},
  };
  for (const toggle& t : toggles)
    reg({.ID = t.id, .Name = t.name, .Category = t.category, .Order = t.order,
         .Checked = [this, f = t.flag] { return this->*f; },
         .Run = [this, f = t.flag]() -> errs::Status {
           // Only the flag flips here. Checked reads the same flag, so the menu mark cannot drift
           // from the state.
           this->*f = !(this->*f);
           return {};
         }});
  zen().Register();
  return {};
}

// ---- the tabs kept for the next session ----------------------------------------------

// Whether the panel is the tab in front of its tab group (a floating window always is).
static bool scriptEditorInFront(const ui::dock::Tree& t, std::string_view id) {
  const ui::dock::Node* n = t.Node(t.FindPanel(id));
  // No dock node holds the panel, so it is either floating, which Has confirms, or not in the tree
  // at all, which gives false.
  if (n == nullptr) return t.Has(id);
  auto [front, ok] = n->ActivePanel();
  return ok && front == id;
}

// Collects the editable scripts by path. Read-only panels are left out, and a path is added once:
// a.vns, a split of a.vns and b.vns give two entries.
services::ScriptTabs Host::impl::Tabs() const {
  services::ScriptTabs out;
  auto add = [&](const Panel::impl* p) {
    if (p == nullptr || p->ReadOnly()) return;
    if (std::find(out.Paths.begin(), out.Paths.end(), p->doc->Path) == out.Paths.end()) out.Paths.push_back(p->doc->Path);
  };
  // In the dock's tab order (a split view counts for its document), then any not docked.
  if (dock != nullptr && dock->Tree)
    for (const auto& id : dock->Tree->Panels()) add(byID(id));
  // Runs over panels already seen above as well. The duplicate check in add lets only the missing
  // ones through, at the end of the list.
  for (const auto& [_, p] : panels) add(&p->In());
  // Active is filled in only if the script's tab is really in front. Left empty, it tells Reopen
  // to keep the tab that was in front there.
  if (active != nullptr && owns(active) && !active->ReadOnly() && dock != nullptr && dock->Tree &&
      scriptEditorInFront(*dock->Tree, active->ID()))
    out.Active = active->doc->Path;
  return out;
}

void Host::impl::Reopen(const services::ScriptTabs& t) {
  if (dock == nullptr || !dock->Tree) return;
  // What is in front where the scripts go stays in front unless a script was.
  std::string front;
  // Read before the loop, because show() brings each script it opens to the front. The null
  // argument means that no panel is excluded from the search.
  if (const ui::dock::Node* n = dock->Tree->Node(docTarget(nullptr))) front = std::string(n->ActivePanel().first);
  for (const auto& path : t.Paths) {
    // Scripts already open are left alone, and stub or native source paths are not brought back as
    // tabs.
    if (PanelOf(path) != nullptr || path.starts_with(langsvc::StubScheme) ||
        path.starts_with(ctxns::kNativeSourcePrefix))
      continue;
    // A script deleted since (or a path that leaves the project) is not reopened, and no
    // error is worth showing for a tab of the last session.
    if (auto sd = document(path)) show(*sd);
  }
  // Looks among the open panels rather than in t.Paths, so an active script that failed to open
  // gives null and the former front tab is activated instead.
  Panel::impl* act = t.Active.empty() ? nullptr : PanelOf(t.Active);
  if (act != nullptr) {
    dock->Show(act->ID());
    act->wantFocus = true;
    active = act;
  } else if (!front.empty()) {
    dock->Tree->Activate(front);
  }
}

// ---- documents and panels -------------------------------------------------------------

Panel::impl* Host::impl::PanelOf(std::string_view path) const {
  // Finds main panels only. Split views are kept in clones under their panel ID, not under a path.
  auto it = panels.find(path);
  return it != panels.end() ? &it->second->In() : nullptr;
}

// clones is keyed by panel ID and can be searched directly. panels is keyed by path, so its IDs
// have to be compared one by one.
Panel::impl* Host::impl::byID(std::string_view id) const {
  if (auto it = clones.find(id); it != clones.end()) return &it->second->In();
  for (const auto& [_, p] : panels)
    if (p->ID() == id) return &p->In();
  return nullptr;
}

// Compares the panel's identity as well as its key: a different panel now registered under the
// same path or ID gives false.
bool Host::impl::owns(const Panel::impl* p) const {
  if (p == nullptr) return false;
  if (p->clone) {
    auto it = clones.find(p->ID());
    return it != clones.end() && &it->second->In() == p;
  }
  auto it = panels.find(p->doc->Path);
  return it != panels.end() && &it->second->In() == p;
}

errs::Result<docns::ScriptDocument*> Host::impl::document(std::string_view path) {
  // An open panel answers first, so a document on screen is reused, and a virtual one is not
  // opened a second time.
  if (Panel::impl* p = PanelOf(path)) return p->doc;
  if (path.starts_with(langsvc::StubScheme) || path.starts_with(ctxns::kNativeSourcePrefix)) {
    auto v = virtualDocs().Open(path);
    if (!v) return std::unexpected(v.error());
    // Virtual documents belong to their panel; the host keeps them alive while it shows them.
    return virtualDocs().Keep(std::move(*v));
  }
  docns::Manager* m = docs();
  if (m == nullptr) return std::unexpected(errs::New("editor.document", "no document manager"));
  // The path is cleaned only on this route. show() looks again under the document's own Path, so
  // another spelling of an open script does not create a second panel.
  return m->OpenScript(docns::CleanPath(path));
}

// Picks the dock node for a new script: the largest node that already holds a script, if it is big
// enough, then the scene's node, then the game's, then the largest of all. Returns 0 when there is
// no tree.
uint64_t Host::impl::docTarget(const Panel::impl* p) const {
  if (dock == nullptr || !dock->Tree) return 0;
  ui::dock::Tree& t = *dock->Tree;
  uint64_t best = 0;
  // Starts below zero so that a node with no area yet can still be chosen.
  float area = -1;
  for (const auto& [path, q] : panels) {
    // show() has already put the new panel in the map when it asks for a place, so the panel must
    // not count as its own target.
    if (&q->In() == p) continue;
    const ui::dock::NodeID n = t.FindPanel(q->ID());
    const ui::dock::Node* node = n != 0 ? t.Node(n) : nullptr;
    if (node == nullptr) continue;
    const float a = node->Rect.W * node->Rect.H;
    if (a > area) {
      area = a;
      best = n;
    }
  }
  const ui::dock::NodeID largest = t.Largest();
  const ui::dock::Node* ln = largest != 0 ? t.Node(largest) : nullptr;
  // A script node qualifies from half the area of the largest node. With a largest node of 800 by
  // 600 (480000), a script node of 400 by 600 (240000) passes, while one of 390 by 600 (234000)
  // does not and the scene is tried next.
  if (best != 0 && ln != nullptr && 2 * area >= ln->Rect.W * ln->Rect.H) return best;
  if (auto n = t.FindPanel("scene"); n != 0) return n;
  if (auto n = t.FindPanel("game"); n != 0) return n;
  return largest;
}

// Brings the document's main panel to the front, creating it if needed. The result is null only
// when the dock refuses the new panel. Without a dock the panel is still created and tracked.
Panel::impl* Host::impl::show(docns::ScriptDocument* sd) {
  if (Panel::impl* p = PanelOf(sd->Path)) {
    if (dock != nullptr) dock->Show(p->ID());
    return p;
  }
  auto face = std::make_shared<Panel>(&self, sd);
  Panel::impl* p = &face->In();
  if (dock != nullptr) {
    core::workspace::Desc desc;
    desc.Panel = face;
    desc.Hidden = true;
    // Registration comes before the map entry, so a refused panel leaves no trace in panels.
    if (auto st = dock->Register(std::move(desc)); !st) {
      notify(2, st.error().Text());
      return nullptr;
    }
  }
  panels[sd->Path] = face;
  if (dock != nullptr) {
    // Docked in the centre, the script becomes a tab of the target node. With target 0 this is
    // skipped and Show alone deals with the panel.
    if (const uint64_t n = docTarget(p); n != 0 && dock->Tree) dock->Tree->DockPanel(p->ID(), n, ui::dock::SideCenter);
    dock->Show(p->ID());
  }
  return p;
}

// Final clean-up for a closing panel. The caller has already taken it out of its map but must
// still hold its face, because p is read here.
void Host::impl::drop(Panel::impl* p) {
  if (active == p) active = nullptr;
  if (dock != nullptr) dock->Unregister(p->ID());
  // Virtual documents die with their last panel.
  const docns::ScriptDocument* sd = p->doc;
  bool still = false;
  // Main panels and split views can share one document, so both maps are searched for another user
  // before it is released.
  for (auto* t : {&panels, &clones})
    for (const auto& [_, q] : *t)
      if (&q->In() != p && q->Doc() == sd) still = true;
  if (!still) virtualDocs().Release(sd);
}

// Closing a split view removes that view alone. Closing a main panel also closes its split views
// and then the document itself.
void Host::impl::close(Panel::impl* p) {
  if (p == nullptr) return;
  if (p->clone) {
    auto it = clones.find(p->ID());
    if (it == clones.end() || &it->second->In() != p) return;
    // p points into this face. Without the extra reference, erasing the map entry could destroy it
    // before drop() reads it.
    auto keep = it->second;
    clones.erase(it);
    drop(p);
    return;
  }
  auto it = panels.find(p->doc->Path);
  if (it == panels.end() || &it->second->In() != p) return;
  auto keep = it->second;
  docns::ScriptDocument* sd = p->doc;
  // The split views go first because they show the same document that is closed below. erase
  // returns the next iterator, so the loop advances itself only when nothing was removed.
  for (auto c = clones.begin(); c != clones.end();) {
    if (c->second->Doc() == sd) {
      auto k = c->second;
      c = clones.erase(c);
      drop(&k->In());
    } else {
      ++c;
    }
  }
  panels.erase(it);
  autosaver().Forget(sd);
  // Copied out now because sd may no longer exist after drop() or CloseScript, and both values are
  // needed afterwards.
  const bool ro = sd->ReadOnly;
  const std::string path = sd->Path;
  drop(p);
  keep.reset();  // releases the document's view before the manager closes it
  if (!ro) {
    if (auto* m = docs()) m->CloseScript(sd);
    // The workspace held the editor's text in place of the file. Dropping the overlay ends that,
    // and the language service is then told that its results are stale.
    if (ws != nullptr) ws->ClearOverlay(path);
    if (lang) lang->Invalidate();
  }
  // Live problems are tied to open scripts, so the list is emptied with the last panel.
  if (panels.empty()) problems().Clear();
}

// The title is the file name without its extension. If another open script has the same file name,
// the folder is added: a/ui/main.vns beside a/game/main.vns becomes "main — ui".
std::string Host::impl::tabTitle(std::string_view path) const {
  auto base = [](std::string_view p) -> std::string {
    while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
    if (p.empty()) return ".";
    if (p == "/") return "/";
    const size_t s = p.rfind('/');
    return std::string(s == std::string_view::npos ? p : p.substr(s + 1));
  };
  const std::string b = base(path);
  const size_t dot = b.rfind('.');
  // A leading dot is not taken for an extension, so a name such as .vns stays whole.
  std::string title = dot == std::string::npos || dot == 0 ? b : b.substr(0, dot);
  for (const auto& [other, _] : panels) {
    // Names are compared with their extensions, so main.vns and main.vnmat do not count as equal.
    if (other == path || base(other) != b) continue;
    const size_t s = path.rfind('/');
    const std::string folder = s == std::string_view::npos ? "." : base(path.substr(0, s));
    return title + " \u2014 " + folder;
  }
  return title;
}

// ---- jumps and history ------------------------------------------------------------------

std::optional<spot> Host::impl::current() const {
  if (active == nullptr || !owns(active)) return std::nullopt;
  return spot{active->doc->Path, active->CaretOffset()};
}

void Host::impl::markPlace() { history().Mark(current()); }

// Does the jump itself: opens or shows the document, moves the caret, then asks for focus, a
// reveal and a line flash. With neither an offset nor a line the caret stays where it was and
// nothing flashes.
void Host::impl::goTo(bool record, const ctxns::Location& loc) {
  if (dock == nullptr) return;
  auto sd = document(loc.Path);
  if (!sd) {
    notify(2, sd.error().Text());
    return;
  }
  // Marked after the document has opened, so a failed jump leaves no history entry, and before
  // active changes, since the mark is taken from the active panel.
  if (record) markPlace();
  Panel::impl* p = show(*sd);
  if (p == nullptr) return;
  // The caret moves between restoreSel and saveSel, so the new place is kept as this panel's own
  // selection, apart from other views of the document.
  p->restoreSel();
  code::Doc* c = p->Code();
  bool placed = false;
  if (loc.Offset >= 0) {
    // An offset wins over a line. One beyond the end is clamped, so a stale location lands at the
    // end of the text.
    c->SetCursor(std::min<int64_t>(loc.Offset, c->Len()), false);
    placed = true;
  } else if (loc.Line > 0) {
    const int64_t ln = std::min<int64_t>(loc.Line - 1, c->Lines() - 1);
    c->SetCursor(std::max<int64_t>(c->Offset(ln, std::max<int64_t>(loc.Col - 1, 0)), 0), false);
    placed = true;
  }
  p->saveSel();
  p->wantFocus = true;
  if (placed) {
    p->reveal = true;
    p->flashLine = c->Line(c->Sel.Head);
    p->flashAt = clock();
  }
  active = p;
}

void Host::impl::Goto(const ctxns::Location& loc) {
  // Copied because the deferred jump runs after the caller's reference may have gone.
  ctxns::Location l = loc;
  defer([this, l] { goTo(true, l); });
}

void Host::impl::Open(std::string_view path, int64_t line) {
  // The offset has to be -1, since goTo prefers any offset from 0 up and would ignore the line.
  Goto(ctxns::Location{.Path = std::string(path), .Line = line, .Col = 1, .Offset = -1});
}

void Host::impl::OpenAt(std::string_view path, int64_t off) {
  Goto(ctxns::Location{.Path = std::string(path), .Offset = off});
}

void Host::impl::GotoSymbol(std::string_view path, std::string_view member) {
  std::string p(path), m(member);
  defer([this, p, m] {
    ensure();
    int64_t line = 1;
    if (lang)
      if (auto st = lang->Stub(p))
        if (auto it = st->Lines.find(m); it != st->Lines.end()) line = it->second + 1;
    goTo(true, ctxns::Location{.Path = p, .Line = line, .Col = 1, .Offset = -1});
  });
}

// A lighter jump than goTo: it acts at once, adds nothing to the history, does not ask for focus
// and stays silent if the document cannot be opened.
void Host::impl::Follow(std::string_view path, int64_t line) {
  if (dock == nullptr) return;
  auto sd = document(path);
  if (!sd) return;
  Panel::impl* p = show(*sd);
  if (p == nullptr) return;
  p->text().FollowLine(std::max<int64_t>(line, 1));
  active = p;
}

// The flag tells an empty script, an empty string with true, from a path for which the manager has
// no script.
std::pair<std::string, bool> Host::impl::Text(std::string_view path) const {
  auto* m = docs();
  auto* sd = m != nullptr ? m->Script(path) : nullptr;
  if (sd == nullptr) return {{}, false};
  return {sd->Code->Bytes(), true};
}


std::string Host::impl::query() const {
  if (active == nullptr || !owns(active)) return {};
  return active->nav().SelectionQuery();
}

// Adds a second view of the same document beside or below p. The document is shared, while
// selection and scroll position start as copies and then belong to the new view.
void Host::impl::split(Panel::impl* p, bool down) {
  if (!owns(p) || dock == nullptr) return;
  auto face = std::make_shared<Panel>(&self, p->doc);
  Panel::impl* c = &face->In();
  // clone and idx are set before ID() is first read, because that ID goes into fid, the dock
  // registration and the key in clones.
  c->clone = true;
  c->idx = ++nextClone;
  c->fid = ui::core::IDOf("code/" + c->ID());
  c->own = p->own;
  c->ownRev = p->ownRev;
  c->ownSet = p->ownSet;
  c->scrollY = p->scrollY;
  const std::string id = c->ID();
  core::workspace::Desc desc;
  desc.Panel = face;
  desc.Hidden = true;
  if (auto st = dock->Register(std::move(desc)); !st) {
    notify(2, st.error().Text());
    return;
  }
  clones[id] = face;
  // Docks next to the source panel if that one sits in a node. Otherwise only the Show below
  // places the new view.
  if (dock->Tree)
    if (auto n = dock->Tree->FindPanel(p->ID()); n != 0)
      dock->Tree->DockPanel(id, n, down ? ui::dock::SideBottom : ui::dock::SideRight);
  dock->Show(id);
  c->wantFocus = true;
}

// ---- symbols, declarations, usages --------------------------------------------------------

ctxns::Location Host::impl::toContext(const Snap& s, const langsvc::Location& l) const {
  // The analysis may be older than the text. If the panel still holds the snapshot the location
  // came from, the start is carried through the edits made since: after ten characters typed above
  // it, 200 becomes 210.
  if (Panel::impl* p = PanelOf(l.Path); p != nullptr && p->analysis().Snapshot() == s && s != nullptr) {
    const code::Mapped m = p->Code()->MapSpan(p->analysis().SnapRev(), l.Span.Start, l.Span.Start);
    if (m.Ok) return ctxns::Location{.Path = l.Path, .Offset = m.Start};
  }
  // Reached when the offset cannot be mapped. A line and column taken from the snapshot's own
  // source are used in place of an offset.
  if (s != nullptr && s->Sources && l.Span.File != 0) {
    auto [ln, col] = s->Sources->LineCol(l.Span.File, l.Span.Start);
    return ctxns::Location{.Path = l.Path, .Line = ln, .Col = col, .Offset = -1};
  }
  return ctxns::Location{.Path = l.Path, .Offset = int64_t(l.Span.Start)};
}

std::pair<ctxns::Location, bool> Host::impl::Declaration(std::string_view full, std::string_view member) {
  ensure();
  if (!lang) return {{}, false};
  auto l = lang->ScriptDeclaration(full, member);
  if (!l) return {{}, false};
  return {toContext(lang->Latest(), *l), true};
}

void Host::impl::FindUsages(std::string_view full, std::string_view member) {
  ensure();
  if (!lang) return;
  auto [locs, s] = lang->ScriptUsages(full, member);
  // Keeps what follows the last dot, so game.Player with member hp is listed as Player.hp. A name
  // without a dot is used whole.
  std::string name(full.substr(full.rfind('.') == std::string_view::npos ? 0 : full.rfind('.') + 1));
  if (!member.empty()) name += "." + std::string(member);
  showUsages(name, locs, s);
}

void Host::impl::showUsages(std::string_view name, const std::vector<langsvc::Location>& locs, const Snap& s) {
  find->ShowUsages(name, locs, s);
  if (dock != nullptr) dock->Show("find");
}

void Host::impl::FindInScripts(std::string_view q) {
  find->Start(q);
  if (dock != nullptr) dock->Show("find");
}

std::vector<services::SearchItem> Host::impl::Symbols() {
  ensure();
  if (!lang) return {};
  Snap s = lang->Latest();
  // The list is rebuilt only when the snapshot has changed since the last call. With no snapshot,
  // the previous list is returned.
  if (s != nullptr && s != symSnap) {
    syms.clear();
    for (const auto& r : lang->WorkspaceSymbols())
      syms.push_back({r.Name, r.Container.empty() ? r.Path : r.Container + " \u00b7 " + r.Path,
                      std::string(langsvc::String(r.Kind)),
                      ctxns::Location{.Path = r.Path, .Line = r.Line, .Col = r.Col, .Offset = -1}});
    symSnap = s;
  }
  return syms;
}

// ---- the tick ------------------------------------------------------------------------------

void Host::impl::Tick(double now) {
  if (dock == nullptr) return;
  // The queue is moved out before it runs, so work deferred by one of these functions waits for
  // the next tick instead of changing the list being walked.
  auto q = std::move(queue);
  // A moved-from container has no guaranteed content, so it is emptied explicitly before new work
  // can arrive.
  queue.clear();
  for (auto& fn : q) fn();
  find->Tick(now);
  attachments().Tick(now);
  refresh(now);
  // Outside changes are looked at before autosave, so a file changed on disk is never
  // overwritten by the autosave of the same frame.
  checkOutside(now);
  autosaver().Tick(now);
}

void Host::impl::checkOutside(double now) {
  if (now < checkAt) return;
  // Limits the check to once per unit of now: after one at 10.0, the next comes at 11.0 or later.
  checkAt = now + 1;
  auto* m = docs();
  if (m == nullptr) return;
  auto [reloaded, conflicts] = m->CheckExternalScripts();
  auto each = [this](docns::ScriptDocument* sd, auto&& fn) {
    // The path may belong to a different document by now, so the panel's document is compared as
    // well.
    if (Panel::impl* p = PanelOf(sd->Path); p != nullptr && p->doc == sd) fn(*p);
    for (auto& [_, c] : clones)
      if (c->Doc() == sd) fn(c->In());
  };
  for (auto* sd : reloaded) {
    each(sd, [](Panel::impl& p) { p.resync(); });
    notify(0, i18n::Tr("editor.scripteditor.reloaded_path", "Reloaded {path}", {i18n::Str("path", sd->Path)}));
  }
  // A conflict only sets a mark on the views. Unlike a reload, it does not resync them here.
  for (auto* sd : conflicts) each(sd, [](Panel::impl& p) { p.conflict = true; });
}

// Brings views and analysis in line after a document's whole text was swapped. Views and autosave
// are handled for each kind of file, the workspace and the other panels only if it counts as a
// script.
void Host::impl::scriptReplaced(docns::ScriptDocument* sd) {
  bool script = sd->Path.ends_with(".vns") || (ws != nullptr && ws->FileID(sd->Path).second);
  bool shown = false;
  auto rebind = [&](Panel::impl& p) {
    p.resync();
    // The view's saved selection belonged to the old text, so it must not be put back into the new
    // one.
    p.ownSet = false;
    shown = true;
    // An open view can show that the file is a script even when its extension and the workspace do
    // not.
    if (!p.Code()->GLSL && !sd->Path.ends_with(".vnmat")) script = true;
  };
  if (Panel::impl* p = PanelOf(sd->Path); p != nullptr && p->doc == sd) rebind(*p);
  for (auto& [_, c] : clones)
    if (c->Doc() == sd) rebind(c->In());
  autosaver().Forget(sd);
  if (!script) return;
  if (ws != nullptr) {
    // With a view open, the workspace takes the editor's text. Without one it drops the overlay
    // and is told that the file changed or, if it is not on disk, that it is gone.
    if (shown) {
      ws->SetOverlay(sd->Path, sd->Code->Bytes());
    } else {
      ws->ClearOverlay(sd->Path);
      if (sd->OnDisk)
        ws->Changed({sd->Path});
      else
        ws->Removed({sd->Path});
    }
    // Taken after the workspace updates above. ensure() compares snapshots with it, so the next
    // symbol query does not answer from analysis older than the replacement.
    replacedAt = ws->Version();
  }
  if (lang) lang->Invalidate();
  find->Forget();
  for (auto* t : {&panels, &clones})
    for (auto& [_, face] : *t)
      if (Panel::impl* p = &face->In(); p->doc != sd && !p->Code()->GLSL && !p->doc->Path.ends_with(".vnmat")) {
        // The other script panels are resynced too, but their documents did not change, so each
        // keeps the conflict mark it had.
        const bool keep = p->conflict;
        p->resync();
        p->conflict = keep;
      }
  if (problems().Held()) problems().Clear();
}

void Host::impl::Renamed(std::string_view from, std::string_view to) {
  // Gives the new path, or nothing if p is unaffected. It covers the file itself, its .meta
  // companion and, for a folder, whatever lies below it.
  auto moved = [&](std::string_view p) -> std::optional<std::string> {
    if (p == from) return std::string(to);
    if (p.size() == from.size() + 5 && p.starts_with(from) && p.ends_with(".meta")) return std::string(to) + ".meta";
    // The slash test keeps similar names apart: renaming src/ui to src/hud moves src/ui/menu.vns
    // to src/hud/menu.vns but leaves src/ui2/menu.vns alone.
    if (p.size() > from.size() && p.starts_with(from) && p[from.size()] == '/')
      return std::string(to) + std::string(p.substr(from.size()));
    return std::nullopt;
  };
  // Collected first, because erasing and inserting while walking panels would upset the iteration.
  std::vector<std::pair<std::string, std::string>> moves;
  for (const auto& [path, _] : panels)
    if (auto n = moved(path)) moves.emplace_back(path, *n);
  for (const auto& [a, b] : moves) {
    // A copy of the shared pointer keeps the panel alive between the erase and the new entry.
    auto p = panels[a];
    panels.erase(a);
    panels[b] = p;
    if (ws != nullptr) ws->ClearOverlay(a);
    p->In().resync();
  }
  // History receives the same mapping, so Back and Forward follow the file to its new path.
  history().Renamed(moved);
  if (!moves.empty() && lang) lang->Invalidate();
}

// Starts at most one background refresh at a time and looks for work at most once per unit of now.
void Host::impl::refresh(double now) {
  if (refreshing || now < refreshAt || !lang) return;
  refreshAt = now + 1;
  // Gen equal to the workspace version means that nothing has changed since the last analysis.
  if (Snap s = lang->Latest(); s != nullptr && ws != nullptr && s->Gen == ws->Version()) return;
  refreshing = true;
  std::weak_ptr<bool> live = alive;
  // The job holds its own reference, so the service outlives the refresh even if the host lets go
  // of it.
  std::shared_ptr<langsvc::Service> l = lang;
  submit([this, live, l] {
    l->Refresh();
    onMain([this, live] {
      if (auto a = live.lock(); a && *a) refreshing = false;
    });
  });
}

// Refreshes in the calling thread, but only without a snapshot or with one from before the last
// replaced script. With replacedAt at 12, Gen 11 refreshes and Gen 12 does not. Ordinary edits are
// left to refresh().
void Host::impl::ensure() {
  if (!lang) return;
  if (Snap s = lang->Latest(); s == nullptr || s->Gen < replacedAt) lang->Refresh();
}

// ---- live problems -----------------------------------------------------------------------

std::pair<std::optional<std::vector<ctxns::ScriptProblem>>, uint64_t> Host::impl::LiveProblems() {
  // Without an open script there is no live analysis to stand for the compiler's problems:
  // the list is absent, so the Problems panel shows the build's errors at their lines.
  if (panels.empty() || !problems().Held()) return {std::nullopt, 0};
  return {problems().List(), problems().Revision()};
}

// Gives 0 under the same conditions as LiveProblems, so the two agree on when there is no live
// list.
uint64_t Host::impl::LiveProblemRevision() { return panels.empty() || !problems().Held() ? 0 : problems().Revision(); }

// ---- the shell's code host ---------------------------------------------------------------

std::tuple<int64_t, int64_t, bool> Host::impl::Caret(std::string_view panel) const {
  Panel::impl* p = byID(panel);
  if (p == nullptr) return {0, 0, false};
  auto [ln, col] = p->Code()->LineCol(p->CaretOffset());
  // The document counts lines and columns from 0 while the shell shows them from 1, so the start
  // of a file is 1, 1.
  return {ln + 1, col + 1, true};
}


// Filled by position, so this order must match the fields of services::CodeOptions. Inline is not
// part of these options and is not carried by SetOptions either.
services::CodeOptions Host::impl::Options() const { return {Autosave, Hints, Minimap, Rainbow, Block}; }

void Host::impl::SetOptions(const services::CodeOptions& o) {
  Autosave = o.Autosave;
  Hints = o.Hints;
  Minimap = o.Minimap;
  Rainbow = o.Rainbow;
  Block = o.Block;
}

// ---- the face ------------------------------------------------------------------------------

Host::Host(std::shared_ptr<langsvc::Service> lang) : p_(std::make_unique<impl>(*this, std::move(lang))) {}
// Defined here, where impl is a complete type, as the unique_ptr needs for deleting it.
Host::~Host() = default;

void Host::Attach(core::workspace::Workspace* dock, Deps d) { p_->Attach(dock, std::move(d)); }
void Host::Tick(double now) { p_->Tick(now); }
void Host::Open(std::string_view path, int64_t line) { p_->Open(path, line); }
void Host::OpenAt(std::string_view path, int64_t off) { p_->OpenAt(path, off); }
void Host::Follow(std::string_view path, int64_t line) { p_->Follow(path, line); }
std::pair<std::string, bool> Host::Text(std::string_view path) const { return p_->Text(path); }
void Host::Back() { p_->history().Back(); }
void Host::Forward() { p_->history().Forward(); }
std::tuple<int64_t, int64_t, bool> Host::Caret(std::string_view panel) const { return p_->Caret(panel); }
void Host::FindInScripts(std::string_view query) { p_->FindInScripts(query); }
void Host::SetNativeRoot(std::string dir) { p_->virtualDocs().SetNativeRoot(std::move(dir)); }
std::pair<ctxns::Location, bool> Host::Declaration(std::string_view full, std::string_view member) {
  return p_->Declaration(full, member);
}
void Host::FindUsages(std::string_view full, std::string_view member) { p_->FindUsages(full, member); }
void Host::Goto(const ctxns::Location& loc) { p_->Goto(loc); }
std::pair<std::optional<std::vector<ctxns::ScriptProblem>>, uint64_t> Host::LiveProblems() {
  return p_->LiveProblems();
}
uint64_t Host::LiveProblemRevision() { return p_->LiveProblemRevision(); }
void Host::Renamed(std::string_view from, std::string_view to) { p_->Renamed(from, to); }
std::vector<services::SearchItem> Host::Symbols() { return p_->Symbols(); }
void Host::GotoSymbol(std::string_view path, std::string_view symbol) { p_->GotoSymbol(path, symbol); }
bool Host::CaretOf(std::string_view panel, services::Caret& out) {
  auto [ln, col, ok] = p_->Caret(panel);
  // An unknown panel leaves out untouched, so callers must look at the result first.
  if (!ok) return false;
  out = {ln, col};
  return true;
}
services::CodeOptions Host::Options() const { return p_->Options(); }
void Host::SetOptions(const services::CodeOptions& o) { p_->SetOptions(o); }
int64_t Host::FlushAutosave() { return p_->autosaver().Flush(); }
services::ScriptTabs Host::Tabs() const { return p_->Tabs(); }
void Host::Reopen(const services::ScriptTabs& t) { p_->Reopen(t); }
Panel* Host::PanelOf(std::string_view path) const {
  Panel::impl* p = p_->PanelOf(path);
  // Inside the host panels are handled as impl pointers. self leads back to the public face that
  // owns the impl.
  return p != nullptr ? &p->self : nullptr;
}
// There is no ownership check here: it relies on drop() clearing active when that panel closes.
Panel* Host::Active() const { return p_->active != nullptr ? &p_->active->self : nullptr; }

}  // namespace vorn::editor::panels::scripteditor
