/*
 * Draws the form for target, profile and output folder, runs checks and exports as background
 * tasks, and lists what they report. StartCheck and StartExport take a snapshot first, give the
 * worker its own copies, and let a Then callback move the result into the fields that the drawing
 * code reads. While running_ is set, no second job starts and the form ignores clicks that would
 * change its settings. During a job only the stage text and the task's progress are shown; the
 * result waits in an object shared by worker and callback.
 */
#include "vorn/editor/panels/export/export.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::exportpanel {

namespace errs = vorn::core::errs;
namespace w = vorn::ui::widgets;
namespace tk = vorn::editor::core::tasks;
namespace pr = vorn::engine::problems;
using vorn::ui::core::Context;

// The running job's stage text: written by the exporter's progress on the worker, read by
// the frame.
struct Panel::stageCell {
  std::mutex mu;
  std::string text;
  void set(std::string_view s) {
    std::lock_guard lock(mu);
    text.assign(s);
  }
  // Returns a copy, so the lock is released before the frame measures or draws the text.
  std::string get() {
    std::lock_guard lock(mu);
    return text;
  }
};

namespace {

// An ID not listed here is shown as it is, so a new target from the exporter still gets a usable
// button.
std::string exTargetName(const std::string& id) {
  if (id == "host") return i18n::Tr("editor.export.target.host", "This computer");
  if (id == "linux") return "Linux";
  if (id == "windows") return "Windows";
  if (id == "darwin") return "macOS";
  if (id == "web") return i18n::Tr("editor.export.target.web", "Web");
  return id;
}

std::string exProfileName(const std::string& id) {
  if (id == "development") return i18n::Tr("editor.export.profile.development", "Development");
  if (id == "release") return i18n::Tr("editor.export.profile.release", "Release");
  return id;
}

// A profile without a note gives an empty text, and settings then leaves the space beside the
// buttons blank.
std::string exProfileNote(const std::string& id) {
  if (id == "development")
    return i18n::Tr("editor.export.profile.development.note", "Logs and runtime checks on, faster to build.");
  if (id == "release") return i18n::Tr("editor.export.profile.release.note", "Optimized and stripped, for players.");
  return {};
}

// Trailing slashes do not count: "build/web/" gives "web". A bare "/" gives an empty result. The
// view points into the argument, which has to outlive it.
std::string_view exLastElement(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// "/a/b/" gives "/a", "/a" gives "/", and a path without a slash gives an empty text.
std::string exParent(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(p.substr(0, slash));
}

}  // namespace

Panel::Panel(Deps d) : Target("host"), Profile("development"), d_(std::move(d)), stage_(std::make_shared<stageCell>()) {}
Panel::~Panel() = default;

std::string Panel::Title() const { return i18n::Tr("editor.export.title", "Export"); }

// Puts a finished report from elsewhere into the same fields an export fills. failed_ is cleared
// so that an earlier failure does not hide the new report's lines and buttons.
void Panel::ShowReport(std::string target, std::string profile, std::string msg, const services::ExportReport& rep) {
  Target = std::move(target);
  Profile = std::move(profile);
  rep_ = rep;
  issues_ = rep.Issues;
  msg_ = std::move(msg);
  failed_ = false;
}

// A chosen folder is the parent of the result: the last element of the exporter's default path is
// added to it. With Out "/tmp/out" and a default of "build/web-release" the export goes to
// "/tmp/out/web-release".
std::string Panel::Output() {
  const std::string def = d_.Exporter != nullptr ? d_.Exporter->Out(Target, Profile) : std::string();
  if (Out.empty()) return def;
  std::string out = Out;
  const std::string_view last = exLastElement(def);
  // Without an exporter the default is empty, and the chosen folder is used unchanged.
  if (!last.empty() && last != "/") {
    if (!out.ends_with('/')) out += '/';
    out += last;
  }
  return out;
}

// Shortens a path at the front, since its end tells more. The last result is kept with its path
// and width, so an unchanged field is not measured again on each draw.
std::string Panel::Shown(std::string_view path, float width, Context& c) {
  if (path == shownOf_ && width == shownW_) return shown_;
  shownOf_.assign(path);
  shownW_ = width;
  if (c.TextSize(path).X <= width) {
    shown_.assign(path);
    return shown_;
  }
  // Drop whole code points from the front until the ellipsis and the tail fit, or one is left.
  size_t start = 0;
  for (;;) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping over them keeps the cut from
    // splitting one: a two-byte character moves start by two.
    size_t next = start + 1;
    while (next < path.size() && (static_cast<unsigned char>(path[next]) & 0xC0) == 0x80) ++next;
    // start is on the last character here, which is kept even if it does not fit.
    if (next >= path.size()) break;
    if (c.TextSize("\u2026" + std::string(path.substr(start))).X <= width) break;
    start = next;
  }
  shown_ = "\u2026" + std::string(path.substr(start));
  return shown_;
}

