/*
 * Turns documentation entries into two views, the rows of a tree and the blocks of one page, and
 * keeps them in step. The shown page changes through navigate, which records history, opens the
 * ancestors of the new entry, composes its blocks and marks the rows stale; the rows are then
 * rebuilt when Rows is next called. Links are plain target strings: compose writes them, the
 * page's Draw hands back the clicked one, and Follow reads its prefix to choose between an editor
 * location, a notice and another entry. Entries to be shown pass through get, which lays the
 * current language over them, so a language switch needs a recompose but no navigation.
 */
#include "vorn/editor/panels/docs/docs.hpp"

#include <algorithm>
#include <charconv>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::docs {

namespace rt = vorn::ui::richtext;
namespace w = vorn::ui::widgets;
using vorn::ui::core::Context;

namespace {

// Upper bound of back_; navigate drops the oldest step beyond it.
constexpr size_t dcBackLimit = 64;

// Forwards the panel's narrow interface to the engine registry. It shares ownership, so the
// registry lives at least as long as the view, and it uses r_ unchecked, which is why Over refuses
// a null one.
class dcOver final : public Registry {
 public:
  explicit dcOver(std::shared_ptr<const edocs::Registry> r) : r_(std::move(r)) {}
  std::vector<edocs::GroupNav> GroupNavigation() const override { return r_->GroupNavigation(); }
  std::optional<edocs::Entry> Resolve(std::string_view ref) const override { return r_->Resolve(ref); }
  std::vector<edocs::Entry> Search(std::string_view q, int64_t limit) const override { return r_->Search(q, limit); }
  std::optional<edocs::Entry> Link(std::string_view text) const override { return r_->Link(text); }
  std::optional<edocs::Entry> Get(std::string_view id) const override { return r_->Get(id); }
  std::vector<edocs::Entry> Children(std::string_view id) const override { return r_->Children(id); }
  std::string NavigationTaskIcon(std::string_view id) const override { return r_->NavigationTaskIcon(id); }
  std::string NavigationReferenceIcon(std::string_view id) const override { return r_->NavigationReferenceIcon(id); }

 private:
  std::shared_ptr<const edocs::Registry> r_;
};

// Splits at '\n' and keeps empty pieces, so there is at least one line: "" gives one empty line,
// and "a\nb\n" gives "a", "b" and "". A '\r' stays in its line.
std::vector<std::string> dcLines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    out.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// Signatures and examples are tagged "vns" because Highlight gives no tokens for a language it
// does not know.
rt::Block dcCode(std::string_view text) {
  rt::Block b;
  b.Kind = rt::KindCode;
  b.Lang = "vns";
  b.Lines = dcLines(text);
  return b;
}

rt::Block dcHeading(int level, std::string text) {
  rt::Block b;
  b.Kind = rt::KindHeading;
  b.Level = level;
  b.Spans.push_back({.Text = std::move(text)});
  return b;
}

// Section names other than the two tested, the empty one included, are titled as reference.
std::string dcSectionTitle(std::string_view section) {
  if (section == "start") return i18n::Tr("editor.docs.getting_started", "Getting started");
  if (section == "guides") return i18n::Tr("editor.docs.guides", "Guides");
  return i18n::Tr("editor.docs.reference", "Reference");
}

// A project-relative path that stays inside the project.
bool dcInsideProject(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return false;
  // The path is cleaned before the test so that climbing hidden in the middle shows at the front:
  // "scripts/../../outside.vns" comes down to "../outside.vns" and is refused. Testing for "../"
  // with its slash still admits a file whose name merely begins with two dots.
  const std::string clean = vorn::core::strs::Clean(path);
  return clean != ".." && !clean.starts_with("../") && !clean.starts_with('/');
}

// Builds a translated notice with one argument; name has to equal the placeholder between braces
// in en, or the value has nowhere to go.
std::string dcNote(std::string_view key, std::string_view en, std::string_view name, std::string_view value) {
  const i18n::Arg args[] = {i18n::Str(name, value)};
  return i18n::Note(key, en, args);
}

}  // namespace

