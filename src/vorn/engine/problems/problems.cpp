#include "vorn/engine/problems/problems.hpp"

namespace vorn::engine::problems {

std::shared_ptr<Service> New() { return std::make_shared<Service>(); }

}  // namespace vorn::engine::problems
