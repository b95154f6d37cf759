// The structure aids of a code panel that come from the analysis: stepping through the
// file's problems (F2), and the code lens on a script's declaration line that tells how
// many scene nodes carry the script.
#include <algorithm>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/script/diag/help.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::scripteditor {

using Severity = script::diag::Severity;

std::string lensLabel(int64_t n) {
  if (n == 0) return "not attached to any node";
  if (n == 1) return "attached to 1 node";
  return i18n::Tr("editor.scripteditor.attached_to_n_nodes", "attached to {n} nodes", {i18n::Int("n", n)});
}

void Panel::nextError(bool backwards) {
  code::Doc* d = Code();
  std::vector<const script::diag::Diagnostic*> cands;
  const bool anyError = std::any_of(diags.begin(), diags.end(), [](const auto& g) { return g.Severity == Severity::Error; });
  for (const auto& g : diags)
    if (!anyError || g.Severity == Severity::Error) cands.push_back(&g);
  if (cands.empty()) {
    if (host->d.Problems != nullptr) {
      auto first = host->d.Problems->FirstError("");
      if (first.Found && first.Row.Path != doc->Path && host->d.Nav != nullptr) {
        ctxns::Location l{.Path = first.Row.Path, .Offset = -1};
        if (first.Row.Node != vorn::core::ids::NodeID{}) {
          l.Node = first.Row.Node;
        } else {
          l.Line = first.Row.Line;
          l.Col = first.Row.Col;
        }
        host->d.Nav->Open(l);
        return;
      }
    }
    setNote(i18n::Tr("editor.scripteditor.no_problems_in_file", "No problems in this file"), now);
    return;
  }
  const int64_t c = d->Sel.Head;
  const script::diag::Diagnostic* target = nullptr;
  if (backwards) {
    for (auto it = cands.rbegin(); it != cands.rend() && target == nullptr; ++it)
      if (int64_t((*it)->Primary.Start) < c) target = *it;
    if (target == nullptr) target = cands.back();
  } else {
    for (const auto* g : cands)
      if (int64_t(g->Primary.Start) > c) {
        target = g;
        break;
      }
    if (target == nullptr) target = cands.front();
  }
  d->SetCursor(std::min<int64_t>(target->Primary.Start, d->Len()), false);
  reveal = true;
  std::string text = target->Code + "  " + target->Message;
  if (std::string help = script::diag::HelpText(target->Code); !help.empty()) text += "\n" + help;
  setNote(std::move(text), now);
}

void Panel::updateLens() {
  code::Doc* d = Code();
  const mark k{d->Rev(), 0, 0, snap.get()};
  if (k == lensKey) return;
  lensKey = k;
  lenses.clear();
  auto [fileID, ok] = file();
  if (!ok || snap == nullptr || host->lang == nullptr) return;
  constexpr std::string_view prefix = "script ";
  for (const auto& s : host->lang->SymbolsIn(snap, fileID)) {
    if (s.Kind != langsvc::SymScript || !s.Detail.starts_with(prefix)) continue;
    const code::Mapped m = d->MapSpan(snapRev, s.Selection.Start, s.Selection.End);
    if (!m.Ok) continue;
    lenses.push_back({d->Line(std::clamp<int64_t>(m.Start, 0, d->Len())), s.Detail.substr(prefix.size()), {}});
  }
}

// ---- the signature popup --------------------------------------------------------------

bool Panel::querySignature() {
  auto [fileID, ok] = file();
  code::Doc* d = Code();
  if (!ok || snap == nullptr || ReadOnly() || host->lang == nullptr) {
    sig.open = false;
    return false;
  }
  auto s = host->lang->SignatureAt(snap, fileID, d->Bytes(), d->Sel.Head);
  sig.open = s.has_value();
  if (s) sig.info = std::move(*s);
  sigKey = {d->Rev(), d->Sel.Head, 0, snap.get()};
  return sig.open;
}

void Panel::refreshSignature() {
  if (!sig.open) return;
  code::Doc* d = Code();
  if (!(sigKey == mark{d->Rev(), d->Sel.Head, 0, snap.get()})) querySignature();
}

void Panel::drawSignature(ui::core::Context& c) {
  if (!sig.open) return;
  const auto& th = c.Theme;
  const float L = c.LineHeight(), P = th.Padding;
  const std::string_view label = sig.info.Label;
  std::string_view docLine = sig.info.Doc;
  docLine = docLine.substr(0, docLine.find('\n'));
  const float w = 2 * P + std::max(c.TextSize(label).X, c.TextSize(docLine).X);
  const float h = P + L + 2 + (docLine.empty() ? 0 : L + 2);
  float y = caret.Y - lineH - h - 2;
  if (y < area.Y) y = caret.Y + 2;
  const float x = std::max(0.0f, std::min(caret.X - 20, c.Size().X - w));
  c.BeginOverlay(3, {x, y, w, h});
  c.Rect({x, y, w, h}, th.PanelAlt);
  c.Outline({x, y, w, h}, th.Border);
  const float ty = y + P / 2;
  const int a = sig.info.Active;
  if (a >= 0 && a < int(sig.info.Params.size())) {
    const auto [s0, s1] = sig.info.Params[size_t(a)];
    const size_t lo = size_t(std::clamp(s0, 0, int(label.size()))), hi = size_t(std::clamp(s1, s0, int(label.size())));
    const float x0 = x + P, x1 = x0 + c.TextSize(label.substr(0, lo)).X, x2 = x1 + c.TextSize(label.substr(lo, hi - lo)).X;
    c.Text(label.substr(0, lo), x0, ty, th.Text);
    c.Text(label.substr(lo, hi - lo), x1, ty, th.Accent);
    c.Rect({x1, ty + L, x2 - x1, 1}, th.Accent);
    c.Text(label.substr(hi), x2, ty, th.Text);
  } else {
    c.Text(label, x + P, ty, th.Text);
  }
  if (!docLine.empty()) c.Text(docLine, x + P, ty + L + 2, th.TextDim);
  c.EndOverlay();
}

}  // namespace vorn::editor::panels::scripteditor