// A null result lets Panel take its path without a registry, since it tests reg_ before using it.
std::shared_ptr<Registry> Over(std::shared_ptr<const edocs::Registry> reg) {
  if (!reg) return nullptr;
  return std::make_shared<dcOver>(std::move(reg));
}

// compose puts the entry's title above the body itself, so a title line left in would show twice.
// Leading line breaks are skipped just to find the "# ": "\n\n# Title\nBody" gives "Body", while a
// body without a title comes back whole with its line breaks. A "## " heading is not a title and
// stays.
std::string StripTitle(std::string_view body) {
  std::string_view b = body;
  while (!b.empty() && (b.front() == '\n' || b.front() == '\r')) b.remove_prefix(1);
  if (!b.starts_with("# ")) return std::string(body);
  const size_t nl = b.find('\n');
  return nl == std::string_view::npos ? std::string() : std::string(b.substr(nl + 1));
}

// nav and notes are borrowed and must outlive the panel; either may be null, and Follow then skips
// that call. The group tree is read once here, whereas entries are looked up again at each
// rebuild.
Panel::Panel(std::shared_ptr<Registry> reg, services::Navigation* nav, services::Notices* notes)
    : reg_(std::move(reg)), nav_(nav), notes_(notes) {
  text_.Highlight = [](std::string_view lang, std::string_view line) { return Highlight(lang, line); };
  if (reg_) groups_ = reg_->GroupNavigation();
}

std::string Panel::Title() const { return i18n::Tr("editor.docs.title", "Documentation"); }

// Gives a copy of the entry in the current language. Translated parts replace the originals one by
// one, so an empty translated summary leaves the original in place. Returns nothing for an unknown
// ID or without a registry.
std::optional<edocs::Entry> Panel::get(std::string_view id) const {
  if (!reg_) return std::nullopt;
  auto e = reg_->Get(id);
  if (!e) return std::nullopt;
  if (auto t = e->Translations.find(i18n::Default().Language()); t != e->Translations.end()) {
    // An entry with field data keeps its title, since that is the name written in scripts.
    if (!t->second.Title.empty() && !e->Field) e->Title = t->second.Title;
    if (!t->second.Summary.empty()) e->Summary = t->second.Summary;
    if (!t->second.Body.empty()) e->Body = t->second.Body;
  }
  // Comes after the translation so that a translated body is filtered too.
  e->Body = edocs::HideChecks(e->Body);
  return e;
}

std::string Panel::Home() const {
  if (!reg_) return {};
  // The guide to the script language, the documentation's natural start in an editor.
  if (auto e = reg_->Get(kLanguagePage); e && e->Kind == edocs::Kind::Page) return e->ID;
  // Fallback in group order over the top nodes of each group; nodes without an entry are passed
  // over, and nested nodes are not tried.
  for (const auto& g : groups_)
    for (const auto& n : g.Nav)
      if (reg_->Get(n.ID)) return n.ID;
  return {};
}

// Tries the reference first, then the text, then the home page, and the last just when no page is
// shown yet. A resolved reference also clears the search, which puts the tree back in place of the
// hits.
void Panel::Show(std::string_view ref, std::string_view text) {
  if (!reg_) return;
  if (!ref.empty())
    if (auto e = reg_->Resolve(ref)) {
      query_.clear();
      navigate(e->ID, true);
      return;
    }
  const std::string t(vorn::core::strs::TrimSpace(text));
  if (!t.empty()) {
    // The trimmed text stays in the search field even without a hit; the page then remains as it
    // was. For example, an unknown reference with "  Loops " leaves the query "Loops".
    query_ = t;
    dirty_ = true;
    auto hits = reg_->Search(t, 1);
    if (!hits.empty()) navigate(hits.front().ID, true);
    return;
  }
  if (current_.empty()) navigate(Home(), true);
}

