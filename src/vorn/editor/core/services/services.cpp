/*
 * Implements the small concrete pieces behind the service contracts: a texture region conversion,
 * the JSON form of a console message, an in-memory clipboard and the refusals of the null
 * services. The clipboard keeps one typed payload and one plain text, and each write replaces
 * both. The null operations ignore their arguments and return an error naming what is unavailable.
 */
#include "vorn/editor/core/services/services.hpp"

#include <nlohmann/json.hpp>

#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::editor::core::services {

render::texture::Region RegionOf(const TextureRegion& t) {
  render::texture::Region reg;
  // Splits the 64-bit handle into its low half, then its high half: 0x0000000200000005 becomes {5,
  // 2}.
  reg.Texture = gpu::Texture{uint32_t(t.Texture), uint32_t(t.Texture >> 32)};
  reg.UVMin = {t.U0, t.V0};
  reg.UVMax = {t.U1, t.V1};
  return reg;
}

void Selection::Picked(std::string_view panel) {
  // Without a selection service the pick is dropped.
  if (selection::Service* s = SelectionState()) s->Pick(panel);
}

namespace {
errs::Error unavailable(std::string_view what) { return errs::Plain(std::string(what) + " is not available in this editor"); }
}  // namespace

std::string ConsoleMessage::JSON() const {
  nlohmann::ordered_json j;
  j["time"] = Time;
  j["level"] = Level;
  j["channel"] = Channel;
  j["text"] = Text;
  // Empty optional texts leave their key out altogether, so a reader must not expect them; the
  // other keys are always written, in this order.
  if (!Code.empty()) j["code"] = Code;
  if (!Cause.empty()) j["causeCode"] = Cause;
  if (!Path.empty()) j["path"] = Path;
  if (!Asset.empty()) j["asset"] = Asset;
  j["line"] = Line;
  j["count"] = Count;
  // Invalid UTF-8 in a message is written as the replacement character; the default handler would
  // throw. The -1 indent keeps the object on one line.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

errs::Status NullPlay::CopyToEdit(std::span<const ids::NodeID>, uint64_t) {
  return std::unexpected(unavailable("play mode"));
}

std::pair<std::vector<uint8_t>, bool> MemoryClipboard::Data(std::string_view t) {
  // After SetText the stored type is empty, so without the first test a request for an empty type
  // would match and report success with no bytes.
  if (t.empty() || t != type) return {{}, false};
  return {bytes, true};
}

bool MemoryClipboard::SetData(std::string_view t, std::span<const uint8_t> b, std::string_view plain) {
  type = std::string(t);
  bytes.assign(b.begin(), b.end());
  text = std::string(plain);
  return true;
}

void MemoryClipboard::SetText(std::string_view t) {
  // Dropping the type along with the bytes keeps Data from returning a payload older than this
  // text.
  type.clear();
  bytes.clear();
  text = std::string(t);
}

errs::Status NullAssetOps::AttachScriptType(std::span<const ids::NodeID>, std::string_view) {
  return std::unexpected(unavailable("attaching scripts"));
}
AssetOps::Imported NullAssetOps::ImportImage(std::string_view, std::string_view, const format::image::Image&) {
  // The error travels as a member of the returned struct, so callers must look there.
  return {{}, {}, unavailable("importing images")};
}
errs::Status NullSceneOps::Instantiate(const templates::Template&, ids::NodeID, int64_t) {
  return std::unexpected(unavailable("instantiating"));
}
errs::Status NullSceneOps::InstantiateAt(const templates::Template&, std::optional<Vec2>) {
  return std::unexpected(unavailable("instantiating"));
}
errs::Status NullSceneOps::InstantiateAt3(const templates::Template&, Vec3) { return std::unexpected(unavailable("instantiating")); }
errs::Result<ExportReport> NullExporter::Export(const PreparedSnapshot&, const ExportRequest&,
                                                const std::function<void(float, std::string_view)>&) {
  return std::unexpected(unavailable("export"));
}
errs::Status NullExporter::Reveal(std::string_view) { return std::unexpected(unavailable("revealing files")); }

}  // namespace vorn::editor::core::services