// Counts over issues_, which holds the diagnostics of whichever came last: a check, an export or
// ShowReport.
int64_t Panel::count(pr::Severity s) const {
  return std::count_if(issues_.begin(), issues_.end(), [&](const pr::Diagnostic& d) { return d.Severity == s; });
}

// Does nothing while a job runs or when the exporter or the task queue is missing.
void Panel::StartCheck() {
  tk::Queue* q = d_.Tasks ? d_.Tasks() : nullptr;
  if (running_ || d_.Exporter == nullptr || q == nullptr) return;
  // The snapshot is taken before the work is queued, and the task holds a copy of it, so later
  // edits do not go through this variable into the running check.
  services::PreparedSnapshot snap = d_.Exporter->Prepare();
  const std::string prof = Profile;
  stage_->set("checking");
  // Shared by the worker that fills it and the callback that reads it, so it lives as long as
  // either needs it.
  auto result = std::make_shared<std::vector<pr::Diagnostic>>();
  auto* ex = d_.Exporter;
  running_ = q->Work(
      {.Title = i18n::Tr("editor.export.check_export_prof", "Check export ({prof})", {i18n::Str("prof", prof)}),
       .Kind = "export"},
      [ex, snap, prof, result](tk::Task&) -> errs::Status {
        *result = ex->Check(snap, prof);
        return {};
      });
  running_->Then([this, alive = std::weak_ptr<int>(alive_), result](tk::Task& t) {
    // The weak pointer expires when the panel's alive_ is released. This test has to come before
    // any use of a member, because the task can end after the panel is gone.
    if (alive.expired()) return;
    // Cleared before the state is looked at, so that a canceled check also frees the panel for the
    // next job.
    running_.reset();
    if (t.State() != tk::StateDone) {
      msg_ = i18n::Tr("editor.export.check_canceled", "Check canceled");
      return;
    }
    // A check replaces the result of an earlier export, so the buttons that need a report
    // disappear as well.
    rep_.reset();
    failed_ = false;
    issues_ = std::move(*result);
    // Errors outrank warnings in the message; warnings are mentioned only when nothing blocks the
    // export.
    const int64_t e = count(pr::Error), wn = count(pr::Warning);
    if (e > 0)
      msg_ = std::to_string(e) + " problem(s) block the export";
    else if (wn == 0)
      msg_ = i18n::Tr("editor.export.ready", "Ready to export");
    else
      msg_ = i18n::Tr("editor.export.ready_warnings", "Ready to export, {warnings}",
                      {i18n::Str("warnings", i18n::TrN("editor.export.warnings", wn, "{n} warning", "{n} warnings"))});
  });
}