// Makes id the shown page. An unknown ID returns before any state changes. With history set, the
// page being left becomes a back step, unless there was none or it is the same page.
void Panel::navigate(const std::string& id, bool history) {
  auto e = get(id);
  if (!e) return;
  if (history && !current_.empty() && id != current_) {
    back_.push_back(current_);
    if (back_.size() > dcBackLimit) back_.erase(back_.begin());
    // A fresh step starts a new branch, so the pages ahead no longer follow from it.
    fwd_.clear();
  }
  current_ = id;
  // Opens the group and the chain of parents so that the entry gets a row that reveal_ can scroll
  // to. The walk ends at an entry without a parent or at a parent the registry does not know.
  if (!e->Group.empty()) open_.insert("group:" + e->Group);
  std::string parent = e->Parent;
  while (!parent.empty()) {
    open_.insert(parent);
    auto p = reg_->Get(parent);
    if (!p) break;
    parent = p->Parent;
  }
  text_.Set(compose(*e));
  // The rows are rebuilt by the next Rows call, and reveal_ is used up by the next drawTree.
  dirty_ = reveal_ = true;
}

// Back and Forward are this one move with the stacks swapped. From "loops" with "language" behind
// it, Back shows "language" and leaves "loops" ahead.
void Panel::step(std::vector<std::string>& from, std::vector<std::string>& to) {
  if (from.empty()) return;
  // Copied, because pop_back destroys the string that navigate still needs.
  const std::string id = from.back();
  from.pop_back();
  to.push_back(current_);
  // History is off here: with it on, navigate would push the page a second time and clear fwd_.
  navigate(id, false);
}

// Builds the page from top to bottom from an entry that get has already localised. A block's
// position in the result is the index RunBlock takes. Output of earlier runs is not part of the
// entry, so composing again drops it.
std::vector<rt::Block> Panel::compose(const edocs::Entry& e) const {
  std::vector<rt::Block> out;
  out.push_back(dcHeading(1, e.Title));
  if (e.Kind != edocs::Kind::Page) {
    rt::Block b;
    std::string t = edocs::String(e.Kind);
    if (!e.Owner.empty()) t += " \u00b7 " + e.Owner;
    b.Spans.push_back({.Text = std::move(t), .Style = rt::StyleDim});
    out.push_back(std::move(b));
  }
  if (!e.Signature.empty()) out.push_back(dcCode(e.Signature));
  for (auto& b : rt::Parse(StripTitle(e.Body))) out.push_back(std::move(b));
  if (!e.Example.empty()) {
    out.push_back(dcHeading(3, i18n::Tr("editor.docs.example", "Example")));
    out.push_back(dcCode(e.Example));
  }
  {
    // The targets must keep the form Follow parses. The stub location has to carry its own "stub:"
    // prefix, as just the symbol is added: "stub:game/player.vns" and "spawn" give
    // "stub:game/player.vns#spawn". A source link reads "open:path:line" and is given to entries
    // under "scripts/".
    rt::Block links;
    if (!e.Location.Stub.empty())
      links.Spans.push_back({.Text = i18n::Tr("editor.docs.open_stub", "Open stub"),
                             .Target = e.Location.Stub + "#" + e.Location.Symbol});
    if (e.ID.starts_with("scripts/") && !e.Location.Path.empty()) {
      if (!links.Spans.empty()) links.Spans.push_back({.Text = "  \u00b7  "});
      links.Spans.push_back({.Text = i18n::Tr("editor.docs.open_source", "Open source"),
                             .Target = "open:" + e.Location.Path + ":" + std::to_string(e.Location.Line)});
    }
    if (!links.Spans.empty()) out.push_back(std::move(links));
  }
  if (const auto kids = reg_->Children(e.ID); !kids.empty()) {
    out.push_back(dcHeading(2, "Contents"));
    for (const auto& k : kids) {
      rt::Block item;
      item.Kind = rt::KindListItem;
      item.Spans.push_back({.Text = k.Title, .Target = "ref:" + k.ID});
      // A field shows its type and default beside its name, as in "maxSpeed  float = 5".
      if (k.Field) {
        std::string t = "  " + k.Field->Type;
        if (!k.Field->Default.empty()) t += " = " + k.Field->Default;
        item.Spans.push_back({.Text = std::move(t), .Style = rt::StyleCode});
      }
      if (!k.Summary.empty()) item.Spans.push_back({.Text = " \u2014 " + k.Summary});
      out.push_back(std::move(item));
    }
  }
  if (!e.Related.empty()) {
    std::vector<rt::Block> items;
    // Related IDs that the registry does not know yield no item.
    for (const auto& id : e.Related)
      if (auto r = reg_->Get(id)) {
        rt::Block item;
        item.Kind = rt::KindListItem;
        item.Spans.push_back({.Text = r->Title, .Target = "ref:" + r->ID});
        items.push_back(std::move(item));
      }
    out.push_back(dcHeading(2, "Related guides"));
    for (auto& i : items) out.push_back(std::move(i));
  }
  // Code spans that name an entry link to it.
  auto link = [&](rt::Span& s) {
    // Spans that already have a target keep it, so a link written in the body wins over one found
    // by name.
    if (s.Style != rt::StyleCode || !s.Target.empty()) return;
    if (auto hit = reg_->Link(s.Text)) s.Target = "ref:" + hit->ID;
  };
  // Runs last so that body, contents and table cells are covered alike. Code blocks keep their
  // text in Lines and are not touched.
  for (auto& b : out) {
    for (auto& s : b.Spans) link(s);
    for (auto& row : b.Rows)
      for (auto& cell : row)
        for (auto& s : cell) link(s);
  }
  return out;
}

