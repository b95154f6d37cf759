// The component types the particle editor's tests build scenes with: the core, the 2D
// renderer and the particles module.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::particles::editor {

// Null (with a test failure) when the modules do not build.
inline std::shared_ptr<scene::Types> particleEditorTypes() {
  auto t = engine::base::NewTypes();
  EXPECT_TRUE(t);
  if (!t) return nullptr;
  engine::module::Registry r(*t, std::make_shared<script::bind::Registry>());
  EXPECT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
  EXPECT_TRUE(r.Add(render2d::New()));
  EXPECT_TRUE(r.Add(particles::New()));
  auto built = r.Build();
  EXPECT_TRUE(built) << built.error().Text();
  return built ? *t : nullptr;
}

}  // namespace vorn::modules::particles::editor
