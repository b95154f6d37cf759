#include "vorn/editor/panels/batchrename/batchrename.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/refactor/moves.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::batchrename {

namespace widgets = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;
using vorn::core::mathx::Rect;

namespace {

constexpr int kEscape = 41;

}  // namespace

void Dialog::OpenAssets(ui::core::Context& c, std::span<const AssetID> ids) {
  assets_.clear();
  paths_.clear();
  what_ = 0;
  for (const auto& id : ids) {
    if (d_.Pipeline == nullptr) break;
    auto [path, ok] = d_.Pipeline->PathOf(id);
    if (!ok) continue;
    assets_.push_back(id);
    paths_.push_back(std::move(path));
  }
  if (assets_.empty()) return;
  reset(c);
}

void Dialog::OpenNodes(ui::core::Context& c, uint32_t doc, std::span<const NodeID> nodes) {
  if (doc == 0 || nodes.empty()) return;
  nodes_.assign(nodes.begin(), nodes.end());
  doc_ = doc;
  what_ = 1;
  reset(c);
}

void Dialog::reset(ui::core::Context& c) {
  rule_ = rename::Rule{.Pattern = "{name}"};
  caseIdx_ = 0;
  start_ = step_ = 1;
  scroll_ = 0;
  dirty_ = true;
  open_ = true;
  id_ = ui::core::IDOf("batchrename");
  c.OpenModal(id_);
}

void Dialog::close(ui::core::Context& c) {
  open_ = false;
  c.CloseModal();
}

std::vector<rename::Item> Dialog::assetItems() const {
  std::vector<rename::Item> out;
  for (const auto& p : paths_) {
    rename::Item it;
    const size_t slash = p.rfind('/');
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    const size_t dot = base.rfind('.');
    it.Ext = dot == std::string::npos ? std::string() : base.substr(dot);
    it.Name = base.substr(0, base.size() - it.Ext.size());
    it.Parent = slash == std::string::npos ? std::string(".") : p.substr(0, slash);
    out.push_back(std::move(it));
  }
  return out;
}

std::vector<Dialog::liveNode> Dialog::liveNodes() const {
  std::vector<liveNode> out;
  auto* docs = d_.Docs != nullptr ? d_.Docs->Documents() : nullptr;
  auto* doc = docs != nullptr ? docs->Get(doc_) : nullptr;
  if (doc == nullptr || doc->Scene() == nullptr) return out;
  const scene::Scene& s = *doc->Scene();
  for (const auto& id : nodes_) {
    const scene::NodeHandle h = s.Handle(id);
    if (h.IsZero() || !s.IsAlive(h)) continue;
    liveNode n;
    n.ID = id;
    n.Item.Name = std::string(s.Name(h));
    const scene::NodeHandle parent = s.Parent(h);
    if (!parent.IsZero() && parent != s.Root()) n.Item.Parent = std::string(s.Name(parent));
    out.push_back(std::move(n));
  }
  return out;
}

void Dialog::plan() {
  rule_.Case = rename::Case(std::clamp(caseIdx_, 0, 3));
  rule_.Start = int64_t(std::trunc(start_));
  rule_.Step = int64_t(std::trunc(step_));
  errs::Result<std::vector<rename::Row>> got;
  planned_.clear();
  if (what_ == 0) {
    auto exists = [this](std::string_view parent, std::string_view file) {
      if (!d_.Exists) return false;
      return d_.Exists(parent == "." ? std::string(file) : std::string(parent) + "/" + std::string(file));
    };
    got = rename::Plan(assetItems(), rule_, [](std::string_view n) { return core::assetops::ValidName(n); }, exists, true);
  } else {
    std::vector<rename::Item> items;
    for (auto& n : liveNodes()) {
      planned_.push_back(n.ID);
      items.push_back(std::move(n.Item));
    }
    got = rename::Plan(items, rule_, {}, {}, false);
    // Sibling nodes may share a name.
    if (got)
      for (auto& r : *got)
        if (r.Conflict.starts_with("same name")) r.Conflict.clear();
  }
  if (got) {
    rows_ = std::move(*got);
    err_.clear();
  } else {
    rows_.clear();
    err_ = got.error().Text();
  }
  dirty_ = false;
}

