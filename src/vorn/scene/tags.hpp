// The Tags component: the dotted names ("Enemy.Flying") by which a node belongs to
// groups. The scene's tag index reads it; the core module registers it as "engine.Tags".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::schema {
template <class T>
class FieldList;
}  // namespace vorn::schema

namespace vorn::scene {

struct Tags {
  // The tags in the order they were added; the file key is "tags". (C++ does not let a
  // member share its class's name.)
  std::vector<std::string> List;
  static void vorn_fields(schema::FieldList<Tags>& f);
};

// One or more segments of A–Z, a–z, 0–9 and "_", separated by single dots.
bool ValidTag(std::string_view tag);

}  // namespace vorn::scene
