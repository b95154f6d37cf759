// The engine's built-in material shaders compiled from their embedded sources, for tests
// that draw or script with the real Lit, Flash or Dissolve parameters.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "vorn/render/material/material.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::render2d::r2dtest {

// Looks up a built-in material by name: "x" is read from shaders/materials/x.vnshader. A name with
// no embedded source fails the test and gives null, while parse diagnostics are reported as
// failures but do not stop the material from being made.
inline render::material::MaterialRef StockMaterial(std::string_view name, core::ids::AssetID id = {},
                                                   render::shader::Blend blend = render::shader::Blend::Premultiplied) {
  // Built on the first call and reused by later ones. Only the include resolver reads through it;
  // the material's own text comes from FindText.
  static std::unique_ptr<vfs::VFS> fs = [] {
    auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = render::res::NewSource()}});
    return std::move(*v);
  }();
  const std::string rel = "shaders/materials/" + std::string(name) + ".vnshader";
  auto text = render::res::FindText(rel);
  EXPECT_TRUE(text) << rel;
  if (!text) return nullptr;
  const std::string path = "engine://" + rel;
  auto p = render::shaderx::ParseWithIncludes(*text, path,
                                              render::shaderx::RootResolver(*fs, "engine://shaders/include", "res://none"));
  for (const auto& d : p.diags) ADD_FAILURE() << d.Error();
  auto m = render::material::Material::New(std::string(name), render::material::FromSource(p.unit, id, path), 0, blend);
  // FromSource was given the same id, so the material and its source description agree.
  if (m) m->ID = id;
  return m;
}

}  // namespace vorn::modules::render2d::r2dtest
