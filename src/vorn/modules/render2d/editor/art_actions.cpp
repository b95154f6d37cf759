// The timeline's "Frames / Tags…" menu: animation tags (new, edit, delete, the tag that
// playback loops, paged eight at a time), moving and deleting the current frame, the
// frame pivot, and copying a range of frames to paste as an animation elsewhere.
#include <algorithm>

#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;

namespace {

// The 1-based first and last frame numbers of a dialog, each trimmed and parsed; the
// range error when they do not lie within 1..frames in order.
errs::Result<std::pair<int64_t, int64_t>> artFrameRange(const std::string& first, const std::string& last,
                                                        size_t frames, const char* rangeError) {
  // The first number is parsed before the last, so when both are malformed the error is about the
  // first.
  auto a = artParseInteger(first);
  if (!a) return std::unexpected(a.error());
  auto b = artParseInteger(last);
  if (!b) return std::unexpected(b.error());
  // With 5 frames, "2" and "4" give {2, 4}, while "0" and "3", "4" and "2", or "2" and "6" give
  // the range error. With no frames every pair fails, so callers may index with number - 1 once
  // this succeeds.
  if (*a < 1 || *b < *a || *b > int64_t(frames)) return std::unexpected(errs::Plain(rangeError));
  return std::pair{*a, *b};
}

}  // namespace

// Swaps the current frame with the one step places away and submits the complete new order as one
// operation. With frames a, b, c and b current, a step of 1 sends a, c, b. The menu passes -1 or
// 1; a larger step would exchange two frames, not shift those between.
void artPanel::moveFrame(int step) {
  const art::Info& info = docInfo();
  std::vector<art::ID> order;
  order.reserve(info.Frames.size());
  int64_t at = -1;
  for (const art::Frame& f : info.Frames) {
    if (f.Id == model->Session->Frame) at = int64_t(order.size());
    order.push_back(f.Id);
  }
  // Nothing happens when the session's frame is not in the list, or when the move would pass
  // either end; the menu items stay enabled there and rely on this.
  if (at < 0 || at + step < 0 || at + step >= int64_t(order.size())) return;
  std::swap(order[size_t(at)], order[size_t(at + step)]);
  art::Operation op;
  op.Kind = "frame-order";
  op.FrameOrder = std::move(order);
  execute(op);
}

// Serves both new and edited tags: the menu passes an empty id and empty end frames for a new one.
// The dialog shows frame numbers, while the tag stores frame ids.
void artPanel::askTagProperties(const art::ID& id, const std::string& name, const art::ID& from, const art::ID& to,
                                const std::string& direction) {
  const art::Info& info = docInfo();
  std::vector<art::ID> frames;
  for (const art::Frame& f : info.Frames) frames.push_back(f.Id);
  // An end that matches no frame keeps its default, so a new tag spans the whole drawing. With 6
  // frames, a tag from the third to the fifth shows 3 and 5.
  int64_t first = 1, last = int64_t(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i] == from) first = int64_t(i) + 1;
    if (frames[i] == to) last = int64_t(i) + 1;
  }
  // The answer may come after the panel has gone, so the callback holds weak references and
  // copies. The numbers are looked up in the ids copied here, and so mean the frames as they were
  // ordered when the dialog opened.
  std::weak_ptr<ArtModel> weakModel = model;
  std::weak_ptr<artView> weakView = view;
  askArtValues(i18n::Tr("editor.art.tag_settings", "Animation tag"),
               {i18n::Tr("editor.art.layer_name", "Name"), i18n::Tr("editor.art.tag_from", "First frame (1-based)"),
                i18n::Tr("editor.art.tag_to", "Last frame (1-based)"),
                i18n::Tr("editor.art.tag_direction", "Direction: forward / reverse / ping-pong")},
               {name, std::to_string(first), std::to_string(last), direction},
               [weakModel, weakView, id, frames](const std::vector<std::string>& v) -> errs::Status {
                 auto range = artFrameRange(v[1], v[2], frames.size(), "art: invalid tag frame range");
                 if (!range) return std::unexpected(range.error());
                 auto m = weakModel.lock();
                 if (!m) return std::unexpected(art::ErrClosed());
                 art::Tag t;
                 t.Id = id;
                 t.Name = v[0];
                 // The direction is free text, trimmed but not checked here; an error from Execute
                 // goes back to the dialog as its status.
                 t.Direction = std::string(core::strs::TrimSpace(v[3]));
                 t.From = frames[size_t(range->first - 1)];
                 t.To = frames[size_t(range->second - 1)];
                 art::Operation op;
                 op.Kind = "tag";
                 op.Tag = t;
                 auto r = m->Execute(art::Background(), op);
                 if (!r) return std::unexpected(r.error());
                 // The tag is already stored by now, so a view that has gone is no error. Taking
                 // the id from the result selects a new tag too, whose own id was empty, and
                 // playback stops because its range may have changed.
                 if (auto vw = weakView.lock()) {
                   vw->tag = *r;
                   vw->tagName = t.Name;
                   vw->playing = false;
                 }
                 return {};
               });
}