void Panel::StartExport() {
  tk::Queue* q = d_.Tasks ? d_.Tasks() : nullptr;
  if (running_ || d_.Exporter == nullptr || q == nullptr) return;
  services::PreparedSnapshot snap = d_.Exporter->Prepare();
  // Fixes target, profile and folder for this run; the task works from this copy and does not read
  // the panel's fields.
  const services::ExportRequest req{.Target = Target, .Profile = Profile, .Out = Output()};
  stage_->set("starting");
  // The worker fills one of the two: the report when Export returned one, otherwise the error.
  // Both stay empty if the work never gets that far.
  struct outcome {
    std::optional<services::ExportReport> rep;
    errs::Error err;
  };
  auto res = std::make_shared<outcome>();
  auto* ex = d_.Exporter;
  // The worker holds its own reference, so writing the stage text stays valid even if the panel is
  // destroyed during the export.
  auto stage = stage_;
  running_ = q->Work(
      {.Title = i18n::Tr("editor.export.export_target_profile", "Export {target} {profile}",
                         {i18n::Str("target", req.Target), i18n::Str("profile", req.Profile)}),
       .Kind = "export",
       .Detail = req.Out},
      [ex, snap, req, res, stage](tk::Task& t) -> errs::Status {
        auto r = ex->Export(snap, req, [&t, stage](float f, std::string_view s) {
          // NaN has to be replaced first, because clamp would return it unchanged. Values outside
          // the range are cut, so 1.2 becomes 1.
          t.SetProgress(std::clamp(std::isnan(f) ? 0.f : f, 0.f, 1.f));
          stage->set(s);
        });
        if (!r) {
          // The error goes two ways: the returned status tells the queue that the task failed, and
          // the stored copy gives the callback the text for its message.
          res->err = r.error();
          return std::unexpected(r.error());
        }
        res->rep = std::move(*r);
        return {};
      });
  running_->Then([this, alive = std::weak_ptr<int>(alive_), res](tk::Task& t) {
    if (alive.expired()) return;
    running_.reset();
    // A canceled export leaves the earlier report and its issues in place and changes only the
    // message.
    if (t.State() == tk::StateCanceled) {
      msg_ = i18n::Tr("editor.export.canceled", "Export canceled");
      return;
    }
    // A failed export brings no report of its own: an empty one, so the status shows the
    // error rather than a finished export.
    rep_ = res->rep ? *res->rep : services::ExportReport{};
    issues_ = rep_->Issues;
    // Being blocked is tested before the error, so the user reads the number of problems to solve
    // instead of a general failure.
    if (rep_->Blocked)
      msg_ = i18n::TrN("editor.export.blocked", count(pr::Error), "Export is blocked by {n} problem",
                       "Export is blocked by {n} problems");
    else if (res->err)
      msg_ = i18n::Tr("editor.export.failed", "Export failed: {err}", {i18n::Str("err", res->err.Text())});
    else
      msg_ = i18n::Tr("editor.export.exported_to", "Exported to {dir}",
                      {i18n::Str("dir", std::string(exLastElement(rep_->Out)))});
    // Blocked and failed are kept apart: a blocked export has its own message and its issues in
    // the list, while failed_ stands for an error without such a report.
    failed_ = bool(res->err) && !rep_->Blocked;
  });
}

// Draws a row of joined buttons, writes the chosen value into bound, and returns the width used so
// that the caller can place text after it.
float Panel::segments(Context& c, std::string_view label, const std::vector<std::string>& values,
                      const std::function<std::string(const std::string&)>& names, std::string& bound, Rect r) {
  const auto& th = c.Theme;
  std::vector<std::string> shown;
  float natural = 0;
  for (const auto& v : values) {
    shown.push_back(names(v));
    natural += c.TextSize(shown.back()).X + 24;
  }
  const float width = std::min(natural, r.W);
  // Labels that need more than the row are all narrowed by the same factor: 400 wanted in a width
  // of 300 gives 0.75. The lower limit of 1 avoids a division by zero when there are no values.
  const float scale = std::min(1.f, r.W / std::max(natural, 1.f));
  c.Box({r.X, r.Y, width, r.H}, th.Radius.Button, th.Widget, th.Border);
  float x = r.X, drawn = 0;
  // The buttons are numbered from 0 in each row, so the label is needed to keep the IDs of the
  // target and profile rows apart.
  c.PushID(label);
  for (size_t i = 0; i < values.size(); ++i) {
    const float sw = (c.TextSize(shown[i]).X + 24) * scale;
    const Rect seg{x, r.Y, sw, r.H};
    const auto id = c.IDInt(int64_t(i));
    const bool clicked = c.Clicked(id, seg);
    // Read before the click is applied, so the highlight moves to the new value on the next draw.
    const bool selected = values[i] == bound;
    const Rect fill{seg.X + 2, seg.Y + 2, std::max(0.f, seg.W - 4), std::max(0.f, seg.H - 4)};
    if (selected)
      c.List().RoundRect(fill, th.Radius.Button, th.Accent, ui::draw::CornersAll);
    else if (c.Hovered(id) && !running_)
      c.List().RoundRect(fill, th.Radius.Button, th.WidgetHot, ui::draw::CornersAll);
    c.PushClip(seg);
    c.TextIn(shown[i], ui::core::AlignCenter, seg, selected ? th.Background : th.Text);
    c.PopClip();
    // During a job the click is still taken in by the button but has no effect on the value.
    if (clicked && !running_) bound = values[i];
    x += sw;
    drawn += sw;
  }
  c.PopID();
  return drawn;
}

