// The graveyard: ids whose sources vanished, with their former path, kind and time, so
// that a reference to them can still be explained. Kept in the cache folder.
#include <ctime>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/project/project.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
using errs::F;
namespace pd = pipedetail;

namespace graveyard_detail {
// Upper limit of the list; bury drops the oldest graves beyond it.
constexpr size_t kMaxGraves = 2000;
}  // namespace graveyard_detail

// Must run before the id is deleted from the index, because the kind is taken from its entry
// there. An earlier grave of the same id is replaced, so the list stays ordered by burial with the
// newest last.
void Pipeline::bury(const AssetID& id, const std::string& path) {
  std::string kind;
  if (auto e = index_->Lookup(id)) kind = e->Kind;
  std::erase_if(graves_, [&](const pipeline::Grave& g) { return g.ID == id; });
  graves_.push_back(pipeline::Grave{.ID = id, .Path = path, .Kind = kind, .When = int64_t(::time(nullptr))});
  // The surplus is cut from the front, where the oldest are: with 2001 graves the first one goes.
  if (graves_.size() > graveyard_detail::kMaxGraves)
    graves_.erase(graves_.begin(), graves_.begin() + std::ptrdiff_t(graves_.size() - graveyard_detail::kMaxGraves));
  gravesDirty_ = true;
}

// A grave whose id has a record again is hidden but stays in the list, so it shows once more if
// the source vanishes later.
std::vector<pipeline::Grave> Pipeline::Graveyard() const {
  std::shared_lock l(mu_);
  std::vector<pipeline::Grave> out;
  for (const auto& g : graves_)
    if (!byID_.contains(g.ID)) out.push_back(g);
  return out;
}

// Searched from the end, so that the newest grave wins should a loaded file hold the same id
// twice.
std::optional<pipeline::Grave> Pipeline::Grave(const AssetID& id) const {
  std::shared_lock l(mu_);
  if (byID_.contains(id)) return std::nullopt;
  for (auto it = graves_.rbegin(); it != graves_.rend(); ++it)
    if (it->ID == id) return *it;
  return std::nullopt;
}

// A file that is missing, does not parse or has another head simply leaves the graveyard empty.
// Inside a good file a bad block is skipped alone, and the others are kept.
void Pipeline::loadGraves() {
  auto bytes = pd::ReadWhole(pd::JoinPath(cacheDir_, "graveyard.vntext"));
  if (!bytes) return;
  auto doc = vt::Parse(*bytes, "graveyard.vntext");
  if (!doc || doc->Head != "graveyard") return;
  for (const auto& n : doc->Blocks) {
    if (n.Head != "grave") continue;
    auto id = core::ids::ParseAssetID(n.Label);
    if (!id) continue;
    pipeline::Grave g{.ID = *id, .Path = "", .Kind = "", .When = pipeline::Grave::ZeroTime};
    if (const vt::Value* v = n.Attr("path")) g.Path = std::string(v->Str());
    if (const vt::Value* v = n.Attr("kind")) g.Kind = std::string(v->Str());
    // A block without a time keeps ZeroTime, a float is converted to an integer, and a value of
    // another kind counts as 0.
    if (const vt::Value* v = n.Attr("time")) {
      if (v->Kind() == vt::KindInt)
        g.When = v->Int();
      else if (v->Kind() == vt::KindFloat)
        g.When = v->AsInt();
      else
        g.When = 0;
    }
    graves_.push_back(std::move(g));
  }
}

// A process that only shares the index writes nothing. The dirty flag is cleared after the write
// has succeeded, so a failed write is tried again at the next save.
errs::Status Pipeline::saveGraves() {
  if (shared_ || !gravesDirty_) return {};
  vt::Node doc;
  doc.Head = "graveyard";
  doc.Attrs.push_back(vt::Field{"version", vt::Int(1), {}});
  for (const auto& g : graves_) {
    vt::Node n;
    n.Head = "grave";
    n.Label = g.ID.String();
    n.Attrs.push_back(vt::Field{"path", vt::String(g.Path), {}});
    n.Attrs.push_back(vt::Field{"kind", vt::String(g.Kind), {}});
    n.Attrs.push_back(vt::Field{"time", vt::Int(g.When), {}});
    doc.Blocks.push_back(std::move(n));
  }
  if (auto ok = project::WriteAtomic(pd::JoinPath(cacheDir_, "graveyard.vntext"), vt::Write(doc)); !ok) return ok;
  gravesDirty_ = false;
  return {};
}

// The graveyard only explains lost references, so a failed write is logged and does not fail the
// import that caused it.
void Pipeline::saveGravesLogged() {
  if (auto ok = saveGraves(); !ok) log_.Warn("cannot write the asset graveyard", F("err", ok.error()));
}

}  // namespace vorn::asset::pipeline
