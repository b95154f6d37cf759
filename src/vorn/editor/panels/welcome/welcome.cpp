#include "vorn/editor/panels/welcome/welcome.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vorn/asset/meta.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::panels::welcome {

namespace fs = std::filesystem;
namespace widgets = vorn::ui::widgets;
namespace errs = vorn::core::errs;

namespace {

bool welcomeSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool welcomeWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view welcomeTrim(std::string_view s) {
  while (!s.empty() && welcomeSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && welcomeSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Reading a template: each step takes what it expects from the front of the text.
struct welcomeReader {
  std::string_view s;
  bool lit(std::string_view w) {
    if (!s.starts_with(w)) return false;
    s.remove_prefix(w.size());
    return true;
  }
  bool word() {
    size_t n = 0;
    while (n < s.size() && welcomeWordChar(s[n])) ++n;
    s.remove_prefix(n);
    return n > 0;
  }
  size_t spaces() {
    size_t n = 0;
    while (n < s.size() && welcomeSpace(s[n])) ++n;
    s.remove_prefix(n);
    return n;
  }
};

std::string statePath(std::string_view root) { return (fs::path(root) / kStateFile).string(); }

}  // namespace

bool FirstRun(std::string_view root) {
  std::error_code ec;
  const bool there = fs::exists(statePath(root), ec);
  return !there && !ec;
}

bool EmptyScript(const std::string& path) {
  auto read = vfs::ReadRegular(path);
  if (!read) return false;
  const std::string text = std::move(*read);
  // "package NAME" then white space, "script NAME {", optional white space and "}".
  welcomeReader r{welcomeTrim(text)};
  if (!r.lit("package ") || !r.word() || r.spaces() == 0) return false;
  if (!r.lit("script ") || !r.word() || !r.lit(" {")) return false;
  r.spaces();
  return r.lit("}") && r.s.empty();
}

std::string_view SampleScript() {
  static constexpr std::string_view text =
      "package hello\n"
      "\n"
      "import \"vorn/input\"\n"
      "import \"vorn/math\"\n"
      "\n"
      "// Spinner turns its node and moves it with A/D or arrow keys.\n"
      "// Attach it to a node, hit Play, tune Speed in the Inspector.\n"
      "script Spinner {\n"
      "\t// Turn speed, in degrees per second.\n"
      "\t@export(min = 0, max = 720, unit = \"deg/s\")\n"
      "\tvar Speed float = 90\n"
      "\t// Move speed, units per second.\n"
      "\t@export(min = 0, max = 20, unit = \"u/s\")\n"
      "\tvar Move float = 4\n"
      "\n"
      "\tfunc Update(dt float) {\n"
      "\t\tnode.SetRotation(node.Rotation() + math.Deg2Rad(Speed) * dt)\n"
      "\t\tp := node.Position()\n"
      "\t\tnode.SetPosition(Vec2{p.X + input.Axis(\"Move\") * Move * dt, p.Y})\n"
      "\t}\n"
      "}\n";
  return text;
}

namespace {
// Whether a script with content lies below the folder. Each folder is listed on its
// own and its sub-folders are queued, so a folder that cannot be opened or read is
// passed over and the rest is still searched, and only one folder is open at a time
// however deep the tree. Linked folders are not entered; a linked file counts.
bool welcomeScriptWithContent(const fs::path& top) {
  std::vector<fs::path> pending{top};
  while (!pending.empty()) {
    const fs::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code fe;
      if (it->is_directory(fe) && !it->is_symlink(fe) && !fe) {
        pending.push_back(it->path());
        continue;
      }
      if (!it->is_regular_file(fe) || fe) continue;
      if (!it->path().filename().string().ends_with(".vns")) continue;
      if (!EmptyScript(it->path().string())) return true;
    }
  }
  return false;
}
}  // namespace

std::pair<bool, errs::Error> Example(std::string_view scripts) {
  if (welcomeScriptWithContent(fs::path(scripts))) return {false, errs::Error()};
  const std::string target = (fs::path(scripts) / "hello" / "spinner.vns").string();
  // The walk does not enter linked or unreadable folders, so a file already at the
  // sample's place may not have been seen: it is replaced only when it is empty too.
  std::error_code te;
  if ((fs::exists(target, te) || te) && !EmptyScript(target)) return {false, errs::Error()};
  // The script comes with its .meta, as a new project's scripts do, so that nothing waits
  // for an import to give it its id. The .meta goes first: a watch that sees the script
  // then finds it and makes no other. One already there (an empty template's) is kept.
  const std::string meta = target + ".meta";
  std::error_code me;
  // Only a .meta known to be missing is written: one that cannot be looked at is left.
  const bool hadMeta = fs::symlink_status(meta, me).type() != fs::file_type::not_found;
  if (!hadMeta)
    if (auto ok = project::WriteAtomic(meta, vorn::asset::MarshalSourceMeta(vorn::asset::NewSourceMeta("script", 1, {}))); !ok)
      return {false, ok.error()};
  auto st = project::WriteAtomic(target, SampleScript());
  if (!st && !hadMeta) fs::remove(meta, me);
  return {true, st ? errs::Error() : st.error()};
}

Panel::Panel(std::string root, std::vector<Check> checks) : root_(std::move(root)), checks_(std::move(checks)) {
  auto text = vfs::ReadRegular(statePath(root_));
  if (!text) return;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line))
    if (auto k = welcomeTrim(line); !k.empty()) done_.emplace(k);
}

