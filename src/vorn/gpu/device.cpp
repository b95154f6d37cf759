// The depth fallback of a pass description.
#include "vorn/gpu/device.hpp"

namespace vorn::gpu {

// Gives up the depth target only if both targets are whole, live 2D textures of fitting formats
// whose sizes differ, such as 256x256 colour with 128x128 depth. Other combinations stay
// untouched, and true means the description was changed.
bool PassDesc::OmitMismatchedDepth(const TextureDescriber& d) {
  if (Target.IsZero() || DepthTarget.IsZero()) return false;
  if (TargetSubresource != TextureSubresource{} || DepthSubresource != TextureSubresource{}) return false;
  const std::optional<TextureDesc> color = d.TextureInfo(Target);
  if (!color || color->Dimension != Texture2D || color->Format == FormatDepth) return false;
  const std::optional<TextureDesc> depth = d.TextureInfo(DepthTarget);
  if (!depth || depth->Dimension != Texture2D || depth->Format != FormatDepth) return false;
  if (color->Width == depth->Width && color->Height == depth->Height) return false;
  DepthTarget = Texture{};
  return true;
}

}  // namespace vorn::gpu