// Draws a button at the cursor and moves the cursor right by the button's width plus 6, so
// successive calls form a row. A disabled button is drawn dimmed and never reports a click.
bool Panel::action(Context& c, std::string_view id, std::string_view icon, std::string_view label, bool primary,
                   bool enabled) {
  const auto& th = c.Theme;
  auto& k = c.Cursor();
  const Rect r{k.X, k.Y, c.TextSize(label).X + 40, k.RowH};
  k.X += r.W + 6;
  const auto wid = c.ID(id);
  const bool clicked = c.Clicked(wid, r) && enabled;
  const bool hot = c.Hovered(wid);
  vorn::core::mathx::Color fill = th.Widget, edge = th.Border, ink = th.Text;
  if (!enabled) {
    fill = th.Panel;
    ink = th.TextDisabled;
  } else if (primary) {
    edge = th.Accent;
    fill = hot ? th.AccentDim : th.Accent;
    ink = th.Background;
  } else if (hot) {
    fill = th.WidgetHot;
  }
  c.Box(r, th.Radius.Button, fill, edge);
  w::IconAt(c, icon, {r.X + 10, r.Y + (r.H - 16) / 2, 16, 16}, ink);
  c.TextIn(label, ui::core::AlignLeft, {r.X + 30, r.Y, std::max(0.f, r.W - 30), r.H}, ink);
  return clicked;
}

