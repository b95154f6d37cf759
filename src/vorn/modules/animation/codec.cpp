// The loader's animation codecs: built-in clip and controller texts become artifacts the
// same way the importers make them, so every consumer receives the artifact form.
#include "vorn/anim/clip.hpp"
#include "vorn/anim/graph.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/modules/animation/animation.hpp"

namespace vorn::modules::animation {

namespace errs = vorn::core::errs;

namespace {

class animCodec final : public asset::loader::AnimCodec {
 public:
  errs::Result<vfs::Bytes> Clip(const format::vntext::Node& doc) override {
    auto c = anim::Decode(&doc);
    if (!c) return std::unexpected(c.error());
    return anim::Marshal(*c);
  }
  errs::Result<Graph> Controller(const format::vntext::Node& doc) override {
    auto d = anim::DecodeGraph(&doc);
    if (!d) return std::unexpected(d.error());
    std::vector<anim::GraphProblem> problems = d->Problems;
    d->G.Check(problems);
    d->G.Layout();
    return Graph{anim::MarshalGraph(d->G), problems.size()};
  }
};

}  // namespace

std::shared_ptr<asset::loader::AnimCodec> Codec() { return std::make_shared<animCodec>(); }

}  // namespace vorn::modules::animation
