// The custom inspector registry: per component type, the custom inspector that draws the
// component instead of the generic field list, which of them are disabled after a fault,
// the display metadata of every component type (name, category, icon, badge), the rank of
// each module for ordering, and a type's default field values. The inspector panel and
// the add-component palette read it; the extension registry registers inspectors into it
// and marks them disabled when their owner is. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::schema {
class Registry;
struct TypeDescriptor;
struct FieldDescriptor;
}  // namespace vorn::schema
namespace vorn::editor::core::context {
class Editor;
}

namespace vorn::editor::ext::inspect {

namespace errs = vorn::core::errs;
using NodeID = vorn::core::ids::NodeID;
using TypeID = uint64_t;
using Nodes = std::span<const NodeID>;
using Done = std::function<void()>;
using EditorCtx = editor::core::context::Editor;

// A custom inspector: draws a component's body for the selected nodes. A module declares
// one for its component type with the component builder (the type's Inspector). The field
// hooks are optional: an inspector overrides those it needs, and the defaults answer as
// the generic field list does (every field shown, none in error, curves not normalised).
class Custom : public engine::module::Inspector {
 public:
  virtual void Draw(EditorCtx* ed, Nodes nodes, const Done& done) const = 0;
  virtual bool FieldVisible(EditorCtx*, Nodes, const schema::FieldDescriptor&) const { return true; }
  // Empty when the field is valid.
  virtual std::string FieldError(EditorCtx*, Nodes, const schema::FieldDescriptor&) const { return {}; }
  // The curve field keeps its key times within 0 to 1.
  virtual bool NormalizedCurve(EditorCtx*, Nodes, const schema::FieldDescriptor&) const { return false; }
};

// A plain function serving as a custom inspector.
class CustomFunc final : public Custom {
 public:
  using Fn = std::function<void(EditorCtx*, Nodes, const Done&)>;
  explicit CustomFunc(Fn fn) : fn_(std::move(fn)) {}
  void Draw(EditorCtx* ed, Nodes nodes, const Done& done) const override {
    if (fn_) fn_(ed, nodes, done);
  }

 private:
  Fn fn_;
};

struct Meta {
  std::string DisplayName, Category, Icon, Badge;
  friend bool operator==(const Meta&, const Meta&) = default;
};

// One default field value of a component type.
struct FieldValue {
  uint64_t Field = 0;
  schema::Value Value;
};

// Where the declared inspectors of component types are found: the module hooks by the
// scene type table's component index.
struct Declared {
  const engine::module::Hooks* Hooks = nullptr;
  std::function<uint32_t(TypeID)> IndexOf;
};

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Collects the custom inspectors that component types declare; keeps every usable one
  // and returns one error joining every unusable one, in registration order.
  errs::Status Load(const schema::Registry* schema, const Declared& declared);
  void SetEditor(EditorCtx* ed) { editor_ = ed; }
  EditorCtx* Editor() const { return editor_; }
  void SetModules(std::span<const std::string> names);

  inspect::Meta Meta(const schema::TypeDescriptor& t);
  int64_t Rank(const schema::TypeDescriptor& t) const;
  // None when the type is disabled or has no custom inspector.
  std::pair<std::shared_ptr<const inspect::Custom>, bool> Custom(TypeID type) const;
  // Whether the type has a custom inspector, disabled or not.
  bool Has(TypeID type) const { return custom_.contains(type); }
  errs::Status RegisterCustomID(TypeID type, std::shared_ptr<const inspect::Custom> c);
  void Disable(TypeID type, std::string reason);
  // The reason a type's inspector is disabled; empty when it is not.
  std::string DisabledReason(TypeID type) const;
  void DrawCustom(const inspect::Custom& c, Nodes nodes, const Done& done) const;

  bool FieldVisible(TypeID type, Nodes nodes, const schema::FieldDescriptor& f) const;
  std::string FieldError(TypeID type, Nodes nodes, const schema::FieldDescriptor& f) const;
  bool NormalizedCurve(TypeID type, Nodes nodes, const schema::FieldDescriptor& f) const;
  std::vector<FieldValue> Defaults(TypeID type) const;

 private:
  const inspect::Custom* usable(TypeID type) const;

  const schema::Registry* schema_ = nullptr;
  std::unordered_map<TypeID, std::shared_ptr<const inspect::Custom>> custom_;
  std::unordered_map<TypeID, std::string> disabled_;
  std::unordered_map<TypeID, inspect::Meta> resolved_;
  std::map<std::string, int64_t, std::less<>> order_;
  bool ordered_ = false;
  EditorCtx* editor_ = nullptr;
};

// Every field's value in a default value of the type, in field order; empty without a
// default constructor.
std::vector<FieldValue> DefaultValues(const schema::TypeDescriptor& t);
// The module part of a full type name: before the first "."; empty without one or when
// the name begins with it.
std::string Module(std::string_view fullName);
// The readable name of a dynamic type, for messages about unsupported values.
std::string TypeName(const std::type_info& t);

}  // namespace vorn::editor::ext::inspect