// Refills rows_ with either flat search hits or the open part of the tree. Needs a registry, which
// Rows checks before calling.
void Panel::rebuild() {
  dirty_ = false;
  // Remembers the query these rows belong to; SetQuery does not set dirty_, so Rows compares the
  // two.
  shown_ = query_;
  rows_.clear();
  const std::string q(vorn::core::strs::TrimSpace(query_));
  if (!q.empty()) {
    for (const auto& hit : reg_->Search(q, 200)) {
      auto e = get(hit.ID);
      if (!e) continue;
      // The kind follows the title because hits have no tree around them to tell equal names
      // apart, such as a module and a function both called "spawn".
      rows_.push_back({.ID = e->ID, .Title = e->Title + "  \u00b7  " + edocs::String(e->Kind), .Icon = EntryIcon(*reg_, *e)});
    }
    return;
  }
  const std::string lang = i18n::Default().Language();
  std::string section;
  // A std::function, since the body has to call itself by name. A node without an entry is dropped
  // along with its children, and children are added just for nodes in open_.
  std::function<void(const edocs::Node&, int)> node = [&](const edocs::Node& n, int depth) {
    auto e = get(n.ID);
    if (!e) return;
    rows_.push_back({.ID = n.ID, .Depth = depth, .Title = e->Title, .Icon = EntryIcon(*reg_, *e), .Kids = !n.Children.empty()});
    if (!n.Children.empty() && open_.contains(n.ID))
      for (const auto& k : n.Children) node(k, depth + 1);
  };
  for (size_t i = 0; i < groups_.size(); ++i) {
    const auto& g = groups_[i];
    // A heading appears where the section differs from that of the group before, so groups of one
    // section must be adjacent to share a heading. An empty section on the first group gives none.
    if (i == 0 ? !g.Section.empty() : g.Section != section)
      rows_.push_back({.Title = dcSectionTitle(g.Section), .Head = true});
    section = g.Section;
    std::string title = g.Title;
    if (auto t = g.Titles.find(lang); t != g.Titles.end() && !t->second.empty()) title = t->second;
    // open_ holds groups and entries together; the prefix keeps a group ID from meeting an equal
    // entry ID, and navigate builds the same key.
    const std::string gid = "group:" + g.ID;
    rows_.push_back({.ID = gid, .Title = title, .Icon = g.Icon, .Kids = true, .Group = true});
    if (open_.contains(gid))
      for (const auto& n : g.Nav) node(n, 1);
  }
}

