/*
 * Turns the text of a preset into a stored document once it has found something in it to apply.
 * Import parses the source, requires a prefab root, takes its first node block and asks
 * holdsComponent about it; the parsed document then goes to the datafile importer's
 * StoredDocument. A failure at any step returns an import error and stores nothing.
 */
#include "vorn/asset/importers/preset/preset.hpp"

#include "vorn/asset/importers/datafile/datafile.hpp"
#include "vorn/format/vntext/parser.hpp"

namespace vorn::asset::importers::preset {

namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;
using errs::F;

std::shared_ptr<Importer> New() { return std::make_shared<Importer>(); }

namespace preset_detail {

// A component worth applying: anything but a script component, or a script component
// that names at least one script.
bool holdsComponent(const vntext::Node& node) {
  for (const auto& c : node.Blocks) {
    if (c.Head != "component") continue;
    // An engine.Script component without a script block does not end the search; a later component
    // can still qualify.
    if (c.Label != "engine.Script") return true;
    for (const auto& s : c.Blocks)
      if (s.Head == "script") return true;
  }
  return false;
}

}  // namespace preset_detail

errs::Result<std::shared_ptr<pipeline::Result>> Importer::Import(const pipeline::ImportContext& ctx) {
  const std::string_view src(reinterpret_cast<const char*>(ctx.Source.data()), ctx.Source.size());
  auto doc = vntext::Parse(src, ctx.Path);
  if (!doc) return std::unexpected(errs::Wrap("asset.import_failed", "cannot parse the preset", doc.error()));
  if (doc->Head != "prefab")
    return std::unexpected(
        errs::New("asset.import_failed", "unexpected preset root", F("path", ctx.Path), F("head", doc->Head)));
  const vntext::Node* node = nullptr;
  // Later nodes are not looked at, so a component found there does not count.
  for (const auto& b : doc->Blocks)
    if (b.Head == "node") {
      node = &b;
      break;
    }
  if (!node || !preset_detail::holdsComponent(*node))
    return std::unexpected(errs::New("asset.import_failed", "the preset holds no component", F("path", ctx.Path)));
  return datafile::StoredDocument(*doc, ctx.ID, "preset");
}

}  // namespace vorn::asset::importers::preset
