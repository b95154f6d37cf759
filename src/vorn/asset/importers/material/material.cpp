/*
 * Turns the text of a material document into one binary artifact, and returns a failure to read or
 * to encode it as an import error around the cause.
 */
#include "vorn/asset/importers/material/material.hpp"

#include "vorn/asset/material.hpp"

namespace vorn::asset::importers::material {

namespace errs = vorn::core::errs;

errs::Result<std::shared_ptr<pipeline::Result>> Importer::Import(const pipeline::ImportContext& ctx) {
  std::string_view src(reinterpret_cast<const char*>(ctx.Source.data()), ctx.Source.size());
  auto doc = ParseMaterial(src, ctx.Path);
  if (!doc) return std::unexpected(errs::Wrap("asset.import_failed", "cannot read the material", doc.error()));
  std::vector<uint8_t> bytes = EncodeMaterial(*doc);
  // The decoded copy is dropped. Decoding here makes an encoding that the reader would refuse fail
  // at import, before it is stored.
  if (auto back = DecodeMaterial(bytes, ctx.Path); !back)
    return std::unexpected(errs::Wrap("asset.import_failed", "cannot prepare binary material", back.error()));
  auto res = std::make_shared<pipeline::Result>();
  res->Kind = "material";
  res->Deps = doc->Deps();
  res->Artifacts.push_back(pipeline::Produced{.Kind = "material", .Name = "", .Data = std::move(bytes)});
  return res;
}

}  // namespace vorn::asset::importers::material
