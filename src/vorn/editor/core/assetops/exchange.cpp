// Asset files and the system clipboard, outside files copied into the project, and the
// startup scene.
#include <algorithm>
#include <filesystem>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::core::assetops {

namespace strs = vorn::core::strs;
namespace clip = vorn::platform::clip;

namespace exchange_detail {

// The editor's clipboard service as the platform clipboard helpers read and write it.
// A clipboard service that can offer several types at once gets them all; any other
// gets the first.
class clipPort final : public clip::Reader, public clip::Writer, public clip::MultiWriter {
 public:
  // The port keeps a reference, so the clipboard service must outlive it. The functions below
  // build a port on the stack for a single call and never store it.
  explicit clipPort(services::DataClipboard& c) : c_(c) {}
  std::optional<platform::Bytes> Data(std::string_view mime) override {
    // The service's value-and-flag pair becomes an optional, so a type that is present with empty
    // data stays distinct from a type that is absent.
    auto [bytes, ok] = c_.Data(mime);
    if (!ok) return std::nullopt;
    return bytes;
  }
  std::string Text() override { return c_.Text(); }
  bool SetData(std::string_view mime, std::span<const uint8_t> data, std::string_view text) override {
    return c_.SetData(mime, data, text);
  }
  void SetText(std::string_view text) override { c_.SetText(text); }
  bool SetItems(const std::vector<platform::ClipItem>& items) override {
    // Whether the service can offer several types is only known at run time, hence the cast. In
    // the fallback the empty check comes first, because items[0] must not be read from an empty
    // list; that case returns false.
    if (auto* m = dynamic_cast<clip::MultiWriter*>(&c_)) return m->SetItems(items);
    return !items.empty() && c_.SetData(items[0].Mime, items[0].Data, {});
  }

 private:
  services::DataClipboard& c_;
};

// The PNG bytes of a texture asset's source: a PNG as it is, anything else decoded and
// encoded again.
std::optional<platform::Bytes> pngOf(Editor& ed, const AssetID& id, const std::string& path) {
  // The kind is checked before the file is read, so assets that are not textures cost no disk
  // access. Every nullopt from here on makes CopyAssets fall back to copying files only.
  auto e = ed.Sources->Entry(id);
  if (!e || e->Kind != "texture") return std::nullopt;
  auto bytes = project::ReadFile(ed.Sources->Abs(path));
  if (!bytes) return std::nullopt;
  // The extension is lowered first, so "Hero.PNG" also takes this short way, where the bytes are
  // handed on without being decoded.
  if (strs::LowerASCII(strs::Ext(path)) == ".png") return platform::Bytes(bytes->begin(), bytes->end());
  auto img = clip::DecodeImage(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!img) return std::nullopt;
  platform::Bytes png = clip::EncodePNG(*img);
  if (png.empty()) return std::nullopt;
  return png;
}

}  // namespace exchange_detail

namespace exd = exchange_detail;

