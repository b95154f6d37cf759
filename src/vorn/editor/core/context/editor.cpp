/*
 * Implements the hub's shared services: debug vector strokes, selection and history of the active
 * document, notices, render hooks and the hot reload of import batches. Selection and history
 * calls go through Doc(), so without an active document they do nothing or return an empty result.
 * Undo and redo prune the selection afterwards. Render hooks wait in two lists that runHooks
 * empties one after the other through a shared buffer. A batch passes through the loader in a
 * fixed order, and its failures, like those of hooks, end up in Notify.
 */
#include "vorn/editor/core/context/editor.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/core/errs/reported.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::context {

// ---- overlays and vectors ----

bool Overlays::On(std::string_view name) const {
  // A lookup adds no entry, so an overlay that was never set reads as off and its first Toggle
  // turns it on.
  auto it = on.find(name);
  return it != on.end() && it->second;
}

void Overlays::Set(std::string_view name, bool v) { on[std::string(name)] = v; }

void Overlays::Toggle(std::string_view name) { Set(name, !On(name)); }

// Fixed gives every non-zero vector the length 48 * Px and keeps only its direction. For v = (3,
// 4), Scale 2 gives (6, 8); Fixed with Px 1 gives k = 9.6 and (28.8, 38.4). A zero vector is
// returned before the division.
VectorSink::Vec2 VectorSink::display(Vec2 v) const {
  if (!Fixed) return {v.X * Scale, v.Y * Scale};
  const float len = std::sqrt(v.X * v.X + v.Y * v.Y);
  if (len == 0) return v;
  const float k = 48 * Px / len;
  return {v.X * k, v.Y * k};
}

// Turns d by 0.45 radians to either side and draws both strokes back from the tip. d must have
// unit length, or size is no longer the stroke length. Callers have already checked Line.
void VectorSink::head(Vec2 tip, Vec2 d, float size, Colour c) const {
  for (float a : {0.45f, -0.45f}) {
    const float cs = float(std::cos(double(a))), sn = float(std::sin(double(a)));
    const Vec2 r{d.X * cs - d.Y * sn, d.X * sn + d.Y * cs};
    Line(tip, {tip.X - r.X * size, tip.Y - r.Y * size}, c);
  }
}

void VectorSink::Arrow(Vec2 o, Vec2 v, Colour c) const {
  if (!Line) return;
  const Vec2 w = display(v);
  const float L = std::sqrt(w.X * w.X + w.Y * w.Y);
  // With a positive Px this also stops a zero vector before the division by L below.
  if (Px > L) return;
  const Vec2 tip{o.X + w.X, o.Y + w.Y};
  Line(o, tip, c);
  // The head shrinks with short arrows: with Px 1, a length of 12 gives a head of 6, while a
  // length of 48 stays at 10.
  head(tip, {w.X / L, w.Y / L}, std::min(10 * Px, 0.5f * L), c);
}

void VectorSink::Arc(Vec2 ctr, float a, Colour c) const {
  if (!Line || a == 0) return;
  const float r = 18 * Px;
  float sweep = 4.712389f;
  // The scaled amount counts in full turns, limited to 0.2 radians up to nine tenths of a turn.
  // With Scale 1, an amount of -0.25 sweeps a quarter turn in the negative direction, and 2 is cut
  // to 5.65.
  if (!Fixed) sweep = std::clamp(std::fabs(a) * Scale * 6.2831855f, 0.2f, 5.6548667f);
  const float sg = a < 0 ? -1.0f : 1.0f;
  Vec2 prev{ctr.X + r, ctr.Y};
  float th = 0;
  for (int i = 1; i <= 24; ++i) {
    th = sweep * sg * float(i) / 24;
    const Vec2 p{ctr.X + r * float(std::cos(double(th))), ctr.Y + r * float(std::sin(double(th)))};
    Line(prev, p, c);
    prev = p;
  }
  // th and prev still hold the end of the last segment; the direction is the unit tangent there,
  // reversed for a negative sweep.
  head(prev, {-sg * float(std::sin(double(th))), sg * float(std::cos(double(th)))}, 8 * Px, c);
}

void VectorSink::Circle(Vec2 ctr, float radius, Colour c) const {
  if (!Line) return;
  Vec2 prev{ctr.X + radius, ctr.Y};
  for (int i = 1; i <= 32; ++i) {
    const double t = 6.283185307179586 * i / 32;
    const Vec2 p{ctr.X + radius * float(std::cos(t)), ctr.Y + radius * float(std::sin(t))};
    Line(prev, p, c);
    prev = p;
  }
}