void Dialog::Replan() {
  if (dirty_) plan();
}

bool Dialog::CanApply() const {
  if (!err_.empty()) return false;
  bool changed = false;
  for (const auto& r : rows_) {
    if (!r.Conflict.empty()) return false;
    changed = changed || r.Changed();
  }
  return changed;
}

errs::Status Dialog::Apply() { return what_ == 1 ? applyNodes() : applyAssets(); }

errs::Status Dialog::applyAssets() {
  if (!d_.Move || rows_.size() != paths_.size()) return {};
  std::vector<core::assetops::FileOp> ops;
  for (auto& op : project::refactor::RenameOps(paths_, assets_, rows_))
    ops.push_back({.ID = op.ID, .From = std::move(op.From), .To = std::move(op.To)});
  if (ops.empty()) return {};
  return d_.Move(std::move(ops));
}

errs::Status Dialog::applyNodes() {
  auto* docs = d_.Docs != nullptr ? d_.Docs->Documents() : nullptr;
  auto* doc = docs != nullptr ? docs->Get(doc_) : nullptr;
  if (doc == nullptr || doc->Props == nullptr) return {};
  // The nodes are resolved again: when the live set is not the one planned, the rule is
  // planned again over the nodes as they are now, so each row still names its own node.
  const auto live = liveNodes();
  bool same = live.size() == planned_.size();
  for (size_t i = 0; same && i < live.size(); ++i) same = live[i].ID == planned_[i];
  if (!same) {
    plan();
    if (!CanApply()) return {};
  }
  auto tx = doc->History.Begin(i18n::Tr("editor.history.batch_rename", "Batch Rename"));
  for (size_t i = 0; i < planned_.size() && i < rows_.size(); ++i) {
    if (!rows_[i].Changed()) continue;
    if (auto st = doc->Props->Rename(tx.get(), planned_[i], rows_[i].To); !st) {
      tx->Abort();
      return st;
    }
  }
  tx->Commit();
  return {};
}

