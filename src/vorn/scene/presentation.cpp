// Presentation overrides: display-only local transforms of 2D nodes and the render
// matrices computed from them.
#include "vorn/scene/scene.hpp"

namespace vorn::scene {

namespace mathx = core::mathx;

// presOf gives a node's position in pres_ plus one, with 0 for no override: the first entry,
// pres_[0], is slot 1. Dead handles and 3D nodes are ignored.
void Scene::SetPresentationLocal(NodeHandle h, Transform2D t) {
  if (!nodeMut(h) || spaceAt(h.Index) != scene::Space::TwoD) return;
  if (const int32_t p = presOf(h.Index); p == 0) {
    pres_.push_back({h, t});
    setPres(h.Index, int32_t(pres_.size()));
  } else {
    pres_[size_t(p - 1)].local = t;
  }
  presDirty_ = true;
}

PresentationLocalResult Scene::PresentationLocal(NodeHandle h) const {
  const int32_t p = nodes_.Valid(h) ? presOf(h.Index) : 0;
  if (p == 0) return {false, Transform2D{}};
  return {true, pres_[size_t(p - 1)].local};
}

void Scene::DropPresentationLocal(NodeHandle h) {
  if (!nodes_.Valid(h) || presOf(h.Index) == 0) return;
  const size_t p = size_t(presOf(h.Index));
  const size_t last = pres_.size();
  // The last entry fills the gap so that pres_ stays dense. With three entries, dropping slot 1
  // moves the third into pres_[0], and its owner's slot changes from 3 to 1.
  if (p < last) {
    pres_[p - 1] = pres_[last - 1];
    // The moved entry's owner may be gone by now, so its slot is rewritten only if the handle is
    // still valid and still names the old position.
    if (const NodeHandle o = pres_[p - 1].owner; nodes_.Valid(o) && presOf(o.Index) == int32_t(last))
      setPres(o.Index, int32_t(p));
  }
  pres_.pop_back();
  setPres(h.Index, 0);
  presDirty_ = true;
}

void Scene::ClearPresentation() {
  if (pres_.empty()) return;
  for (size_t i = 0; i < pres_.size(); i++)
    if (const NodeHandle o = pres_[i].owner; nodes_.Valid(o) && presOf(o.Index) == int32_t(i + 1)) setPres(o.Index, 0);
  pres_.clear();
  presDirty_ = true;
}

// Reads the parent's slot and matrix, so the parent has to be handled before its children in a
// pass. Slot 0 means that neither the node nor its parent needs a render matrix, and RenderWorld
// then answers with the plain world matrix.
void Scene::renderOf(NodeHandle h, uint32_t parent, bool parentIs3D) {
  if (rslot_.size() < xf_.size()) rslot_.resize(xf_.size());
  int32_t& rs = rslot_[h.Index];
  if (flags_[h.Index] & flag3D) {
    rs = 0;
    return;
  }
  const int32_t prs = rslot_[parent];
  const int32_t pres = presOf(h.Index);
  if (pres == 0 && prs == 0) {
    rs = 0;
    return;
  }
  const mathx::Mat3 l = (pres >= 1 ? pres_[size_t(pres - 1)].local : xf_[h.Index].local).Matrix();
  mathx::Mat3 m = l;
  // Under a 3D parent the local matrix is used alone. Otherwise an override further up reaches
  // this node through the parent's render matrix.
  if (!parentIs3D) {
    const bool parentRendered = prs > 0 && size_t(prs) <= render_.size();
    m = (parentRendered ? render_[size_t(prs - 1)] : xf_[parent].world.Mat()).Mul(l);
  }
  render_.push_back(m);
  rs = int32_t(render_.size());
}

mathx::Mat3 Scene::RenderWorld(NodeHandle h) {
  if (!nodes_.Valid(h)) return mathx::Mat3Identity();
  if ((flags_[h.Index] & flagWorldDirty) || presDirty_) UpdateTransforms();
  const int32_t r = h.Index < rslot_.size() ? rslot_[h.Index] : 0;
  // A node the last pass skipped may hold a slot number of an earlier pass.
  if (r > 0 && size_t(r) <= render_.size()) return render_[size_t(r - 1)];
  return xf_[h.Index].world.Mat();
}

}  // namespace vorn::scene
