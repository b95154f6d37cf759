// The save-game section "gameplay.respawn": the respawn points of the Respawn
// components marked persistent, with the checkpoint priority that set them.
#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/save/typed.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::gameplay {

namespace errs = vorn::core::errs;

namespace {

// Writes one "respawn" block per node and reads it back by the same keys, so Load and Save must
// change together.
class respawnSection final : public contracts::persistence::Section {
 public:
  errs::Status Load(engine::World& world, save::Reader* r) override {
    Service* svc = Of(&world);
    if (!svc || !r || !*r) return {};
    for (const save::Reader& b : r->Blocks("respawn")) {
      auto n = b.Ref("node");
      // A node that no longer resolves, or has lost its Respawn, is skipped; the other blocks
      // still load.
      if (!n) continue;
      Respawn* x = scene::Get<Respawn>(*svc->scene, *n);
      if (!x) continue;
      x->st.point = b.Vec2("point", x->st.point);
      // Keeps Service::respawnOne from replacing the loaded point with the node's current
      // position.
      x->st.hasPoint = true;
      // Keeps the low 32 bits, so an oversized number wraps: 4294967295 becomes -1.
      x->st.priority = int32_t(uint32_t(uint64_t(b.Int("priority", 0))));
      const format::vntext::Value* ranked = b.Value("ranked");
      // A missing or non-boolean value counts as unranked, which lets a checkpoint of any priority
      // replace the point.
      x->st.hasPri = ranked && ranked->Kind() == format::vntext::KindBool && ranked->Bool();
    }
    return {};
  }
  errs::Status Migrate(format::vntext::Node&, int64_t, int64_t) override { return {}; }
  errs::Status Save(engine::World& world, save::Writer& w) override {
    Service* svc = Of(&world);
    if (!svc) return {};
    auto* st = scene::storeOf<Respawn>(*svc->scene);
    if (!st) return {};
    st->Each([&](NodeHandle n, Respawn* x) {
      if (!x->Persist || !x->st.hasPoint) return;
      auto ref = w.RefValue(n);
      // Checked before the block is opened, so a node without a reference leaves no partial block
      // behind.
      if (!ref) return;
      save::Writer b = w.Block("respawn", "");
      b.Set("node", std::move(*ref));
      b.Vec2("point", x->st.point);
      b.Int("priority", x->st.priority);
      b.Bool("ranked", x->st.hasPri);
    });
    return {};
  }
  int64_t Version() const override { return 1; }
};

}  // namespace

std::shared_ptr<contracts::persistence::Section> newRespawnSection() { return std::make_shared<respawnSection>(); }

}  // namespace vorn::modules::gameplay