// Encoding happens in memory first, so a failure here leaves the project untouched and returns an
// empty id. CreateFile then applies its path rules, and it can return a valid id together with an
// error when the file was made but not imported.
errs::WithPartial<AssetID> CreatePNG(Editor& ed, std::string_view path, const format::image::Image& img) {
  platform::Bytes png = clip::EncodePNG(img);
  if (png.empty()) return {{}, errs::New("editor.document", "cannot encode the image as PNG")};
  return CreateFile(ed, path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// Turns an absolute path into one relative to the project root, with false for anything that is
// not below the root. The work is done on the text alone: symbolic links are not resolved and the
// file need not exist.
std::pair<std::string, bool> RelIn(const asset::pipeline::Pipeline* pipe, std::string_view abs) {
  if (pipe == nullptr) return {{}, false};
  const std::filesystem::path root(pipe->Abs("."));
  const std::string rel = std::filesystem::path(strs::Clean(abs)).lexically_relative(root).generic_string();
  // With the root /p, "/p/assets/a.png" gives "assets/a.png", while "/q/a.png" gives "../q/a.png"
  // and is refused. Testing for "../" with its slash keeps a name such as "..notes" valid. An
  // empty result means that no relative path exists, and "." is the root itself.
  if (rel.empty() || rel == "." || rel == ".." || rel.starts_with("../")) return {{}, false};
  return {rel, true};
}

// Ids without a path are left out, so the result can be shorter than ids and its positions need
// not match them.
std::vector<std::string> AbsPaths(Editor& ed, std::span<const AssetID> ids) {
  std::vector<std::string> out;
  if (ed.Sources == nullptr) return out;
  for (const auto& id : ids)
    if (auto [path, ok] = ed.Sources->PathOf(id); ok) out.push_back(strs::Clean(ed.Sources->Abs(path)));
  return out;
}

// Returns the paths that were put on the clipboard; an empty list means that nothing was copied.
std::vector<std::string> CopyAssets(Editor& ed, std::span<const AssetID> ids) {
  if (!ed.Clipboard || ed.Sources == nullptr) return {};
  std::vector<std::string> paths = AbsPaths(ed, ids);
  if (paths.empty()) return {};
  exd::clipPort port(*ed.Clipboard);
  // A single texture is offered as a picture and as a file at once. If it is no texture, cannot be
  // turned into PNG, or the clipboard refuses the pair, control falls through to the plain file
  // list.
  if (ids.size() == 1)
    if (auto [path, ok] = ed.Sources->PathOf(ids[0]); ok)
      if (auto png = exd::pngOf(ed, ids[0], path); png && clip::SetImagePNG(&port, *png, paths)) return paths;
  if (clip::SetFiles(&port, paths)) return paths;
  return {};
}

// The checks run from files to image types, and the first hit answers. The last one reads the file
// list itself, and an empty list counts as nothing to paste.
bool CanPaste(Editor& ed) {
  if (!ed.Clipboard || ed.Sources == nullptr) return false;
  exd::clipPort port(*ed.Clipboard);
  if (clip::HasFiles(&port)) return true;
  for (std::string_view mime : {"image/png", "image/bmp", "image/x-bmp"})
    if (clip::Has(&port, mime)) return true;
  auto files = clip::Files(&port);
  return files && !files->empty();
}

std::optional<std::vector<std::string>> ClipboardFiles(Editor& ed) {
  if (!ed.Clipboard) return std::nullopt;
  exd::clipPort port(*ed.Clipboard);
  return clip::Files(&port);
}

std::optional<format::image::Image> ClipboardImage(Editor& ed) {
  if (!ed.Clipboard) return std::nullopt;
  exd::clipPort port(*ed.Clipboard);
  return clip::ReadImage(&port);
}

bool SetClipboardFiles(Editor& ed, const std::vector<std::string>& paths) {
  if (!ed.Clipboard) return false;
  exd::clipPort port(*ed.Clipboard);
  return clip::SetFiles(&port, paths);
}

// Order does not matter but repeats do: {a, b} equals {b, a}, while {a, a, b} differs from {a, b,
// b}. Paths are cleaned before comparing, so "assets//a.png" matches "assets/a.png".
bool SamePaths(std::span<const std::string> a, std::span<const std::string> b) {
  if (a.size() != b.size()) return false;
  auto cleaned = [](std::span<const std::string> in) {
    std::vector<std::string> out;
    for (const auto& p : in) out.push_back(strs::Clean(p));
    std::sort(out.begin(), out.end());
    return out;
  };
  return cleaned(a) == cleaned(b);
}

void SetStartup(Editor& ed, const AssetID& scene, std::string_view path) {
  if (ed.Project == nullptr) return;
  // Save works on the project object, so the new scene has to be set before the call. The old
  // value is kept to put back when saving fails, so that memory does not claim a startup scene
  // that was never stored.
  const AssetID prev = ed.Project->MainScene;
  ed.Project->MainScene = scene;
  if (auto ok = ed.Project->Save(); !ok) {
    ed.Project->MainScene = prev;
    ed.Notify(context::LevelError, detail::message(ok.error()));
    return;
  }
  const i18n::Arg args[] = {{"rel", i18n::Arg::text, std::string(path)}};
  ed.Notify(context::LevelInfo, i18n::Note("editor.assetops.startup_scene_rel", "Startup scene: {rel}", args));
}

// The batch is handed back without being applied to the editor, unlike in CreateFile, so passing
// it on is up to the caller.
std::tuple<std::vector<AssetID>, std::optional<asset::pipeline::Batch>, errs::Error> ImportOutside(
    Editor& ed, std::span<const std::string> paths, std::string_view folder) {
  if (ed.Sources == nullptr) return {{}, std::nullopt, errs::New("editor.document", "the project has no asset pipeline")};
  return ed.Sources->ImportExternal(std::vector<std::string>(paths.begin(), paths.end()), folder);
}

}  // namespace vorn::editor::core::assetops