// Rebuilds at most once per change, however often it is called. The returned reference shows other
// rows after a later rebuild.
const std::vector<Row>& Panel::Rows() {
  if (reg_ && (dirty_ || query_ != shown_)) rebuild();
  return rows_;
}

void Panel::Toggle(const std::string& id) {
  // erase returns 0 when the ID was closed, and it is then opened.
  if (!open_.erase(id)) open_.insert(id);
  dirty_ = true;
}

// Prefixes are tested before the registry is asked, so a target beginning with "stub:" or "open:"
// is never taken for an entry. Whatever nothing accepts ends in a warning.
void Panel::Follow(std::string_view target) {
  using vorn::editor::core::context::Location;
  auto warn = [&](std::string text) {
    if (notes_ != nullptr) notes_->Notify(vorn::editor::core::context::LevelWarning, std::move(text));
  };
  if (target.starts_with("stub:")) {
    const size_t hash = target.find('#');
    // path keeps its "stub:" prefix because that is the form handed to Open; name is the rest and
    // is what gets checked. Without a '#', substr takes the whole target.
    const std::string_view path = target.substr(0, hash);
    const std::string_view name = path.substr(5);
    // A stub link names a generated stub, never a file of the disk.
    if (name.empty() || !name.ends_with(".vns") || !dcInsideProject(name)) {
      warn(dcNote("editor.docs.no_documentation_entry_trimprefix", "No documentation entry {trimprefix}", "trimprefix", target));
      return;
    }
    if (nav_ != nullptr)
      nav_->Open(Location{.Path = std::string(path),
                          .Line = 1,
                          .Col = 1,
                          .Offset = -1,
                          .Symbol = hash == std::string_view::npos ? std::string() : std::string(target.substr(hash + 1))});
    return;
  }
  if (target.starts_with("open:")) {
    std::string_view rest = target.substr(5);
    std::string path(rest);
    int64_t line = 1;
    if (const size_t colon = rest.rfind(':'); colon != std::string_view::npos && colon > 0) {
      const std::string_view num = rest.substr(colon + 1);
      int64_t v = 0;
      auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
      if (ec == std::errc() && p == num.data() + num.size() && !num.empty()) {
        path.assign(rest.substr(0, colon));
        line = v;
      }
    }
    // Page text reaches the project's own files only.
    if (!dcInsideProject(path)) {
      warn(dcNote("editor.docs.refused_path", "Documentation links open files of the project only: {path}", "path", path));
      return;
    }
    if (nav_ != nullptr) nav_->Open(Location{.Path = path, .Line = line, .Col = 1, .Offset = -1});
    return;
  }
  // A web address is shown as a notice and not opened.
  if (target.starts_with("http://") || target.starts_with("https://")) {
    if (notes_ != nullptr) notes_->Notify(vorn::editor::core::context::LevelInfo, std::string(target));
    return;
  }
  if (reg_)
    if (auto e = reg_->Resolve(target)) {
      navigate(e->ID, true);
      return;
    }
  std::string_view trimmed = target;
  // The prefix is removed for the message alone; Resolve above was given the full target.
  if (trimmed.starts_with("ref:")) trimmed.remove_prefix(4);
  warn(dcNote("editor.docs.no_documentation_entry_trimprefix", "No documentation entry {trimprefix}", "trimprefix", trimmed));
}

