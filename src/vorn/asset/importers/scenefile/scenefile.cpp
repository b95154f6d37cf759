#include "vorn/asset/importers/scenefile/scenefile.hpp"

#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::asset::importers::scenefile {

namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;
using errs::F;

std::shared_ptr<Importer> NewScene() { return std::make_shared<Importer>("scene", "scene", ".vnscene", std::vector<std::string>{"scene"}); }
std::shared_ptr<Importer> NewPrefab() {
  return std::make_shared<Importer>("prefab", "prefab", ".vnprefab", std::vector<std::string>{"prefab", "scene"});
}

std::set<core::ids::AssetID> CollectAssetRefs(const vntext::Node& root) {
  std::set<core::ids::AssetID> out;
  // Values and objects are walked with explicit stacks: documents nest without bound.
  std::vector<const vntext::Value*> values;
  auto drain = [&] {
    while (!values.empty()) {
      const vntext::Value* v = values.back();
      values.pop_back();
      switch (v->Kind()) {
        case vntext::KindAssetRef:
          if (auto id = core::ids::ParseAssetID(v->Str()); id && !id->IsZero()) out.insert(*id);
          break;
        case vntext::KindList:
          for (auto it = v->List().rbegin(); it != v->List().rend(); ++it) values.push_back(&*it);
          break;
        case vntext::KindStruct:
          for (auto it = v->Obj().rbegin(); it != v->Obj().rend(); ++it) values.push_back(&it->Value);
          break;
        default: break;
      }
    }
  };
  std::vector<const vntext::Node*> nodes{&root};
  while (!nodes.empty()) {
    const vntext::Node* n = nodes.back();
    nodes.pop_back();
    for (const auto& a : n->Attrs) {
      values.push_back(&a.Value);
      drain();
    }
    for (const auto& f : n->Fields) {
      values.push_back(&f.Value);
      drain();
    }
    for (auto it = n->Blocks.rbegin(); it != n->Blocks.rend(); ++it) nodes.push_back(&*it);
  }
  return out;
}

errs::Result<std::shared_ptr<pipeline::Result>> Importer::Import(const pipeline::ImportContext& ctx) {
  std::string_view src(reinterpret_cast<const char*>(ctx.Source.data()), ctx.Source.size());
  auto doc = vntext::Parse(src, ctx.Path);
  if (!doc) return std::unexpected(errs::Wrap("asset.import_failed", "cannot parse the document", doc.error()));
  bool accepted = false;
  std::string want;
  for (const auto& h : heads) {
    accepted = accepted || doc->Head == h;
    want += (want.empty() ? "" : " or ") + h;
  }
  if (!accepted)
    return std::unexpected(errs::New("asset.import_failed", "unexpected document root", F("path", ctx.Path),
                                     F("head", doc->Head), F("want", want)));
  auto refs = CollectAssetRefs(*doc);  // a set of ids orders them as their hex text does
  std::string text = vntext::Write(*doc);
  auto res = std::make_shared<pipeline::Result>();
  res->Kind = kind;
  res->Deps.assign(refs.begin(), refs.end());
  res->Artifacts.push_back(pipeline::Produced{.Kind = kind, .Name = "", .Data = pipeline::Bytes(text.begin(), text.end())});
  return res;
}

}  // namespace vorn::asset::importers::scenefile
