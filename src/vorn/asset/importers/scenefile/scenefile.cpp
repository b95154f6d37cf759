#include "vorn/asset/importers/scenefile/scenefile.hpp"

#include "vorn/format/vntext/each.hpp"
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

namespace {

void collectRefs(std::set<core::ids::AssetID>& out, const vntext::Node& root) {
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
}

// Writes the canonical text of a document as it is read, one child of the top-level object
// at a time, so importing a large scene holds its source, its output and one child's tree
// instead of the whole tree and a second copy of the text. A top-level object with body
// fields of its own cannot be streamed (its fields are written before its children but
// may be read after them): the caller then imports the document whole.
class streamSink final : public vntext::ObjectSink {
 public:
  streamSink(const std::vector<std::string>& heads, pipeline::Bytes& out) : heads_(heads), out_(out), em_(scratch_) {}

  errs::Status Head(const vntext::Node& root) override {
    head_ = root.Head;
    for (const auto& h : heads_) accepted_ = accepted_ || root.Head == h;
    // A wrong root is reported after the reading, so a broken text is reported first.
    if (!accepted_) return {};
    collectRefs(refs_, root);
    em_.Begin(root.Head, root.Label);
    for (const auto& a : root.Attrs) em_.Attr(a.Name, a.Value);
    flush();
    return {};
  }
  errs::Status Child(vntext::Node& child) override {
    if (!accepted_) return {};
    collectRefs(refs_, child);
    em_.Block(child);
    flush();
    return {};
  }
  void finish() {
    em_.End();
    flush();
  }

  bool accepted() const { return accepted_; }
  const std::string& head() const { return head_; }
  std::set<core::ids::AssetID>& refs() { return refs_; }

 private:
  void flush() {
    const std::string_view w = em_.Written();
    out_.insert(out_.end(), w.begin(), w.end());
    em_.Drop();
  }

  const std::vector<std::string>& heads_;
  pipeline::Bytes& out_;
  std::string scratch_;
  vntext::Emitter em_;
  std::string head_;
  bool accepted_ = false;
  std::set<core::ids::AssetID> refs_;
};

}  // namespace

std::set<core::ids::AssetID> CollectAssetRefs(const vntext::Node& root) {
  std::set<core::ids::AssetID> out;
  collectRefs(out, root);
  return out;
}

errs::Result<std::shared_ptr<pipeline::Result>> Importer::Import(const pipeline::ImportContext& ctx) {
  std::string_view src(reinterpret_cast<const char*>(ctx.Source.data()), ctx.Source.size());
  std::string want;
  for (const auto& h : heads) want += (want.empty() ? "" : " or ") + h;
  auto res = std::make_shared<pipeline::Result>();
  res->Kind = kind;
  pipeline::Bytes text;
  // The canonical text is about as long as a source written by this system.
  text.reserve(src.size() + src.size() / 16 + 64);
  std::set<core::ids::AssetID> refs;  // a set of ids orders them as their hex text does
  bool streamed = false;
  {
    streamSink sink(heads, text);
    auto root = vntext::ParseEach(src, ctx.Path, sink);
    if (!root) return std::unexpected(errs::Wrap("asset.import_failed", "cannot parse the document", root.error()));
    if (!sink.accepted())
      return std::unexpected(errs::New("asset.import_failed", "unexpected document root", F("path", ctx.Path),
                                       F("head", sink.head()), F("want", want)));
    if (root->Fields.empty()) {
      sink.finish();
      refs = std::move(sink.refs());
      streamed = true;
    }
  }
  if (!streamed) {
    auto doc = vntext::Parse(src, ctx.Path);
    if (!doc) return std::unexpected(errs::Wrap("asset.import_failed", "cannot parse the document", doc.error()));
    collectRefs(refs, *doc);
    const std::string whole = vntext::Write(*doc);
    text.assign(whole.begin(), whole.end());  // replaces what the stream wrote
  }
  res->Deps.assign(refs.begin(), refs.end());
  res->Artifacts.push_back(pipeline::Produced{.Kind = kind, .Name = "", .Data = std::move(text)});
  return res;
}

}  // namespace vorn::asset::importers::scenefile