std::string Panel::Title() const { return i18n::Tr("editor.welcome.title", "Getting Started"); }

void Panel::RefreshLanguage(const Lookup& lookup) {
  progressN_ = -1;  // the progress line in the new language
  if (!lookup) return;
  Heading = lookup("welcome").first;
  Outro = lookup("welcome/done").second;
  for (auto& c : checks_) {
    auto [title, text] = lookup("welcome/" + c.ID);
    c.Title = std::move(title);
    c.Hint = std::move(text);
  }
}

errs::Status Panel::Save() const {
  std::string out;
  for (const auto& k : done_) out += k + "\n";
  if (out.empty()) out = "\n";
  return project::WriteAtomic(statePath(root_), out);
}

void Panel::Mark(std::string_view key) {
  if (done_.contains(key)) return;
  done_.emplace(key);
  (void)Save();
}

void Panel::Reset() {
  done_.clear();
  (void)Save();
}

int64_t Panel::Count() const {
  return std::count_if(checks_.begin(), checks_.end(), [&](const Check& c) { return done_.contains(c.ID); });
}

void Panel::Tick() {
  bool changed = false;
  for (const auto& c : checks_) {
    if (done_.contains(c.ID) || !c.Done) continue;
    if (c.Done()) {
      done_.insert(c.ID);
      changed = true;
    }
  }
  if (changed) (void)Save();
}

void Panel::Draw(services::Frame& f, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  // Region pushes a cursor; it is popped on every way out.
  const ui::core::RegionScope region(c, r);
  auto& cur = c.Cursor();
  if (c.MouseOver(c.ID("welcome.scroll"), r)) scroll_ -= c.ScrollY(3 * th.RowHeight);
  scroll_ = std::clamp(scroll_, 0.0f, std::max(0.0f, content_ + 2 * th.Padding - r.H));
  cur.Y -= scroll_;
  const float top = cur.Y;
  c.PushClip(r);

  // Texts come from the translation cache; the progress line is formatted only when it
  // changes, so a frame allocates nothing.
  widgets::Label(c, Heading.empty() ? c.Tr("editor.welcome.getting_started_with_vorn", "Getting started with Vorn")
                                    : std::string_view(Heading));
  if (NewProject && (!Empty || Empty()))
    if (widgets::Button(c, c.Tr("editor.welcome.create_a_project", "Create a project\u2026"))) NewProject();
  const int64_t n = Count(), total = int64_t(checks_.size());
  if (n != progressN_ || total != progressOf_) {
    progressN_ = n;
    progressOf_ = total;
    progress_ = i18n::Tr("editor.welcome.n_of_checks_done", "{n} of {checks} done",
                         {i18n::Int("n", n), i18n::Int("checks", total)});
  }
  widgets::LabelDim(c, progress_);
  // The progress bar.
  c.Rect({cur.X, cur.Y, cur.W, 6}, th.Widget);
  if (total > 0) c.Rect({cur.X, cur.Y, cur.W * float(n) / float(total), 6}, th.Accent);
  cur.Y += cur.Space + 6 + 6;

  int64_t num = 0;
  for (const auto& ch : checks_) {
    ++num;
    c.PushID(ch.ID);
    float rowH = th.RowHeight + 4;
    if (!(th.RowHeight > 0)) rowH = cur.RowH;
    const Rect row{cur.X, cur.Y, cur.W, rowH};
    cur.Y += rowH + cur.Space;
    const float side = rowH - 8;
    const Rect box{row.X, row.Y + 4, side, side};
    const bool done = done_.contains(ch.ID);
    if (done) {
      c.Rect(box, th.Ok);
      widgets::CheckMark(c, box, th.Background);
    } else {
      c.Rect(box, th.Widget);
      c.Outline(box, th.Border);
    }
    c.PushClip({row.X, row.Y, std::max(0.0f, cur.W - 90), rowH});
    char numText[24];
    const int len = std::snprintf(numText, sizeof numText, "%lld. ", static_cast<long long>(num));
    const std::string_view numView(numText, size_t(std::max(len, 0)));
    const float tx = row.X + side + 8, ty = c.TextY(row);
    const auto col = done ? th.TextDim : th.Text;
    c.Text(numView, tx, ty, col);
    c.Text(ch.Title, tx + c.TextSize(numView).X, ty, col);
    c.PopClip();
    // The button goes as soon as its check is done.
    if (!done && ch.Show)
      if (widgets::ButtonRect(c, c.ID("show"), c.Tr("editor.welcome.show_me", "Show me"),
                              {row.X + cur.W - 84, row.Y + 2, 84, rowH - 4}))
        ch.Show();
    if (!ch.Hint.empty()) {
      const float indent = side + 8;
      cur.X += indent;
      cur.W -= indent;
      widgets::LabelWrapped(c, ch.Hint, true);
      cur.X -= indent;
      cur.W += indent;
    }
    cur.Y += 4;
    c.PopID();
  }
  if (Complete() && !Outro.empty()) widgets::LabelWrapped(c, Outro, false);
  if (Reference)
    if (widgets::Button(c, c.Tr("editor.welcome.open_documentation", "Open Documentation"))) Reference();
  if (widgets::Button(c, c.Tr("editor.welcome.reset_checklist", "Reset checklist"))) Reset();
  content_ = cur.Y - top;
  c.PopClip();
}

}  // namespace vorn::editor::panels::welcome
