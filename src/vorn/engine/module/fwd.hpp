// Forward declarations of the module system's types, for headers that only name them
// (a pointer, a reference, a parameter): including this instead of registry.hpp or
// manifest.hpp keeps the registry, the engine and the schema out of such a header.
#pragma once

namespace vorn::engine::module {

// The contract (module.hpp).
struct Info;
class Module;

// What modules are handed (context.hpp).
struct InitContext;
struct AttachContext;
struct AddContext;
struct ValidateContext;

// Declaring (registry.hpp, component.hpp, declare.hpp, signals.hpp).
class Registry;
struct Provision;
struct DataHook;
template <class T>
class ComponentBuilder;
template <class T>
class DataBuilder;
template <class T>
struct SectionDesc;
struct Signal0;
template <class A>
struct Signal1;
template <class A, class B>
struct Signal2;

// What a build makes (manifest.hpp, sections.hpp, changes.hpp, icons.hpp).
class Manifest;
class Sections;
struct Section;
class ChangeSet;
class AssetStore;
struct AssetCheck;
struct IconReport;

}  // namespace vorn::engine::module
