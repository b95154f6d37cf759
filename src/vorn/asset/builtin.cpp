#include "vorn/asset/builtin.hpp"

#include <string_view>

namespace vorn::asset {

namespace {

std::vector<Builtin> makeBuiltins() {
  std::vector<Builtin> t;
  auto add = [&](uint64_t low, std::string name, std::string_view kind) {
    t.push_back(Builtin{core::ids::AssetID{BuiltinHigh, low}, std::move(name), ArtifactKind(kind)});
  };
  add(0x1, "engine/meshes/cube", "mesh");
  add(0x2, "engine/meshes/plane", "mesh");
  add(0x3, "engine/meshes/sphere", "mesh");
  add(0x4, "engine/meshes/cylinder", "mesh");
  add(0xd00, "engine/textures/particle-puff", "texture");
  add(0xd01, "engine/textures/particle-streak", "texture");
  add(0x10, "engine/textures/white", "texture");

  const std::string_view sounds[] = {"beep", "click", "hum", "melody"};
  for (uint64_t i = 0; i < std::size(sounds); ++i) add(0xa01 + i, "engine/audio/" + std::string(sounds[i]), "audio");

  for (uint64_t i = 0; i < 8; ++i) add(0xb00 + i, "engine/sprites/runner_" + std::to_string(i), "texture");
  add(0xb10, "engine/anim/run", "anim");
  add(0xb11, "engine/anim/bob", "anim");
  add(0xb12, "engine/anim/jump", "anim");
  add(0xb13, "engine/anim/hit", "anim");
  add(0xb20, "engine/anim/platformer", "animctrl");

  const std::string_view materials[] = {"unlit",   "additive", "flash",      "dissolve", "outline",
                                        "pixelsnap", "lit",    "litmesh2d", "posttint"};
  for (uint64_t i = 0; i < std::size(materials); ++i) {
    add(0xc00 + i, "engine/materials/" + std::string(materials[i]), "material");
    add(0xc80 + i, "engine/shaders/" + std::string(materials[i]), "shader");
  }
  add(0xc40, "engine/textures/material-noise", "texture");
  return t;
}

}  // namespace

const std::vector<Builtin>& Builtins() {
  static const std::vector<Builtin> table = makeBuiltins();
  return table;
}

}  // namespace vorn::asset
