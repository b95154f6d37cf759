// The bars above a code panel's text, and the build status they show.
#include "vorn/editor/panels/scripteditor/bars.hpp"

#include <algorithm>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::scripteditor {

namespace uic = vorn::ui::core;
namespace widgets = vorn::ui::widgets;
using Severity = script::diag::Severity;
using vorn::core::mathx::Color;

// Words the build status and draws the bars above the text. BuildStatus::Text rewords its cached
// string only when the build, the failure flag, the problem revision or the language moves, and
// returns a view of it that holds until the next rewording. Bars::File asks for that status, then
// lays out from both ends: the build link at the right, the counts to its left, the path from the
// left edge. Bars::Conflict offers two ways to settle a change on disk.
std::string_view BuildStatus::Text(bool& bad) {
  bad = false;
  if (h_.d.Scripts == nullptr) return {};
  const auto [build, failed] = h_.d.Scripts->Status();
  const uint64_t rev = h_.d.Scripts->ProblemRevision(), lang = i18n::Default().Generation();
  if (build_ != build || failed_ != failed || rev_ != rev || lang_ != lang) {
    lang_ = lang;
    build_ = build;
    failed_ = failed;
    rev_ = rev;
    int64_t n = 0;
    for (const auto& p : h_.d.Scripts->Problems().first)
      if (p.Error) ++n;
    if (n > 0) {
      text_ = i18n::Tr("editor.scripteditor.scripts_n_build_errors_problems",
                       "Scripts: {n} build errors \u00b7 Problems", {i18n::Int("n", n)});
      bad_ = true;
    } else if (failed) {
      text_ = i18n::Tr("editor.scripteditor.latest_build_failed", "Scripts: the latest build failed \u00b7 Problems");
      bad_ = true;
    } else {
      text_ = i18n::Tr("editor.scripteditor.scripts_build_formatuint_ok", "Scripts: build {formatuint} \u00b7 ok",
                       {i18n::Str("formatuint", std::to_string(build))});
      bad_ = false;
    }
  }
  bad = bad_;
  return text_;
}

// Whatever is not an error is counted as a warning, which holds because Analysis::Receive leaves
// Info diagnostics out.
void Bars::File(ui::core::Context& c, Rect r) {
  const auto& th = c.Theme;
  c.Rect(r, th.Header);
  int errs = 0, warns = 0;
  for (const auto& d : p_.analysis().Diags()) (d.Severity == Severity::Error ? errs : warns)++;
  bool bad = false;
  std::string_view status;
  if (!p_.ReadOnly()) status = p_.host->status().Text(bad);
  const float R = r.X + r.W - th.Padding;
  // The left edge of what is taken at the right. With a bar at 0, 800 wide, padding 8 and a status
  // 150 wide, R is 792, D is 634 and the counts end at 618. Without a link D stays at R.
  float D = R;
  if (bad) {
    const float m = c.TextSize(status).X;
    D = R - m - 8;
    const Rect link{D, r.Y, m + 8, r.H};
    // The sequence number must differ between the panel's widgets: 4 here, 2 and 3 for the
    // conflict buttons.
    const uint64_t id = uic::IDSeq(p_.fid, 4);
    if (c.Clicked(id, link) && p_.host->d.Nav != nullptr)
      p_.host->d.Nav->Open(ctxns::Location{.Offset = -1, .Target = ctxns::TargetProblems});
    widgets::TooltipAfter(c, id,
                          i18n::Tr("editor.scripteditor.build_tip",
                                   "The scripts do not build; click to see the errors in Problems. Hot reload keeps "
                                   "the latest build that worked"),
                          0.5);
  }
  // Long paths and notes are cut at the bar's edge. The width is held at zero or more for a very
  // narrow panel, and the clip has to be popped before returning.
  c.PushClip({r.X, r.Y, std::max(0.0f, r.W - th.Padding - 4), r.H});
  const float ty = r.Y + (r.H - c.LineHeight()) / 2;
  // The path and the dirty mark drawn as two texts: nothing is joined each frame.
  const bool dirty = p_.Dirty();
  std::string_view label = p_.doc->Path;
  c.Text(label, r.X + th.Padding, ty, th.Text);
  float after = r.X + th.Padding + c.TextSize(label).X;
  if (dirty) {
    c.Text(" \u2022", after, ty, th.Text);
    after += c.TextSize(" \u2022").X;
  }
  if (!p_.doc->Note.empty()) c.Text(p_.doc->Note, after + 16, ty, th.Warn);
  if (errs + warns > 0) {
    // Worded again only when a count or the language changes.
    if (const uint64_t lang = i18n::Default().Generation(); errs_ != errs || warns_ != warns || lang_ != lang) {
      lang_ = lang;
      errs_ = errs;
      warns_ = warns;
      const i18n::Arg e[] = {i18n::Int("n", errs)}, w[] = {i18n::Int("n", warns)};
      // Each count picks its own plural form before the two are joined, as in "1 error, 3
      // warnings".
      counts_ = i18n::TrN("editor.scripteditor.errors", errs, "{n} error", "{n} errors", e) + ", " +
                i18n::TrN("editor.scripteditor.warnings", warns, "{n} warning", "{n} warnings", w);
    }
    const float w = c.TextSize(counts_).X;
    c.Text(counts_, D - 16 - w, ty, errs > 0 ? th.Error : th.Warn);
  }
  // Drawn only when the build is bad, so the wording for a good build does not show in this bar.
  if (bad) c.Text(status, D + 4, ty, th.Error);
  c.PopClip();
}

void Bars::Conflict(ui::core::Context& c, Rect r) {
  const auto& th = c.Theme;
  Color bg = th.Warn;
  // The alpha is set on a copy, so the theme's own colour stays opaque for the text below.
  bg.A = 0.18f;
  c.Rect(r, bg);
  c.Text(i18n::Tr("editor.scripteditor.the_file_changed_on_disk", "The file changed on disk while you were editing it"),
         r.X + th.Padding, r.Y + (r.H - c.LineHeight()) / 2, th.Warn);
  // Both buttons are 96 wide and start 200 and 100 from the right edge, which leaves 4 between
  // them and 4 at the end.
  if (widgets::ButtonRect(c, uic::IDSeq(p_.fid, 2), i18n::Tr("editor.scripteditor.reload", "Reload"),
                          {r.X + r.W - 200, r.Y + 2, 96, r.H - 4})) {
    // A failed reload only notifies and leaves the panel's state as it was. After a successful one
    // the panel must resync with the new text.
    if (auto st = p_.host->docs()->ReloadScript(p_.doc); !st) {
      p_.host->notify(2, st.error().Text());
    } else {
      p_.resync();
      p_.ownSet = false;
    }
  }
  if (widgets::ButtonRect(c, uic::IDSeq(p_.fid, 3), i18n::Tr("editor.scripteditor.keep_mine", "Keep mine"),
                          {r.X + r.W - 100, r.Y + 2, 96, r.H - 4})) {
    p_.host->docs()->KeepScript(p_.doc);
    p_.conflict = false;
  }
}

}  // namespace vorn::editor::panels::scripteditor