void Dialog::Draw(ui::core::Context& c) {
  if (!open_) return;
  if (!c.ModalOpen(id_)) {
    open_ = false;
    return;
  }
  const auto& th = c.Theme;
  const ui::core::Vec2 win = c.Size();
  const float w = std::min(win.X - 40, 720.0f), h = std::min(win.Y - 60, 520.0f);
  const Rect m{(win.X - w) / 2, std::max(0.1f * win.Y, 20.0f), w, h};
  if (!c.BeginModal(id_, m)) {
    open_ = false;
    return;
  }
  if (c.KeyPressed(kEscape) && c.ModalOpenedFrame() != c.Frame()) {
    c.EndModal();
    close(c);
    return;
  }
  Replan();
  const std::string n = std::to_string(what_ == 1 ? planned_.size() : paths_.size());
  widgets::Label(c, what_ == 1 ? i18n::Tr("editor.batchrename.batch_rename_items_node_s", "Batch Rename {items} node(s)",
                                          {i18n::Str("items", n)})
                               : i18n::Tr("editor.batchrename.batch_rename_items_asset_s", "Batch Rename {items} asset(s)",
                                          {i18n::Str("items", n)}));
  auto field = [&](std::string_view key, std::string_view en, std::string& text, uint64_t fid) {
    const Rect box = widgets::FieldRects(c, i18n::Tr(key, en)).second;  // draws the label
    const std::string before = text;
    widgets::TextFieldRect(c, fid, text, true, box.X, box.Y, box.W, box.H);
    if (text != before) dirty_ = true;
  };
  field("editor.batchrename.pattern", "Pattern", rule_.Pattern, ui::core::IDSeq(id_, 1));
  widgets::LabelDim(c, "{name}  {n}  {n:03}  {parent}  {ext}");
  field("editor.batchrename.find", "Find", rule_.Find, ui::core::IDSeq(id_, 2));
  field("editor.batchrename.replace", "Replace", rule_.Replace, ui::core::IDSeq(id_, 3));
  const Rect row = c.Cursor().Next(th.RowHeight);
  const float x0 = row.X;
  if (widgets::ToggleButton(c, ui::core::IDSeq(id_, 4), i18n::Tr("editor.batchrename.regex", ".* Regex"), &rule_.Regex,
                            {x0, row.Y, 70, row.H}))
    dirty_ = true;
  const std::string cases[] = {i18n::Tr("editor.batchrename.case.keep", "Keep case"),
                               i18n::Tr("editor.batchrename.case.lower", "lower"),
                               i18n::Tr("editor.batchrename.case.upper", "UPPER"),
                               i18n::Tr("editor.batchrename.case.title", "Title")};
  const std::string_view caseViews[] = {cases[0], cases[1], cases[2], cases[3]};
  if (widgets::Combo(c, ui::core::IDSeq(id_, 5), &caseIdx_, caseViews, false, {x0 + 76, row.Y, 120, row.H}))
    dirty_ = true;
  float u = x0 + 202;
  widgets::NumberOpts num;
  num.Speed = 0.1;
  num.Integer = true;
  auto number = [&](std::string_view key, std::string_view en, double& v, uint64_t nid) {
    const std::string label = i18n::Tr(key, en);
    const float lw = c.TextSize(label).X;
    c.TextIn(label, ui::core::AlignLeft, {u, row.Y, lw, row.H}, th.TextDim);
    if (widgets::DragNumber(c, nid, v, u + lw + 6, row.Y, 60, row.H, num).Changed) dirty_ = true;
    u += lw + 6 + 70;
  };
  number("editor.batchrename.start", "Start", start_, ui::core::IDSeq(id_, 6));
  number("editor.batchrename.step", "Step", step_, ui::core::IDSeq(id_, 7));
  Replan();
  if (!err_.empty()) widgets::LabelWrapped(c, err_, true);
  auto& cur = c.Cursor();
  const float top = cur.Y;
  const float listH = std::max(0.0f, m.Y + m.H - top - 2 * th.RowHeight - th.Padding);
  const Rect list{m.X + th.Padding, top, w - 2 * th.Padding, listH};
  widgets::VirtualList(c, ui::core::IDSeq(id_, 8), list, int64_t(rows_.size()), th.RowHeight, scroll_,
                       [&](int64_t i, Rect rr) {
                         const rename::Row& r = rows_[size_t(i)];
                         const float half = rr.W / 2;
                         c.PushClip({rr.X, rr.Y, std::max(0.0f, half - 8), rr.H});
                         c.TextIn(r.From, ui::core::AlignLeft, {rr.X, rr.Y, half - 8, rr.H}, th.TextDim);
                         c.PopClip();
                         std::string right = "\u2192 " + r.To;
                         if (!r.Conflict.empty()) right += "   (" + r.Conflict + ")";
                         const auto col = !r.Conflict.empty() ? th.Error : !r.Changed() ? th.TextDim : th.Text;
                         c.TextIn(right, ui::core::AlignLeft, {rr.X + half, rr.Y, half, rr.H}, col);
                       });
  const float by = top + listH + 4;
  const float right = m.X + w - th.Padding;
  bool done = false;
  if (widgets::ButtonRect(c, ui::core::IDSeq(id_, 9), i18n::Tr("editor.batchrename.cancel", "Cancel"),
                          {right - 120, by, 120, th.RowHeight}))
    done = true;
  const Rect apply{right - 246, by, 120, th.RowHeight};
  if (!CanApply()) {
    c.Rect(apply, th.Widget);
    c.TextIn(i18n::Tr("editor.batchrename.rename", "Rename"), ui::core::AlignCenter, apply, th.TextDisabled);
  } else {
    int64_t changed = 0;
    for (const auto& r : rows_) changed += r.Changed() ? 1 : 0;
    if (widgets::ButtonRect(c, ui::core::IDSeq(id_, 10),
                            i18n::Tr("editor.batchrename.rename_changed", "Rename {changed}",
                                     {i18n::Str("changed", std::to_string(changed))}),
                            apply)) {
      if (auto st = Apply(); !st && d_.Notices != nullptr) d_.Notices->Notify(ctxns::LevelError, st.error().Text());
      done = true;
    }
  }
  c.EndModal();
  if (done) close(c);
}

}  // namespace vorn::editor::panels::batchrename