// The part after "data:" or "table:" is not compared here, so "data:x" accepts any "data" asset. A
// filter that matches no case falls through to textures and sprite regions.
bool AssetMatches(std::string_view filter, std::string_view kind) {
  for (std::string_view exact : {"scene", "prefab", "mesh", "material", "shader"})
    if (filter == exact) return kind == exact;
  if (filter == "data" || filter.starts_with("data:")) return kind == "data";
  if (filter == "table" || filter.starts_with("table:")) return kind == "table";
  return kind == "texture" || kind == "spriteregion";
}

// ---- documents and selection ----

double Editor::Now() const {
  if (!Engine || !Engine->Platform()) return 0;
  return Engine->Platform()->Now();
}

document::SceneDocument* Editor::Doc() { return Docs ? Docs->Active() : nullptr; }

scene::Scene* Editor::Scene() {
  auto* d = Doc();
  return d ? d->Scene() : nullptr;
}

history::History* Editor::History() {
  auto* d = Doc();
  return d ? &d->History : nullptr;
}

props::Access* Editor::Props() {
  auto* d = Doc();
  return d ? d->Props.get() : nullptr;
}

// scratch is passed as the buffer and cleared by the next call, so use or copy the span before
// calling again.
std::span<const ids::NodeID> Editor::Selected() {
  scratch.clear();
  auto* d = Doc();
  if (!d || !Selection) return scratch;
  return Selection->Nodes(d->ID, scratch);
}

namespace {
std::vector<selection::Item> hubItems(uint32_t doc, std::span<const ids::NodeID> nodes) {
  std::vector<selection::Item> out;
  out.reserve(nodes.size());
  for (const auto& n : nodes) out.push_back({doc, n});
  return out;
}
}  // namespace

// Without an active document this sets an empty selection, whereas AddToSelection then adds
// nothing.
void Editor::Select(std::span<const ids::NodeID> nodes) {
  if (!Selection) return;
  auto* d = Doc();
  Selection->Set(d ? hubItems(d->ID, nodes) : std::vector<selection::Item>{});
}

void Editor::AddToSelection(std::span<const ids::NodeID> nodes) {
  if (!Selection) return;
  auto* d = Doc();
  Selection->Add(d ? hubItems(d->ID, nodes) : std::vector<selection::Item>{});
}

void Editor::ToggleSelection(ids::NodeID node) {
  auto* d = Doc();
  if (d && Selection) Selection->Toggle(d->ID, node);
}

bool Editor::IsSelected(ids::NodeID node) {
  auto* d = Doc();
  return d && Selection && Selection->Contains(d->ID, node);
}

void Editor::PruneSelectionOf(uint32_t doc) {
  if (!Selection) return;
  document::SceneDocument* open = Docs ? Docs->Get(doc) : nullptr;
  if (open && open->Scene()) {
    scene::Scene* s = open->Scene();
    Selection->Prune(doc, [s](ids::NodeID n) { return s->IsAlive(s->Handle(n)); });
  } else {
    // A document that is closed or has no scene keeps none of its selected nodes.
    Selection->Prune(doc, [](ids::NodeID) { return false; });
  }
}

errs::Status Editor::Undo() {
  auto* d = Doc();
  if (!d) return {};
  auto st = d->History.Undo();
  // Runs even when the undo reports an error, since the step may have removed selected nodes.
  PruneSelectionOf(d->ID);
  return st;
}

errs::Status Editor::Redo() {
  auto* d = Doc();
  if (!d) return {};
  auto st = d->History.Redo();
  PruneSelectionOf(d->ID);
  return st;
}

// ---- notices, questions, commands ----

void Editor::Notify(Level level, std::string text) {
  if (Log) {
    // Must come before text is moved into the notice below. The log gets the English form, the
    // notice the original text.
    const std::string en = i18n::EnglishOf(text);
    if (level == LevelWarning) {
      Log->Warn(en);
    } else if (level == LevelError) {
      Log->Error(en);
    } else {
      Log->Info(en);
    }
  }
  notices.push_back({level, std::move(text), Now()});
  // Keeps the newest 32 notices; the 33rd pushes out the oldest.
  if (notices.size() >= 33) notices.erase(notices.begin(), notices.end() - 32);
}

