// The index document: reading and writing "index.vntext".
#include <string>

#include "vorn/asset/index.hpp"
#include "vorn/asset/internal.hpp"
#include "vorn/format/vntext/vntext.hpp"

namespace vorn::asset {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace vt = vorn::format::vntext;
using errs::F;

// Builds a node tree and lets the text-format writer print it. ReadIndex must be changed together
// with it, as both spell out the same field names.
std::string WriteIndex(const Index& x) {
  vt::Node root;
  root.Head = "index";
  root.Attrs.push_back(vt::Field{"version", vt::Int(x.Version), {}});
  x.Each([&](Entry& e) {
    vt::Node& a = root.Blocks.emplace_back();
    a.Head = "asset";
    a.Label = e.ID.String();
    a.Attrs.push_back(vt::Field{"kind", vt::String(e.Kind), {}});
    a.Fields.push_back(vt::Field{"name", vt::String(e.Name), {}});
    a.Fields.push_back(vt::Field{"source", vt::String(e.Source), {}});
    // Missing, error and deps are written only when they differ from a new Entry's defaults, which
    // is what the reader leaves in place when a field is absent.
    if (e.Missing) a.Fields.push_back(vt::Field{"missing", vt::Bool(true), {}});
    if (!e.Error.empty()) a.Fields.push_back(vt::Field{"error", vt::String(e.Error), {}});
    if (!e.Deps.empty()) {
      vt::ValueList deps;
      deps.reserve(e.Deps.size());
      for (const auto& d : e.Deps) deps.push_back(vt::AssetRef(d));
      a.Fields.push_back(vt::Field{"deps", vt::List(std::move(deps)), {}});
    }
    for (const auto& art : e.Artifacts) {
      vt::Node& n = a.Blocks.emplace_back();
      n.Head = "artifact";
      // The artifact's kind is the block's label, while the asset's kind is an attribute; the
      // reader takes each from the same place.
      n.Label = art.Kind;
      if (!art.Name.empty()) n.Fields.push_back(vt::Field{"name", vt::String(art.Name), {}});
      n.Fields.push_back(vt::Field{"path", vt::String(art.Path), {}});
      n.Fields.push_back(vt::Field{"hash", vt::String(art.Hash), {}});
      n.Fields.push_back(vt::Field{"size", vt::Int(art.Size), {}});
    }
  });
  return vt::Write(root);
}

errs::Result<Index> ReadIndex(std::string_view bytes, std::string_view path) {
  auto parsed = vt::Parse(bytes, path);
  if (!parsed) return std::unexpected(parsed.error());
  const vt::Node& root = *parsed;
  if (root.Head != "index") return std::unexpected(errs::New("asset.bad_index", "not an asset index", F("head", root.Head)));
  Index x;
  // Without the attribute, Version keeps the default of 1 from Index and passes the check below.
  if (const vt::Value* v = root.Attr("version")) x.Version = v->AsInt();
  // Checked before any asset is read, so a document of version 2 fails for its version and not for
  // some field unknown here.
  if (x.Version > 1)
    return std::unexpected(errs::New("asset.bad_index", "index was written by a newer engine", F("version", x.Version),
                                     F("supported", 1)));
  for (const vt::Node& a : root.Blocks) {
    // Blocks with another head are skipped without an error, and are gone once the index is
    // written again.
    if (a.Head != "asset") continue;
    auto id = ids::ParseAssetID(a.Label);
    // One bad identifier ends the whole read, and the entries gathered so far are dropped with x.
    if (!id) return std::unexpected(id.error());
    Entry e;
    e.ID = *id;
    e.Kind = std::string(detail::textOf(a.Attr("kind")));
    e.Name = std::string(detail::textOf(a.Field("name")));
    e.Source = std::string(detail::textOf(a.Field("source")));
    e.Error = std::string(detail::textOf(a.Field("error")));
    // The kind is tested before the value is taken, so a field of another type counts as not
    // missing.
    if (const vt::Value* m = a.Field("missing")) e.Missing = m->Kind() == vt::KindBool && m->Bool();
    if (const vt::Value* deps = a.Field("deps")) {
      for (const vt::Value& d : deps->List()) {
        auto dep = ids::ParseAssetID(detail::textOf(&d));
        // A bad dependency is treated as strictly as a bad asset label.
        if (!dep) return std::unexpected(dep.error());
        e.Deps.push_back(*dep);
      }
    }
    a.EachBlock("artifact", [&](const vt::Node& n) {
      Artifact art;
      art.Kind = n.Label;
      art.Name = std::string(detail::textOf(n.Field("name")));
      art.Path = std::string(detail::textOf(n.Field("path")));
      art.Hash = std::string(detail::textOf(n.Field("hash")));
      if (const vt::Value* s = n.Field("size")) art.Size = s->AsInt();
      e.Artifacts.push_back(std::move(art));
    });
    // Put appends new identifiers, so document order becomes index order. If a label occurs twice,
    // the later block replaces the record but keeps the first one's place.
    x.Put(e);
  }
  return x;
}

}  // namespace vorn::asset
