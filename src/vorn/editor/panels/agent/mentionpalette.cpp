// The Agent panel's mention palette: typing "@" in the composer opens a search over the
// open scene's nodes and the project's assets; a choice inserts its label and is
// remembered until its label leaves the text.
#include <algorithm>
#include <cctype>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

namespace palette = vorn::ui::widgets::palette;

namespace {

// The last part of a slash-separated path, trailing slashes ignored.
std::string_view mentionBase(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // The loop above leaves "/" alone, so the empty and root paths are answered here; "art/enemies/"
  // has become "art/enemies" and gives "enemies" below.
  if (p.empty()) return ".";
  if (p == "/") return "/";
  const size_t s = p.rfind('/');
  return s == std::string_view::npos ? p : p.substr(s + 1);
}

// The folder part of a path; empty for a path without one.
std::string_view mentionDir(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t s = p.rfind('/');
  if (s == std::string_view::npos) return {};
  // A slash at position 0 is kept, so "/a.png" gives "/", while "art/ui/a.png" gives "art/ui".
  return s == 0 ? std::string_view("/") : p.substr(0, s);
}

}  // namespace

std::string_view AssetIcon(std::string_view path) {
  const std::string_view base = mentionBase(path);
  // The dot is sought in the last component, so "v1.2/readme" has no extension although its folder
  // has a dot.
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "file.unknown";
  std::string ext(base.substr(dot));
  // The table holds lower-case extensions, so "Hero.PNG" must be lowered to match ".png".
  ext = vorn::core::strs::LowerASCII(ext);
  static constexpr std::pair<std::string_view, std::string_view> icons[] = {
      {".png", "file.texture"},    {".jpg", "file.texture"},    {".jpeg", "file.texture"}, {".ogg", "file.audio"},
      {".wav", "file.audio"},      {".vns", "file.script"},     {".csv", "file.table"},    {".vntable", "file.table"},
      {".vnmat", "cat.rendering"}, {".vnshader", "cat.rendering"}, {".vnanim", "anim.key"}, {".vnctrl", "anim.graph"},
      {".vndata", "file.data"},    {".vnscene", "file.scene"},  {".vnprefab", "file.prefab"}, {".vnpreset", "file.preset"},
  };
  for (auto [e, icon] : icons)
    if (ext == e) return icon;
  return "file.unknown";
}

std::string_view MentionGroupIcon(std::string_view label) {
  // Compared in the language shown now, so a change of language keeps the icons.
  if (label == i18n::Lookup("editor.agent.mention_nodes", "Nodes")) return "cat.node";
  if (label == i18n::Lookup("editor.agent.mention_assets", "Assets")) return "panel.assets";
  return {};
}

// Rebuilds the palette's content from the current scene and assets and shows it with the search
// focused. palItems_ and mentions_ are filled in step: entry i of one describes entry i of the
// other, and drawMentions relies on this to turn a picked index into a mention. Code that adds,
// drops or sorts entries must treat both lists alike.
void Panel::openMentions(ui::core::Context& c) {
  const std::string nodes = i18n::Tr("editor.agent.mention_nodes", "Nodes");
  const std::string assets = i18n::Tr("editor.agent.mention_assets", "Assets");
  // The palette is made on the first opening and reused afterwards; its items are replaced each
  // time.
  if (!pal_) {
    pal_ = std::make_unique<palette::Palette>(ui::core::HashBytes(ui::core::kIDBasis, "agent.mentions"));
    pal_->Title = i18n::Tr("editor.agent.mention", "Mention");
    pal_->Hint = i18n::Tr("editor.agent.mention_hint", "Enter insert \u00b7 Esc close");
    pal_->NoFavorites = true;
    pal_->CategoryIcon = [](std::string_view cat) { return std::string(MentionGroupIcon(cat)); };
  }
  palItems_.clear();
  mentions_.clear();
  // The open scene's nodes in pre-order, then the assets: as they are now.
  auto* doc = d_.Docs != nullptr ? d_.Docs->Doc() : nullptr;
  if (scene::Scene* sc = doc != nullptr ? doc->Scene() : nullptr) {
    const std::string file(mentionBase(doc->Path));
    std::vector<scene::NodeHandle> stack{sc->Root()};
    std::vector<scene::NodeHandle> kids;
    while (!stack.empty()) {
      const scene::NodeHandle h = stack.back();
      stack.pop_back();
      // The root is walked for its children but is not offered as a mention.
      if (h != sc->Root()) {
        const std::string name(sc->Name(h));
        const auto id = sc->ID(h);
        // The "node:" and "asset:" prefixes keep the keys of the two groups apart.
        palItems_.push_back(palette::Item{.Key = "node:" + id.String(), .Label = name, .Category = nodes, .Detail = file});
        mentions_.push_back(NodeMention(name, id, doc->Path));
      }
      kids.clear();
      sc->Children(h, [&](scene::NodeHandle k) {
        kids.push_back(k);
        return true;
      });
      // Children go on the stack in reverse so that the first is popped first. With A and B under
      // the root and A1 under A, the order is A, A1, B.
      stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
  }
  if (d_.Assets)
    for (const auto& path : d_.Assets()) {
      // A path such as "./a.png" has the folder ".", which is shown as no folder.
      palItems_.push_back(palette::Item{.Key = "asset:" + path,
                                        .Label = std::string(mentionBase(path)),
                                        .Category = assets,
                                        .Detail = std::string(mentionDir(path) == "." ? "" : mentionDir(path)),
                                        .Icon = std::string(AssetIcon(path))});
      mentions_.push_back(AssetMention(path));
    }
  // The address is passed once the list is complete, since the loops above may still move its
  // storage.
  pal_->SetItems(&palItems_);
  // Both groups are opened the first time only, so later openings leave their open state alone.
  if (!palCategories_) {
    pal_->Open[nodes] = true;
    pal_->Open[assets] = true;
    palCategories_ = true;
  }
  pal_->Show(c);
  c.SetFocus(pal_->SearchID());
  // drawMentions skips this frame, so the palette is first drawn in a later frame than the one
  // that opened it.
  mentionOpened_ = c.Frame();
}

void Panel::drawMentions(ui::core::Context& c) {
  if (!pal_ || !pal_->Active() || c.Frame() == mentionOpened_) return;
  const auto size = c.Size();
  // The palette shrinks with a small window, leaving 40 across and 60 down: a width of 500 gives
  // 460, and from 600 on it stays at 560.
  const float w = std::min(560.0f, size.X - 40), h = std::min(380.0f, size.Y - 60);
  const palette::Result r = pal_->Draw(c, Rect{(size.X - w) / 2, std::max(20.0f, 0.15f * size.Y), w, h});
  if (r.Close) {
    pal_->Hide(c);
    focus_ = true;
  } else if (r.Pick >= 0 && size_t(r.Pick) < mentions_.size()) {
    // The text gets just the short label; picked_ keeps the whole mention, whose Full form could
    // not be recovered from the label.
    composer_.Insert(input_, mentions_[size_t(r.Pick)].Label + " ");
    picked_.push_back(mentions_[size_t(r.Pick)]);
    pal_->Hide(c);
    focus_ = true;
  }
}

}  // namespace vorn::editor::panels::agent