// Joins the block's lines into a script, runs it and puts the result directly below. Does nothing
// without Run or with an index outside the page.
void Panel::RunBlock(int block) {
  if (!Run) return;
  std::vector<rt::Block> blocks = text_.Blocks();
  if (block < 0 || size_t(block) >= blocks.size()) return;
  std::string script;
  for (size_t i = 0; i < blocks[size_t(block)].Lines.size(); ++i) {
    if (i > 0) script += '\n';
    script += blocks[size_t(block)].Lines[i];
  }
  std::vector<std::string> result = Run(script);
  const size_t next = size_t(block) + 1;
  // An output block right after the code is taken as its earlier result and overwritten, so
  // repeated runs do not pile up. Otherwise a new one is inserted, which also works at the very
  // end of the page.
  if (next < blocks.size() && blocks[next].Kind == rt::KindCode && blocks[next].Lang == "output") {
    blocks[next].Lines = std::move(result);
  } else {
    rt::Block out;
    out.Kind = rt::KindCode;
    out.Lang = "output";
    out.Lines = std::move(result);
    blocks.insert(blocks.begin() + std::ptrdiff_t(next), std::move(out));
  }
  text_.Replace(std::move(blocks));
}

void Panel::drawTree(Context& c, Rect r) {
  const auto& th = c.Theme;
  const float sh = th.RowHeight + 4;
  if (w::SearchField(c, c.ID("search"), &query_, {r.X, r.Y, r.W, sh})) dirty_ = true;
  // Called after the search field so that this frame's typing already decides the rows below.
  Rows();
  const float listH = std::max(0.f, r.H - sh - th.Spacing);
  const Rect list{r.X, r.Y + sh + th.Spacing, r.W, listH};
  if (reveal_) {
    reveal_ = false;
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].ID == current_) {
        // Scrolls no further than needed. With rows 20 high, a list 100 high and scroll_ at 0, row
        // 10 spans 200 to 220 and scroll_ becomes 120. A page without a row, as during a search,
        // leaves the scroll alone.
        const float top = float(i) * th.RowHeight, bottom = top + th.RowHeight;
        if (scroll_ > top) scroll_ = top;
        if (bottom > scroll_ + listH) scroll_ = bottom - listH;
        break;
      }
  }
  // Clicks are collected and applied after the list, so open_ and current_ stay the same for all
  // rows of a frame.
  std::string clicked, toggled;
  w::VirtualList(c, c.ID("tree"), list, int64_t(rows_.size()), th.RowHeight, scroll_, [&](int64_t i, Rect row) {
    const Row& rw = rows_[size_t(i)];
    if (rw.Head) {
      c.Text(rw.Title, row.X + th.Padding, c.TextY(row), th.TextDim);
      return;
    }
    const std::string icon = TreeIcon(c, rw.Depth, rw.Icon, row.W);
    const auto res = w::TreeRowRect(c, c.ID(rw.ID), row,
                                    {.Depth = rw.Depth,
                                     .Label = rw.Title,
                                     .HasChildren = rw.Kids,
                                     .Open = open_.contains(rw.ID),
                                     .Selected = rw.ID == current_,
                                     .Icon = icon});
    // A group has no page of its own, so pressing its row anywhere opens or closes it.
    if (res.Toggled || (rw.Group && res.Pressed))
      toggled = rw.ID;
    else if (res.Pressed)
      clicked = rw.ID;
  });
  if (!toggled.empty()) Toggle(toggled);
  if (!clicked.empty()) {
    const bool kids = std::any_of(rows_.begin(), rows_.end(), [&](const Row& x) { return x.ID == clicked && x.Kids; });
    // Pressing the shown entry again folds or unfolds it if it has children; navigating to it
    // would change nothing.
    if (kids && clicked == current_) {
      Toggle(clicked);
      if (auto e = get(clicked)) text_.Set(compose(*e));
    } else {
      navigate(clicked, true);
    }
  }
}