// Puts a range of frames on the clipboard of the docks, which the plug-in's panels share, so the
// clip can be pasted into another drawing. The defaults cover the whole animation.
void artPanel::askCopyAnimation() {
  const art::Info& info = docInfo();
  std::vector<art::ID> frames;
  for (const art::Frame& f : info.Frames) frames.push_back(f.Id);
  std::weak_ptr<ArtModel> weakModel = model;
  std::weak_ptr<artDocks> weakDocks = docks();
  askArtValues(i18n::Tr("editor.art.copy_animation", "Copy animation range…"),
               {i18n::Tr("editor.art.tag_from", "First frame (1-based)"),
                i18n::Tr("editor.art.tag_to", "Last frame (1-based)")},
               {"1", std::to_string(frames.size())},
               [weakModel, weakDocks, frames](const std::vector<std::string>& v) -> errs::Status {
                 auto range = artFrameRange(v[0], v[1], frames.size(), "art: invalid animation frame range");
                 if (!range) return std::unexpected(range.error());
                 auto m = weakModel.lock();
                 auto p = weakDocks.lock();
                 if (!m || !p || m->Closed()) return std::unexpected(art::ErrClosed());
                 // The end iterator is exclusive, so the 1-based last number serves unchanged: 2
                 // to 4 takes indices 1, 2 and 3.
                 const std::vector<art::ID> picked(frames.begin() + (range->first - 1), frames.begin() + range->second);
                 auto clip = m->Session->Document->CopyAnimation(picked);
                 if (!clip) return std::unexpected(clip.error());
                 p->animationClipboard = std::make_shared<art::AnimationClipboard>(std::move(*clip));
                 return {};
               });
}

// Edits the pivot of the current frame, stored as a slice named "pivot". The starting value is the
// frame's own pivot if it has one, else the pivot slice without a frame, else the canvas centre.
void artPanel::askPivot() {
  const art::Info& info = docInfo();
  const art::ID frame = model->Session->Frame;
  art::Slice rec;
  rec.Name = "pivot";
  rec.Frame = frame;
  rec.Rect = {{0, 0}, {info.Canvas.Width, info.Canvas.Height}};
  // A 32 by 16 canvas starts at 16, 8.
  rec.Pivot = {info.Canvas.Width / 2, info.Canvas.Height / 2};
  for (const art::Slice& sl : info.Slices)
    if (sl.Name == "pivot" && sl.Frame.empty()) rec.Pivot = sl.Pivot;
  // Runs after the loop above so that the frame's own slice wins. The whole record is taken, not
  // just its pivot, so the edit keeps its other fields. Without one, rec still names this frame,
  // and a shared pivot is left as it is.
  for (const art::Slice& sl : info.Slices)
    if (sl.Name == "pivot" && sl.Frame == frame && !frame.empty()) rec = sl;
  std::weak_ptr<ArtModel> weakModel = model;
  askArtValues(i18n::Tr("editor.art.edit_pivot", "Frame pivot…"), {"X", "Y"},
               {std::to_string(rec.Pivot.X), std::to_string(rec.Pivot.Y)},
               [weakModel, rec](const std::vector<std::string>& v) -> errs::Status {
                 auto x = artParseInteger(v[0]);
                 if (!x) return std::unexpected(x.error());
                 auto y = artParseInteger(v[1]);
                 if (!y) return std::unexpected(y.error());
                 auto m = weakModel.lock();
                 if (!m) return std::unexpected(art::ErrClosed());
                 art::Slice out = rec;
                 out.Pivot = {*x, *y};
                 art::Operation op;
                 op.Kind = "slice";
                 op.Slice = out;
                 auto r = m->Execute(art::Background(), op);
                 if (!r) return std::unexpected(r.error());
                 return {};
               });
}

