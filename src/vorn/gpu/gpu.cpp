/*
 * Maps format and stage enums to the numbers and names that layout and texture code needs:
 * component counts and byte sizes for vertex attributes, bytes per pixel for textures. Unlisted
 * values fall through to a default instead of failing.
 */
#include "vorn/gpu/gpu.hpp"

namespace vorn::gpu {

int64_t Size(IndexFormat f) { return f == IndexUint32 ? 4 : 2; }

const char* String(ShaderStage s) { return s == StageFragment ? "fragment" : "vertex"; }

int64_t Components(VertexFormat f) {
  switch (f) {
    case VertexFloat32x2: return 2;
    case VertexFloat32x3: return 3;
    case VertexFloat32x4:
    case VertexUNorm8x4:
    case VertexUint32x4: return 4;
    default: return 1;
  }
}

int64_t Size(VertexFormat f) {
  switch (f) {
    case VertexFloat32x2: return 8;
    case VertexFloat32x3: return 12;
    case VertexFloat32x4:
    case VertexUint32x4: return 16;
    default: return 4;
  }
}

int64_t StorageBytesPerPixel(TextureFormat f) {
  switch (f) {
    case FormatRGBA8:
    case FormatSRGBA8:
    case FormatDepth: return 4;
    case FormatR8: return 1;
    case FormatRGBA16F: return 8;
    default: return 0;
  }
}

// Differs from StorageBytesPerPixel for FormatRGBA16F alone: 16 bytes per pixel come in and 8 are
// stored.
int64_t UploadBytesPerPixel(TextureFormat f) {
  switch (f) {
    case FormatRGBA8:
    case FormatSRGBA8:
    case FormatDepth: return 4;
    case FormatR8: return 1;
    case FormatRGBA16F: return 16;
    default: return 0;
  }
}

}  // namespace vorn::gpu
