/*
 * Keeps preview handlers in two maps and answers lookups from them. A handler without a component
 * goes straight into byKind_; one with a component goes into presets_, and publishPresets folds
 * all of those into a single "preset" entry of byKind_. Each change to a single component must be
 * followed by publishPresets, or lookups by kind keep using the old list.
 */
#include "vorn/editor/core/preview/preview.hpp"

namespace vorn::editor::core::preview {

namespace {
errs::Status previewRefused(std::string msg) { return std::unexpected(errs::Plain(std::move(msg))); }
}  // namespace

errs::Error ErrNoVisualizer() { return errs::New("preview.no_visualizer", "no specialized visualizer for this content"); }
bool IsNoVisualizer(const errs::Error& e) { return e && errs::Has(e, "preview.no_visualizer"); }

errs::Status MemoryService::Register(std::string_view kind, Handler h) {
  if (kind.empty() || h.Version.empty() || (!h.Render && !h.Build)) return previewRefused("invalid thumbnail handler");
  if (h.Component.empty()) {
    if (byKind_.contains(kind)) return previewRefused("thumbnail handler already registered for " + std::string(kind));
    byKind_.emplace(std::string(kind), std::move(h));
    return {};
  }
  if (kind != "preset" || !h.Render || !h.Build || h.Motion)
    return previewRefused("component preset previews require surface and card providers");
  if (presets_.contains(h.Component))
    return previewRefused("preset preview already registered for " + h.Component);
  // A plain preset handler draws every preset: a component handler would never be asked.
  if (byKind_.contains("preset") && presets_.empty()) return previewRefused("preset preview is already owned");
  // Copied out first, because h is moved from in the same call that needs the name.
  std::string component = h.Component;
  presets_.emplace(std::move(component), std::move(h));
  publishPresets();
  return {};
}

void MemoryService::publishPresets() {
  // With the last component gone the folded entry must go too, which frees the kind for a plain
  // handler.
  if (presets_.empty()) {
    byKind_.erase(std::string("preset"));
    return;
  }
  // One handler of the kind that asks every preset preview in component order; it keeps its
  // own copy, so running jobs go on with the list they started with.
  auto list = std::make_shared<std::vector<Handler>>();
  Handler folded;
  folded.ReadSource = true;
  for (const auto& [component, h] : presets_) {
    list->push_back(h);
    // Components "A" at "1" and "B" at "2" give "A=1;B=2;", so adding, removing or updating one
    // changes the version. The map's order makes it independent of the order of registration.
    folded.Version += component + "=" + h.Version + ";";
  }
  folded.Build = [list](Card& c) -> Built {
    for (const Handler& h : *list) {
      Built b = h.Build(c);
      // An error ends the search just as a drawn card does; later handlers are not asked.
      if (b.Handled || b.Err) return b;
    }
    return {};
  };
  folded.Render = [list](const asset::Entry& e, int size) -> errs::Result<Surface> {
    for (const Handler& h : *list) {
      auto s = h.Render(e, size);
      // Only the no-visualizer answer passes on to the next handler; any other error is returned.
      if (s || !IsNoVisualizer(s.error())) return s;
    }
    return std::unexpected(ErrNoVisualizer());
  };
  byKind_.insert_or_assign(std::string("preset"), std::move(folded));
}

void MemoryService::UnregisterComponent(std::string_view kind, std::string_view component) {
  if (component.empty()) {
    if (auto it = byKind_.find(kind); it != byKind_.end()) byKind_.erase(it);
    // Left in place, these would come back with the next component registered.
    if (kind == "preset") presets_.clear();
    return;
  }
  if (kind != "preset") return;
  if (auto it = presets_.find(component); it != presets_.end()) presets_.erase(it);
  publishPresets();
}

// The pointer stays valid while other kinds come and go, until this kind's own entry is erased.
const Handler* MemoryService::For(std::string_view kind) const {
  auto it = byKind_.find(kind);
  return it == byKind_.end() ? nullptr : &it->second;
}

const Handler* MemoryService::Preset(std::string_view component) const {
  auto it = presets_.find(component);
  return it == presets_.end() ? nullptr : &it->second;
}

}  // namespace vorn::editor::core::preview