// Lays out the form from top to bottom in a label column of 96 and a field column with the rest of
// the width. It uses d_.Exporter without a test, relying on Draw to have checked it.
void Panel::settings(Context& c, float x, float cw) {
  const auto& th = c.Theme;
  auto& k = c.Cursor();
  const float rowH = k.RowH > 0 ? th.RowHeight + 4 : k.RowH;
  const float fw = std::max(0.f, cw - 96);
  auto field = [&](std::string_view label) {
    const Rect row{x, k.Y, cw, rowH};
    c.TextIn(label, ui::core::AlignLeft, {x, row.Y, 96, rowH}, th.TextDim);
    return Rect{x + 96, row.Y, fw, rowH};
  };
  auto next = [&] { k.Y += rowH + k.Space; };
  {
    const Rect f = field(i18n::Tr("editor.export.target", "Target"));
    const std::vector<std::string> targets = d_.Exporter->Targets();
    segments(c, "target", targets, exTargetName, Target, f);
    next();
  }
  {
    const Rect f = field(i18n::Tr("editor.export.profile", "Profile"));
    static const std::vector<std::string> profiles = {"development", "release"};
    const float used = segments(c, "profile", profiles, exProfileName, Profile, f);
    const std::string note = exProfileNote(Profile);
    // The note is dropped when it does not fit beside the buttons, so it is never cut off.
    if (!note.empty() && c.TextSize(note).X <= f.W - used - 10)
      c.TextIn(note, ui::core::AlignLeft, {f.X + used + 10, f.Y, f.W - used - 10, f.H}, th.TextDisabled);
    next();
  }
  {
    const Rect f = field(i18n::Tr("editor.export.output", "Output"));
    // Computed after the target and profile rows, so a click on either shows in the path within
    // the same draw.
    const std::string out = Output();
    float room = 0;
    // Reserves a square button and a gap of 4 for the folder picker, and the same again for the
    // reset button once a folder is chosen. With a row height of 28 that is 32 or 64.
    if (d_.PickFolder) room = (rowH + 4) * (Out.empty() ? 1 : 2);
    const Rect box{f.X, f.Y, std::max(0.f, f.W - room), f.H};
    c.Box(box, th.Radius.Field, th.Background, th.Border);
    const float avail = std::max(0.f, box.W - 16);
    const Rect text{box.X + 8, box.Y, avail, box.H};
    c.PushClip(text);
    c.TextIn(Shown(out, avail, c), ui::core::AlignLeft, text, th.Text);
    c.PopClip();
    const auto boxID = c.ID("outbox");
    c.MouseOver(boxID, box);
    // The field may show a shortened path, so the tooltip carries the full one.
    w::TooltipAfter(c, boxID, out, 0.5);
    if (d_.PickFolder) {
      const Rect pick{box.X + box.W + 4, f.Y, rowH, rowH};
      // The button call comes before the running_ test, so the button stays visible during a job
      // and only its click is ignored.
      if (w::IconButton(c, c.ID("pick"), "file.folder",
                        i18n::Tr("editor.export.choose_the_output_folder", "Choose the output folder"), pick) &&
          !running_)
        d_.PickFolder(exParent(out), [this](std::string chosen) { Out = std::move(chosen); });
      if (!Out.empty()) {
        const Rect clear{pick.X + pick.W + 4, f.Y, rowH, rowH};
        if (w::IconButton(c, c.ID("default"), "ui.close",
                          i18n::Tr("editor.export.back_to_the_default_folder", "Back to the default folder"), clear) &&
            !running_)
          Out.clear();
      }
    }
    next();
  }
  k.Y += k.Space + 2;
  {
    const float actionH = th.RowHeight + 6;
    // The action row changes X and RowH of the cursor, so the old cursor is kept and put back with
    // only Y moved on.
    ui::core::Cursor saved = k;
    k.X = x + 96;
    k.RowH = actionH;
    // Read once for the whole row. If Export starts a job, Check still looks enabled in this draw,
    // but StartCheck tests running_ itself.
    const bool idle = !running_;
    if (action(c, "export", "file.export", i18n::Tr("editor.export.action.export", "Export"), true, idle)) StartExport();
    if (action(c, "check", "ui.check", i18n::Tr("editor.export.action.check", "Check"), false, idle)) StartCheck();
    // Opening and running need a finished export with a known output path; a check, a blocked
    // export or a failed one offers neither.
    if (rep_ && !rep_->Blocked && !failed_ && !rep_->Out.empty()) {
      if (action(c, "reveal", "file.folder", i18n::Tr("editor.export.action.reveal", "Open Folder"), false, idle))
        if (auto st = d_.Exporter->Reveal(rep_->Out); !st) msg_ = "Cannot open the file manager: " + st.error().Text();
      // Run is offered only when the exporter object also implements Runner.
      if (auto* run = dynamic_cast<Runner*>(d_.Exporter))
        if (action(c, "run", "play.start", i18n::Tr("editor.export.action.run", "Run"), false, idle))
          if (auto st = run->Run(rep_->Out, Target); !st) msg_ = "Cannot run the export: " + st.error().Text();
    }
    saved.Y += actionH + k.Space;
    k = saved;
  }
  // Drawn after the buttons, so a job started by a click already shows its progress in this draw.
  progress(c, x, cw);
}

