#include "vorn/asset/builtin.hpp"

#include <cmath>
#include <string_view>

namespace vorn::asset {

namespace {

Builtin builtinRow(uint64_t low, std::string name, std::string_view kind) {
  return Builtin{core::ids::AssetID{BuiltinHigh, low}, std::move(name), ArtifactKind(kind)};
}

std::vector<Builtin> makeBuiltins() {
  std::vector<Builtin> t;
  auto add = [&](uint64_t low, std::string name, std::string_view kind) {
    t.push_back(builtinRow(low, std::move(name), kind));
  };
  add(0x1, "engine/meshes/cube", "mesh");
  add(0x2, "engine/meshes/plane", "mesh");
  add(0x3, "engine/meshes/sphere", "mesh");
  add(0x4, "engine/meshes/cylinder", "mesh");
  add(0xd00, "engine/textures/particle-puff", "texture");
  add(0xd01, "engine/textures/particle-streak", "texture");
  add(0x10, "engine/textures/white", "texture");
  for (auto* list : {&builtinAudioEntries, &builtinAnimEntries, &builtinMaterialEntries}) {
    auto rows = (*list)();
    t.insert(t.end(), rows.begin(), rows.end());
  }
  return t;
}

}  // namespace

std::vector<Builtin> builtinAudioEntries() {
  std::vector<Builtin> t;
  const std::string_view sounds[] = {"beep", "click", "hum", "melody"};
  for (uint64_t i = 0; i < std::size(sounds); ++i)
    t.push_back(builtinRow(0xa01 + i, "engine/audio/" + std::string(sounds[i]), "audio"));
  return t;
}

std::vector<Builtin> builtinAnimEntries() {
  std::vector<Builtin> t;
  for (uint64_t i = 0; i < 8; ++i) t.push_back(builtinRow(0xb00 + i, "engine/sprites/runner_" + std::to_string(i), "texture"));
  t.push_back(builtinRow(0xb10, "engine/anim/run", "anim"));
  t.push_back(builtinRow(0xb11, "engine/anim/bob", "anim"));
  t.push_back(builtinRow(0xb12, "engine/anim/jump", "anim"));
  t.push_back(builtinRow(0xb13, "engine/anim/hit", "anim"));
  t.push_back(builtinRow(0xb20, "engine/anim/platformer", "animctrl"));
  return t;
}

std::vector<Builtin> builtinMaterialEntries() {
  std::vector<Builtin> t;
  const std::string_view materials[] = {"unlit",     "additive", "flash",     "dissolve", "outline",
                                        "pixelsnap", "lit",      "litmesh2d", "posttint"};
  for (uint64_t i = 0; i < std::size(materials); ++i) {
    t.push_back(builtinRow(0xc00 + i, "engine/materials/" + std::string(materials[i]), "material"));
    t.push_back(builtinRow(0xc80 + i, "engine/shaders/" + std::string(materials[i]), "shader"));
  }
  t.push_back(builtinRow(0xc40, "engine/textures/material-noise", "texture"));
  return t;
}

const std::vector<Builtin>& Builtins() {
  static const std::vector<Builtin> table = makeBuiltins();
  return table;
}

std::optional<Builtin> LookupBuiltin(const core::ids::AssetID& id) {
  for (const auto& b : Builtins())
    if (b.ID == id) return b;
  return std::nullopt;
}

render::texture::Data particleMask(int mask) {
  render::texture::Data d = render::texture::New(24, 24, vorn::gpu::FormatRGBA8);
  d.Premultiplied = true;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      const double v = (y + 0.5) * 2.0 / 24.0 - 1.0;
      double u = (x + 0.5) * 2.0 / 24.0 - 1.0;
      u = mask == 0 ? u + 0.07 * std::cos(8.0 * v) : u * 5.5;
      const double dist = std::sqrt(u * u + v * v);
      const double h = std::min(1.5 * std::max(1.0 - dist, 0.0), 1.0);
      const auto value = uint8_t((3.0 - 2.0 * h) * (255.0 * h * h) + 0.5);
      const size_t at = size_t(y * 24 + x) * 4;
      for (size_t c = 0; c < 4; ++c) d.Pixels[at + c] = value;
    }
  }
  return d;
}

const render::texture::Data& particlePuffTexture() {
  static const render::texture::Data puff = particleMask(0);
  return puff;
}

const render::texture::Data& particleStreakTexture() {
  static const render::texture::Data streak = particleMask(1);
  return streak;
}

}  // namespace vorn::asset