std::pair<Notice, bool> Editor::LastNotice() const {
  if (notices.empty()) return {Notice{}, false};
  return {notices.back(), true};
}

std::vector<Question> Editor::TakeQuestions() {
  std::vector<Question> out;
  out.swap(questions);
  return out;
}

bool Editor::CommandItem(std::string_view id, std::string_view label) {
  if (!UI || !Commands) return false;
  return command::MenuItem(*UI, *Commands, id, label);
}

std::string Editor::AssetCreateDirectory(std::string_view folder) {
  if (std::string f = Links->AssetFolder(); !f.empty()) return f;
  return std::string(folder);
}

// ---- render hooks ----

bool Editor::runHooks(std::vector<std::function<void()>>& list, bool keep) {
  // Detach the list: hooks registered while it runs go into the hub's (now empty) list.
  running.swap(list);
  bool ok = true;
  // A throwing hook does not stop the ones after it. The loop walks the shared member running, so
  // a hook must not start another run itself.
  for (auto& h : running) {
    try {
      h();
    } catch (...) {
      ok = false;
      if (!keep) Notify(LevelError, "render hook crashed: " + errs::DescribeCurrentException());
    }
    // Frees what the hook captured before the next one runs.
    if (!keep) h = nullptr;
  }
  if (keep) {
    // The kept hooks first, then those registered while they ran.
    for (auto& h : list) running.push_back(std::move(h));
    // If A and B are queued and A registers C, the list is now A, B, C, and C has not run in this
    // pass.
    list.swap(running);
  }
  running.clear();
  // Keep the larger storage for the next frame.
  if (list.empty()) list.swap(running);
  return ok;
}

// A hook that queues into its own list waits for the next run, but one in the first list that
// calls OnRenderAfterViews still gets its callback run in this pass.
void Editor::RunRenderHooks() {
  runHooks(hooks, false);
  runHooks(afterViewHooks, false);
}

bool Editor::ProbeRenderHooks() {
  const bool a = runHooks(hooks, true);
  // runHooks stands before a, so the second list is probed even when the first one failed.
  return runHooks(afterViewHooks, true) && a;
}

// ---- batches ----

void Editor::ApplyBatch(const Batch* b) {
  if (!b) return;
  (void)applyBatch(*b);
}

errs::Status Editor::applyBatch(const Batch& b, std::shared_ptr<vfs::FS> files, bool saved) {
  std::function<void()> after;
  // BeforeSwap must see the assets before the loader changes them; the callback it returns runs
  // after the swap, even a failed one.
  if (Swaps != nullptr) after = Swaps->BeforeSwap(b);
  errs::Status result;
  // While a working preview is published, its candidate artifacts stand over the saved ones.
  if (!files && !saved) files = publishedFiles();
  if (Loader && Pipeline) {
    for (const auto& [id, err] : b.Failed) Loader->RejectSource(id);
    bool swapped = true;
    if (!b.Imported.empty()) {
      // Plain Swap is used only when there are neither separate files nor index entries to pass
      // along.
      auto st = files || !b.Entries.empty() ? Loader->SwapFrom(b.Imported, b.Entries, files) : Loader->Swap(b.Imported);
      if (!st) {
        const i18n::Arg args[] = {{"error", i18n::Arg::text, st.error().Text()}};
        Notify(LevelError, i18n::Note("editor.context.hot_reload_failed_keeping_the",
                                      "hot reload failed, keeping the previous assets: {error}", args));
        result = st;
        swapped = false;
      }
    }
    // After a failed swap the removed assets stay loaded too, as the previous assets are kept.
    if (swapped)
      for (const auto& id : b.Removed) Loader->Drop(id);
  }
  if (after) after();
  for (const auto& [id, err] : b.Failed) {
    if (errs::IsReported(err)) continue;  // shown where it belongs (a script error at its line)
    const i18n::Arg args[] = {{"v", i18n::Arg::text, id.String().substr(0, 8)}, {"error", i18n::Arg::text, err.Text()}};
    Notify(LevelWarning, i18n::Note("editor.context.import_failed_for_v_error", "import failed for {v}: {error}", args));
  }
  // Counts up after a failed swap as well, so compare it only for change, not as a sign of
  // success.
  ++AssetRev;
  return result;
}

}  // namespace vorn::editor::core::context