// Shows the bar, the cancel button and the stage while a job runs, and the last message at other
// times. Both forms move the cursor down by what they used, which Draw needs to place the report
// below.
void Panel::progress(Context& c, float x, float cw) {
  const auto& th = c.Theme;
  auto& k = c.Cursor();
  const float px = x + 96, pw = std::max(0.f, cw - 96);
  if (running_) {
    const std::string stage = stage_->get();
    const float frac = std::clamp(running_->Progress(), 0.f, 1.f);
    const float rowH = th.RowHeight;
    // Leaves room at the right for the square cancel button and a gap of 8.
    const float track = std::max(0.f, pw - rowH - 8);
    const float mid = k.Y + rowH / 2;
    c.List().RoundRect({px, mid - 3, track, 6}, 3, th.Widget, ui::draw::CornersAll);
    if (frac > 0) c.List().RoundRect({px, mid - 3, frac * track, 6}, 3, th.Accent, ui::draw::CornersAll);
    if (w::IconButton(c, c.ID("cancel"), "ui.close", i18n::Tr("editor.export.cancel", "Cancel"),
                      {px + pw - rowH, k.Y, rowH, rowH}))
      running_->Cancel();
    k.Y += rowH;
    const float lh = c.LineHeight() + 2;
    const Rect line{px, k.Y, pw, lh};
    c.PushClip(line);
    // The conversion cuts instead of rounding, so 0.999 shows as 99% and 100% appears only at the
    // full value.
    c.TextIn(std::to_string(int(100 * frac)) + "%  " + stage, ui::core::AlignLeft, line, th.TextDim);
    c.PopClip();
    k.Y += lh;
    return;
  }
  if (msg_.empty()) return;
  const bool errors = count(pr::Error) > 0;
  // The green state is the starting value, so it also covers a check without findings, where there
  // is neither a report nor an issue.
  std::string icon = "status.ok";
  vorn::core::mathx::Color col = th.Ok;
  // The empty branch is deliberate in its effect: a finished export without errors keeps the ok
  // icon even when it has warnings, because the warning test below is not reached.
  if (rep_ && !rep_->Blocked && !failed_ && !rep_->Out.empty() && !errors) {
  } else if (errors || (rep_ && rep_->Blocked) || failed_) {
    icon = "log.error";
    col = th.Error;
  } else if (count(pr::Warning) > 0) {
    icon = "status.warning";
    col = th.Warn;
  } else if (rep_ || !issues_.empty()) {
    icon = "log.info";
    col = th.TextDim;
  }
  const Rect row{px, k.Y, pw, k.RowH};
  c.PushClip(row);
  w::IconAt(c, icon, {px, row.Y + (row.H - 16) / 2, 16, 16}, col);
  c.TextIn(msg_, ui::core::AlignLeft, {px + 22, row.Y, std::max(0.f, pw - 22), row.H}, col);
  c.PopClip();
  const auto id = c.ID("status");
  c.MouseOver(id, row);
  // After an export the tooltip gives the full output path, since the message names only its last
  // element. Otherwise it repeats the message, which may be clipped.
  w::TooltipAfter(c, id, rep_ && !rep_->Out.empty() ? rep_->Out : msg_, 0.5);
  k.Y += k.RowH;
}

// Builds the rows of the report: first the diagnostics, in the order they came, then the label and
// value pairs of a successful export. The latter have no icon, which results uses to set their
// indent.
std::vector<Panel::line> Panel::lines(Context& c) const {
  const auto& th = c.Theme;
  std::vector<line> out;
  for (const auto& d : issues_) {
    line l;
    if (d.Severity == pr::Warning) {
      l.icon = "status.warning";
      l.col = th.Warn;
    } else if (d.Severity == pr::Error) {
      l.icon = "log.error";
      l.col = th.Error;
    } else {
      l.icon = "log.info";
      l.col = th.TextDim;
    }
    // The file name is put in front only when the diagnostic has one, so general problems do not
    // start with a stray colon.
    l.text = d.Subject.File.empty() ? d.Message : d.Subject.File + ": " + d.Message;
    l.right = d.Code;
    out.push_back(std::move(l));
  }
  if (rep_ && !rep_->Blocked && !failed_)
    for (const auto& [label, value] : rep_->Lines) out.push_back({.col = th.Text, .text = label, .right = value});
  return out;
}

