#include "vorn/asset/importers/datafile/datafile.hpp"

#include "vorn/asset/importers/scenefile/scenefile.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::asset::importers::datafile {

namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;
using errs::F;

std::shared_ptr<Importer> NewData() { return std::make_shared<Importer>("data", "data", ".vndata", "data"); }
std::shared_ptr<Importer> NewTable() { return std::make_shared<Importer>("table", "table", ".vntable", "table"); }

// The document's references without its own id, in id order, and its canonical text as
// one artifact of that kind.
std::shared_ptr<pipeline::Result> StoredDocument(const vntext::Node& doc, const core::ids::AssetID& self,
                                                 const ArtifactKind& kind) {
  auto refs = scenefile::CollectAssetRefs(doc);
  refs.erase(self);
  const std::string text = vntext::Write(doc);
  auto res = std::make_shared<pipeline::Result>();
  res->Kind = kind;
  res->Deps.assign(refs.begin(), refs.end());
  res->Artifacts.push_back(pipeline::Produced{.Kind = kind, .Name = "", .Data = pipeline::Bytes(text.begin(), text.end())});
  return res;
}

errs::Result<std::shared_ptr<pipeline::Result>> Importer::Import(const pipeline::ImportContext& ctx) {
  const std::string_view src(reinterpret_cast<const char*>(ctx.Source.data()), ctx.Source.size());
  auto doc = vntext::Parse(src, ctx.Path);
  if (!doc) return std::unexpected(errs::Wrap("asset.import_failed", "cannot parse the document", doc.error()));
  if (doc->Head != head_)
    return std::unexpected(errs::New("asset.import_failed", "unexpected document root", F("path", ctx.Path),
                                     F("head", doc->Head), F("want", head_)));
  const vntext::Field* type = nullptr;
  for (const auto& a : doc->Attrs)
    if (a.Name == "type") {
      type = &a;
      break;
    }
  // A quoted string (or a reference, whose text sits in the same place) names the type;
  // an identifier or a number does not.
  if (!type || type->Value.Str().empty())
    return std::unexpected(errs::New("asset.import_failed", "the document needs a type attribute", F("path", ctx.Path)));
  return StoredDocument(*doc, ctx.ID, kind_);
}

}  // namespace vorn::asset::importers::datafile
