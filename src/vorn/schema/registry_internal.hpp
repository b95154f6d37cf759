// The registry's insides: the settings one registration collects from its options, and
// the registry's lookup tables, script layers and subscriptions. Read by the registry's
// own files only, so the many headers that name the registry do not carry them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/plan.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::schema {

// The settings of one registration, adjusted by its options. Field names are file names.
struct RegOptions {
  std::string name;
  std::vector<std::string> former;
  uint32_t version = 0;
  std::string doc;
  SpaceKind space{};
  std::unordered_map<std::string, std::vector<std::string>> formerFields;
  std::unordered_map<std::string, std::string> fieldDocs;
  std::unordered_map<std::string, std::pair<std::string, std::string>> gizmos;
  std::unordered_map<std::string, HintSource> choices;
  std::unordered_map<std::string, HintSource> bitsets;
  std::unordered_set<std::string> runtime;
  std::unordered_set<std::string> persist;
  bool persistAll = false;
  std::function<void(void* dst, const void* src)> clone;
  bool fullClone = false;
  bool checkedLiterals = false;
};

// Sets the descriptor's CloneInto and Flat from the record type and the clone options;
// refuses a record whose skipped members hold references unless a clone function is
// given.
core::errs::Status finishClone(TypeDescriptor& d, const NativeType& t, const RegOptions& o);


struct Registry::Layer {
  std::unordered_map<TypeID, const TypeDescriptor*> byID;
  core::strs::StringMap<const TypeDescriptor*> byName;
  std::vector<TypeRef> order;  // owns the layer's descriptors
};

struct Registry::Sub {
  uint64_t id;
  std::function<void()> fn;
};

struct Registry::State {
  std::unordered_map<TypeID, TypeDescriptor*> byID_;
  core::strs::StringMap<TypeDescriptor*> byName_;
  std::unordered_map<const NativeType*, TypeDescriptor*> byType_;
  std::unordered_map<const NativeType*, EnumInfo> enums_;
  // ComponentNamed's answer per short name (null when ambiguous), made by the freeze.
  core::strs::StringMap<const TypeDescriptor*> componentNames_;
  std::vector<std::unique_ptr<schema::Plan>> plans_;
  // The script layer: the published pointer is read from any thread; the rest belongs
  // to the main thread. current_ owns what layer_ points at.
  std::atomic<const Layer*> layer_{nullptr};
  std::unique_ptr<const Layer> current_;
  std::vector<std::unique_ptr<const Layer>> replaced_;  // since the last Retire
  std::vector<std::unique_ptr<const Layer>> retiring_;  // freed by the next Retire
  // Shared with the cancel callables, so that one called after the registry is gone
  // does nothing.
  std::shared_ptr<std::vector<Sub>> subs_ = std::make_shared<std::vector<Sub>>();
  uint64_t nextSub_ = 0;
};

}  // namespace vorn::schema
