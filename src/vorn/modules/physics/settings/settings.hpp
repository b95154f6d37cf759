// The project's "physics" block: the world's tuning, the names of the 32 collision
// layers and the collide rules between them, read and written by hand, checked, and
// turned into the world configuration and the layer collision matrix of a playing scene.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/modules/physics/world/types.hpp"

namespace vorn::format::vntext {
struct Node;
}

namespace vorn::modules::physics::settings {

namespace errs = vorn::core::errs;
using core::mathx::Vec2;

// A layer restricted to collide with the listed layers only (among named layers).
struct Rule {
  std::string Layer;
  std::vector<std::string> With;
  friend bool operator==(const Rule&, const Rule&) = default;
};

struct Project {
  Vec2 Gravity;
  bool HasGravity;
  int64_t Substeps;
  int64_t VelocityIterations;
  int64_t RelaxIterations;
  float ContactHertz;
  float ContactDampingRatio;
  float ContactPushVelocity;
  float RestitutionThreshold;
  float LinearSlop;
  float SleepLinear;
  float SleepAngular;
  float SleepTime;
  std::vector<std::string> LayerNames;  // by index; empty means "Default" alone
  std::vector<Rule> Collide;

  errs::Status Validate() const;
  world::Config Config() const;
  std::array<std::string, 32> Layers() const;
  // Index and true; (0, false) for the empty name or a name no layer has.
  std::pair<int64_t, bool> LayerIndex(std::string_view name) const;
  std::array<uint32_t, 32> Matrix() const;
  void SetMatrix(const std::array<uint32_t, 32>& m);

  // The set of named layers (bit i: entry i of Layers is not empty).
  uint32_t named() const;

  friend bool operator==(const Project&, const Project&) = default;
};

// The all-zero record: no gravity, every tuning value and count 0, no names, no rules.
Project Default();
// Fills p (made by Default) from the block's body fields and child blocks; the first
// problem stops the reading and leaves p partly filled.
errs::Status Decode(const format::vntext::Node& block, Project* p);
// Appends the settings that differ from the defaults, and the collide rules.
void Encode(const Project& p, format::vntext::Node& block);
// For the key "layers", the 32 layer names; nothing for any other key.
std::vector<std::string> Names(const Project& p, std::string_view key);
bool ValidLayerName(std::string_view name);

}  // namespace vorn::modules::physics::settings