void Panel::results(Context& c, Rect a) {
  const auto& th = c.Theme;
  std::string head = i18n::Tr("editor.export.report", "Report");
  // The heading names warnings only when there are no errors.
  if (const int64_t e = count(pr::Error); e > 0)
    head += " \u00b7 " + i18n::TrN("editor.export.errors", e, "{n} error", "{n} errors");
  else if (const int64_t wn = count(pr::Warning); wn > 0)
    head += " \u00b7 " + i18n::TrN("editor.export.warnings", wn, "{n} warning", "{n} warnings");
  c.TextIn(head, ui::core::AlignLeft, {a.X, a.Y, a.W, th.RowHeight}, th.TextDim);
  const Rect box{a.X, a.Y + th.RowHeight + 4, a.W, std::max(0.f, a.H - th.RowHeight - 4)};
  c.Box(box, th.Radius.Field, th.PanelAlt, th.Border);
  const std::vector<line> ls = lines(c);
  if (ls.empty()) {
    c.TextIn(i18n::Tr("editor.export.report_empty", "Check or export to see the report here"), ui::core::AlignCenter,
             box, th.TextDisabled);
    return;
  }
  const Rect in{box.X + 4, box.Y + 4, std::max(0.f, box.W - 8), std::max(0.f, box.H - 8)};
  // The callback refers to the local list of rows, so it is valid only during this call. scroll_
  // keeps the position between draws.
  w::VirtualList(c, c.ID("report"), in, int64_t(ls.size()), th.RowHeight + 2, scroll_, [&](int64_t i, Rect row) {
    const line& l = ls[size_t(i)];
    if (i % 2 == 1) c.Rect(row, th.Panel);
    if (!l.icon.empty()) w::IconAt(c, l.icon, {row.X + 4, row.Y + (row.H - 16) / 2, 16, 16}, l.col);
    const float left = l.icon.empty() ? 6 : 28;
    float rightW = 0;
    if (!l.right.empty()) {
      rightW = c.TextSize(l.right).X;
      c.TextIn(l.right, ui::core::AlignRight, {row.X, row.Y, std::max(0.f, row.W - 6), row.H}, th.TextDim);
    }
    // The text ends 16 before the right-hand value and is clipped there, so the two cannot
    // overlap. In a row of 300 with an icon and a value 60 wide, it gets 300 - 76 - 28 = 196.
    const Rect text{row.X + left, row.Y, std::max(0.f, row.W - (rightW + 16) - left), row.H};
    c.PushClip(text);
    c.TextIn(l.text, ui::core::AlignLeft, text, l.col);
    c.PopClip();
  });
}

void Panel::Draw(services::Frame& frame, Rect r) {
  // The methods called below use the exporter without asking again, so this test protects them
  // all.
  if (frame.UI == nullptr || d_.Exporter == nullptr) return;
  Context& c = *frame.UI;
  const auto& th = c.Theme;
  const float P = th.Padding;
  // Below 760 the report goes under the form. Above that they stand side by side, with the form at
  // 55 percent of the width up to 560: a panel of 1000 gives 550, one of 1200 gives 560.
  const bool narrow = r.W < 760;
  const float sw = narrow ? r.W - 2 * P : std::min(0.55f * r.W, 560.f);
  const float sx = r.X + P;
  if (!narrow) c.Rect({sx + sw + P, r.Y + P, 1, r.H - 2 * P}, th.Separator);
  c.PushCursor({sx, r.Y + P, sw, th.RowHeight, P, 6});
  settings(c, sx, sw);
  // The end of the form has to be read before the cursor is popped, because it is where the report
  // starts in the narrow layout.
  const float end = c.Cursor().Y;
  c.PopCursor();
  if (narrow) {
    const float top = end + P;
    // The height leaves one padding above the report and one below it, and stops at zero when the
    // form already fills the panel.
    results(c, {sx, top, sw, std::max(0.f, r.Y + r.H - end - 2 * P)});
  } else {
    const float rx = sx + sw + 2 * P;
    results(c, {rx, r.Y + P, std::max(0.f, r.X + r.W - P - rx), r.H - 2 * P});
  }
}

}  // namespace vorn::editor::panels::exportpanel
