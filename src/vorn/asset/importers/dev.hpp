// What the hosts see of the importers: the registry that the modules' development hooks
// fill, the parts of particular importers the hosts touch, and the hook form itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vorn/asset/importers/script/workspace.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/module/devhook.hpp"

namespace vorn::asset::pipeline {
class Importer;
}

namespace vorn::asset::importers {

struct ShaderDiagnostic {
  std::string Code, File, Msg;
  int64_t Line = 0;
};
// The shader importer's reporting, as the problems panel reads it.
class ShaderImporter {
 public:
  virtual ~ShaderImporter() = default;
  virtual std::vector<ShaderDiagnostic> Diagnostics() const = 0;
  virtual uint64_t Revision() const = 0;
  virtual void DisableExternal() = 0;
};
class AudioImporter {
 public:
  virtual ~AudioImporter() = default;
  virtual void DisableExternal() = 0;
};

// The importers of a host: development hooks add to it, the host reads the importers it
// drives beyond importing (each null when the registry has none of that kind).
class ImporterRegistry {
 public:
  virtual ~ImporterRegistry() = default;
  // Adds an importer under its identifier; an error for a duplicate identifier.
  virtual core::errs::Status Register(std::shared_ptr<pipeline::Importer> importer) = 0;
  virtual std::shared_ptr<script::ScriptImporter> Script() const = 0;
  virtual std::shared_ptr<ShaderImporter> Shader() const = 0;
  virtual std::shared_ptr<AudioImporter> Audio() const = 0;
};

// What the development hooks receive besides the registry.
struct DevEnv {
  std::shared_ptr<script::Workspace> Workspace;  // the script workspace, or null
};
using DevFn = std::function<core::errs::Status(ImporterRegistry&, const DevEnv&)>;

// A module's development hook: adds the module's importers.
class DevHook final : public engine::module::DevHook {
 public:
  explicit DevHook(DevFn fn) : Fn(std::move(fn)) {}
  DevFn Fn;
};

// The development hook to declare with Registry::Dev.
inline std::shared_ptr<const DevHook> Dev(DevFn fn) { return std::make_shared<const DevHook>(std::move(fn)); }

}  // namespace vorn::asset::importers