void Panel::crumbs(Context& c, Rect r) {
  const auto& th = c.Theme;
  auto e = get(current_);
  if (!e) return;
  std::vector<edocs::Entry> chain;
  // Walks up from the parent and inserts at the front, so the chain ends up outermost first.
  for (std::string p = e->Parent; !p.empty();) {
    auto pe = get(p);
    if (!pe) break;
    // Must come before the move, which empties pe.
    p = pe->Parent;
    chain.insert(chain.begin(), std::move(*pe));
  }
  c.PushClip(r);
  float x = r.X;
  // The click is acted on after PopClip, so the strip is drawn whole for one page.
  std::string go;
  for (const auto& a : chain) {
    const float tw = c.TextSize(a.Title).X;
    const Rect hit{x, r.Y, tw, r.H};
    const auto id = c.ID("crumb:" + a.ID);
    const bool pressed = c.Clicked(id, hit);
    c.TextIn(a.Title, ui::core::AlignLeft, hit, c.Hovered(id) ? th.Accent : th.TextDim);
    if (pressed) go = a.ID;
    x += tw;
    const float sw = c.TextSize(" / ").X;
    c.TextIn(" / ", ui::core::AlignLeft, {x, r.Y, sw, r.H}, th.TextDisabled);
    x += sw;
  }
  c.TextIn(e->Title, ui::core::AlignLeft, {x, r.Y, std::max(0.f, r.X + r.W - x), r.H}, th.Text);
  c.PopClip();
  if (!go.empty()) navigate(go, true);
}

// Back and Forward act before the breadcrumbs and the text are drawn, so the new page shows in the
// same frame.
void Panel::drawPage(Context& c, Rect r) {
  const auto& th = c.Theme;
  const float A = th.RowHeight + 4;
  if (w::IconButton(c, c.ID("back"), "nav.back", i18n::Tr("editor.docs.back", "Back"), {r.X, r.Y, A, A})) Back();
  if (w::IconButton(c, c.ID("forward"), "nav.forward", i18n::Tr("editor.docs.forward", "Forward"),
                    {r.X + A + 2, r.Y, A, A}))
    Forward();
  const float cx = r.X + 2 * A + 10;
  crumbs(c, {cx, r.Y, std::max(0.f, r.X + r.W - cx), A});
  text_.RunButtons = bool(Run);
  auto [target, block] = text_.Draw(c, c.ID("page"), r.X, r.Y + A + th.Spacing, r.W, std::max(0.f, r.H - A - th.Spacing));
  // A copy of its own, since Follow may replace the page the link came from.
  const std::string t(target);
  if (!t.empty()) Follow(t);
  if (block >= 0) RunBlock(block);
}

void Panel::Draw(services::Frame& frame, Rect r) {
  if (frame.UI == nullptr) return;
  Context& c = *frame.UI;
  if (!reg_) {
    c.PushCursor({r.X + c.Theme.Padding, r.Y + c.Theme.Padding, std::max(0.f, r.W - 2 * c.Theme.Padding),
                  c.Theme.RowHeight, c.Theme.Padding, c.Theme.Spacing});
    w::LabelWrapped(c, i18n::Tr("editor.docs.documentation_is_not_loaded", "Documentation is not loaded."), true);
    c.PopCursor();
    return;
  }
  // lang_ starts empty, so the first frame passes here too. Group titles need the rebuild and the
  // page needs new blocks; current_ and the history are left alone.
  if (const std::string lang = i18n::Default().Language(); lang != lang_) {
    lang_ = lang;
    dirty_ = true;
    if (auto e = get(current_)) text_.Replace(compose(*e));
  }
  // Opens the first page when nothing was shown before this frame. If there is no home page,
  // current_ stays empty and the next frame tries again.
  if (current_.empty()) navigate(Home(), false);
  auto [tree, page] = w::Splitter(c, c.ID("split"), false, &split_, r);
  drawTree(c, tree);
  drawPage(c, page);
}

}  // namespace vorn::editor::panels::docs
