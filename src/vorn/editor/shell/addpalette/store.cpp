// The palette's record file: read once per service, written after every use and star.
// A missing, unreadable or foreign file is an empty record; the next write replaces it.

#include <utility>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/state/state.hpp"
#include "vorn/editor/shell/addpalette/addpalette.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::shell::addpalette {

namespace {

namespace vntext = vorn::format::vntext;

constexpr std::string_view kModeHeads[2] = {"components", "create"};

vntext::Value paletteStrings(const std::vector<std::string>& list) {
  vntext::ValueList items;
  for (const auto& s : list) items.push_back(vntext::String(s));
  return vntext::List(std::move(items));
}

std::vector<std::string> paletteReadStrings(const vntext::Node& n, std::string_view name) {
  std::vector<std::string> out;
  const vntext::Value* v = n.Attr(name);
  if (v == nullptr || v->Kind() != vntext::KindList) return out;
  for (const auto& e : v->List())
    if (e.Kind() == vntext::KindString) out.emplace_back(e.Str());
  return out;
}

}  // namespace

std::string encodeStore(const store& s) {
  vntext::Node root;
  root.Head = "palette";
  root.Attrs.push_back({"version", vntext::Int(1), {}});
  for (int m = 0; m < 2; ++m) {
    vntext::Node n;
    n.Head = std::string(kModeHeads[m]);
    n.Attrs.push_back({"recent", paletteStrings(s.modes[m].recent), {}});
    n.Attrs.push_back({"favorites", paletteStrings(s.modes[m].favs), {}});
    n.Attrs.push_back({"open", paletteStrings(s.modes[m].open), {}});
    root.Blocks.push_back(std::move(n));
  }
  for (const auto& [key, count] : s.uses) {  // std::map: ascending byte order
    vntext::Node n;
    n.Head = "use";
    n.Attrs.push_back({"key", vntext::String(key), {}});
    n.Attrs.push_back({"count", vntext::Int(count), {}});
    root.Blocks.push_back(std::move(n));
  }
  return vntext::Write(root);
}

store decodeStore(std::string_view text) {
  store s;
  auto parsed = vntext::Parse(text, "palette.vntext");
  if (!parsed || parsed->Head != "palette") return s;
  for (const vntext::Node& b : parsed->Blocks) {
    for (int m = 0; m < 2; ++m)
      if (b.Head == kModeHeads[m])
        s.modes[m] = {paletteReadStrings(b, "recent"), paletteReadStrings(b, "favorites"),
                      paletteReadStrings(b, "open")};
    if (b.Head != "use") continue;
    const vntext::Value* key = b.Attr("key");
    const vntext::Value* count = b.Attr("count");
    if (key == nullptr || key->Kind() != vntext::KindString || key->Str().empty()) continue;
    if (count == nullptr || count->Kind() != vntext::KindInt || count->Int() <= 0) continue;
    s.uses[std::string(key->Str())] = count->Int();
  }
  return s;
}

void Service::load() {
  if (loaded_ || d_.Root.empty()) return;
  loaded_ = true;
  auto bytes = core::state::LoadPalette(d_.Root);
  store_ = bytes ? decodeStore(*bytes) : store{};
}

void Service::save() {
  if (d_.Root.empty()) return;
  auto st = core::state::SavePalette(d_.Root, encodeStore(store_));
  if (st || d_.Ctx == nullptr) return;
  const i18n::Arg args[] = {i18n::Str("error", st.error().Text())};
  d_.Ctx->Notify(core::context::LevelWarning,
                 i18n::Note("editor.addpalette.cannot_save_the_palette_state", "cannot save the palette state: {error}",
                            args));
}

}  // namespace vorn::editor::shell::addpalette