// Builds the menu from the current document and view state. Items that change the drawing depend
// on editable; choosing what to play and copying a range do not.
void artPanel::timelineActions(ui::core::Context& c, bool editable, float x, float y, float w, float h) {
  artView& v = *view;
  const art::Info& info = docInfo();
  // Stays null when no tag is selected or the selected one no longer exists, which disables
  // editing and deleting.
  const art::Tag* chosen = nullptr;
  for (const art::Tag& t : info.Tags)
    if (t.Id == v.tag) chosen = &t;
  const std::shared_ptr<artDocks> p = docks();
  const bool hasDocks = p != nullptr;
  const bool hasClip = hasDocks && p->animationClipboard;
  // Captures locals by reference, so it must run before this function returns. The item callbacks
  // take this and copies instead, because docInfo refreshes its cached info in place when the
  // document's revision changes.
  auto items = [&](std::vector<artMenuItem>& out) {
    const art::Tag chosenTag = chosen ? *chosen : art::Tag{};
    out.push_back({"new-tag", i18n::Tr("editor.art.new_tag", "New animation tag…"), {}, editable, false,
                   [this] { askTagProperties({}, view->tagName, {}, {}, "forward"); }});
    out.push_back({"edit-tag", i18n::Tr("editor.art.edit_tag", "Edit selected tag…"), {}, editable && chosen, false,
                   [this, chosenTag] {
                     askTagProperties(chosenTag.Id, chosenTag.Name, chosenTag.From, chosenTag.To, chosenTag.Direction);
                   }});
    out.push_back({"delete-tag", i18n::Tr("editor.art.delete_tag", "Delete selected tag"), {}, editable && chosen,
                   false, [this, chosenTag] {
                     art::Operation op;
                     op.Kind = "delete-tag";
                     op.Tag = chosenTag;
                     execute(op);
                     // Drops the selection so that the view does not keep the id of a deleted tag.
                     view->tag.clear();
                   }});
    out.push_back({"all-frames", i18n::Tr("editor.art.all_frames", "Play all frames"), {}, true, false, [this] {
                     // An empty tag id stands for no tag, so playback covers all frames.
                     view->tag.clear();
                     view->playing = false;
                     view->refresh = true;
                   }});
    const int64_t tags = int64_t(info.Tags.size());
    // Rounds up to pages of eight: 17 tags give (17 + 7) / 8 = 3 pages, and the last, page 2,
    // holds index 16 alone. No tags give 0 pages, and last is held at 0 to keep the clamp's bounds
    // valid.
    const int64_t pages = (tags + 7) / 8;
    const int64_t last = std::max<int64_t>(0, pages - 1);
    // The page is kept in the view between openings, so it is pulled back into range when tags
    // have been deleted since.
    v.tagPage = int(std::clamp<int64_t>(v.tagPage, 0, last));
    for (int64_t i = 8 * int64_t(v.tagPage); i < std::min<int64_t>(8 * (int64_t(v.tagPage) + 1), tags); ++i) {
      const art::Tag& t = info.Tags[size_t(i)];
      out.push_back({t.Id, t.Name, {}, true, false, [this, id = t.Id, name = t.Name] {
                       view->tag = id;
                       view->tagName = name;
                       view->playing = false;
                       view->refresh = true;
                     }});
    }
    // The two paging callbacks change the page without a check; their enabled conditions and the
    // clamp above keep it in range.
    if (pages > 1) {
      out.push_back({"tags-previous", i18n::Tr("editor.art.previous_tags", "Previous tags"), {}, v.tagPage > 0, false,
                     [this] { --view->tagPage; }});
      out.push_back({"tags-next", i18n::Tr("editor.art.next_tags", "Next tags"), {}, v.tagPage < last, false,
                     [this] { ++view->tagPage; }});
    }
    out.push_back({"frame-back", i18n::Tr("editor.art.frame_back", "Move frame earlier"), {}, editable, false,
                   [this] { moveFrame(-1); }});
    out.push_back({"frame-forward", i18n::Tr("editor.art.frame_forward", "Move frame later"), {}, editable, false,
                   [this] { moveFrame(1); }});
    // The last remaining frame cannot be deleted from here.
    out.push_back({"delete-frame", i18n::Tr("editor.art.delete_frame", "Delete current frame"), {},
                   editable && info.Frames.size() > 1, false, [this] {
                     art::Operation op;
                     op.Kind = "delete-frame";
                     execute(op);
                   }});
    out.push_back({"pivot", i18n::Tr("editor.art.edit_pivot", "Frame pivot…"), {}, editable, false,
                   [this] { askPivot(); }});
    out.push_back({"copy-animation", i18n::Tr("editor.art.copy_animation", "Copy animation range…"), {}, hasDocks, false,
                   [this] { askCopyAnimation(); }});
    out.push_back({"paste-animation", i18n::Tr("editor.art.paste_animation", "Paste animation"), {},
                   editable && hasClip, false, [this] {
                     // The docks are looked up again when the item is chosen, since the plug-in
                     // that owns them is held weakly and may have gone since the menu was built.
                     auto pl = docks();
                     if (!pl || !pl->animationClipboard) return;
                     report(model->PasteAnimation(art::Background(), *pl->animationClipboard));
                     view->refresh = true;
                   }});
  };
  actionMenu(c, "timeline-actions", text::Tr("editor.art.frames_tags", "Frames / Tags…"), {x, y, w, h}, items);
  // The id must be built from the same string as the menu's, or the tooltip would not belong to
  // its button.
  wd::TooltipAfter(c, c.ID("timeline-actions"), text::Tr("editor.art.tag", "Tag frames"), 0.5);
}

}  // namespace vorn::modules::render2d::editor
