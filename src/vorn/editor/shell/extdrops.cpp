/*
 * Wraps the extension drop table so that a drop accepted there is also registered with the node
 * templates, and removing an owner's drops clears both places.
 */
#include "vorn/editor/shell/extdrops.hpp"

#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/ext/authoring.hpp"

namespace vorn::editor::shell {

namespace {

class shellDrops final : public ext::Templates {
 public:
  explicit shellDrops(core::templates::Registry* t) : t_(t) {}

  ext::errs::Status AddDrop(std::string_view owner, std::string_view kind, schema::SpaceKind space,
                            ext::DropSetup setup) override {
    // A refusal by the base returns before the template registry is touched. The setup is passed
    // unmoved here because the registry call below still needs it.
    if (auto st = ext::Templates::AddDrop(owner, kind, space, setup); !st) return st;
    if (t_ == nullptr) return {};
    return t_->AddDrop(std::string(owner), std::string(kind), core::templates::SpaceOf(space), std::move(setup));
  }
  void RemoveDrops(std::string_view owner) override {
    ext::Templates::RemoveDrops(owner);
    if (t_ != nullptr) t_->RemoveDrops(owner);
  }

 private:
  core::templates::Registry* t_;
};

}  // namespace

std::unique_ptr<ext::Templates> NewExtensionDrops(core::templates::Registry* templates) {
  return std::make_unique<shellDrops>(templates);
}

}  // namespace vorn::editor::shell
