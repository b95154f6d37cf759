// The asset players of clips and events: both play through the editor engine's audio
// module, whose single preview is the only thing that sounds; an event plays one of its
// clips, picked at random.
#include <random>

#include "vorn/asset/resolver.hpp"
#include "vorn/data/library.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/modules/audio/editor/parts.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::audio::editor {

// Starting and stopping a preview both cancel any working audio before the module is looked up, so
// that job ends even when the lookup fails. The record aud ties a clip to the event that started
// it. The query methods compare it with the module's current preview to decide whether the sound
// counts as the event's or the clip's own.
errs::Status plugin::playClip(EditorCtx& e, const AssetID& id) {
  cancelWorkingAudio();
  auto m = previewModule(e, loader());
  if (!m) return std::unexpected(m.error());
  auto st = (*m)->Preview(loader(), id, false);
  if (st || (*m)->PreviewClip().IsZero()) aud = {};
  return st;
}

errs::Status plugin::playEvent(EditorCtx& e, const AssetID& id) {
  cancelWorkingAudio();
  auto m = previewModule(e, loader());
  if (!m) return std::unexpected(m.error());
  auto* ds = dynamic_cast<asset::DataSource*>(loader());
  if (!e.Types || e.Types->Schema() == nullptr || ds == nullptr)
    return std::unexpected(errs::Plain("the audio output is not open"));
  // The registry pointer shares ownership with e.Types. The data source pointer has an empty
  // owner, so dropping the library does not delete ds.
  auto lib = data::NewLibrary(std::shared_ptr<const schema::Registry>(e.Types, e.Types->Schema()),
                              std::shared_ptr<asset::DataSource>(std::shared_ptr<void>{}, ds));
  auto ev = data::Get<Event>(*lib, id);
  if (!ev) return std::unexpected(ev.error());
  std::vector<AssetID> clips;
  for (const ClipRef& v : (*ev)->Variants)
    if (!v.ID.IsZero()) clips.push_back(v.ID);
  if (clips.empty()) return std::unexpected(errs::Plain("the audio event has no clips"));
  size_t k = 0;
  if (pick) {
    // The modulo keeps an injected pick in range: 5 with 2 clips gives 1.
    k = pick(clips.size()) % clips.size();
  } else {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    k = std::uniform_int_distribution<size_t>(0, clips.size() - 1)(rng);
  }
  if (auto st = (*m)->Preview(loader(), clips[k], (*ev)->Loop); !st) return st;
  // Recorded only once the preview has started, so a failure leaves the former event in place.
  aud = {id, clips[k]};
  return {};
}

void plugin::stopAudition(EditorCtx& e) {
  cancelWorkingAudio();
  auto m = previewModule(e, loader());
  if (!m) {
    aud = {};
    return;
  }
  // A failed stop returns before the record is cleared.
  if (auto st = (*m)->StopPreview(); !st) return notify(st.error());
  aud = {};
}

AssetID plugin::playingClip(EditorCtx& e) {
  auto m = previewModule(e, loader());
  if (!m) return {};
  if (!(*m)->PreviewPosition().second) return {};
  return (*m)->PreviewClip();
}

AssetID plugin::eventPlaying(EditorCtx& e) {
  // The clip must match too, because the module may have moved on to a clip the recorded event did
  // not start.
  const AssetID p = playingClip(e);
  return !p.IsZero() && p == aud.clip ? aud.event : AssetID{};
}

AssetID plugin::clipPlaying(EditorCtx& e) { return aud.event.IsZero() ? playingClip(e) : AssetID{}; }

}  // namespace vorn::modules::audio::editor
