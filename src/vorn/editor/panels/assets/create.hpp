// The Assets panel's new files and folders: scenes, prefabs, animation clips and
// controllers, data documents and tables of every registered data type, scripts (in their
// package folder) and script packages, each asked a name, checked, written, then shown
// and selected; and new folders, renamed in place at once. The same flows back the
// panel's file create actions. Keeps nothing between calls. Main thread only.
//
// create.cpp implements it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/panels/assets/assets.hpp"

namespace vorn::editor::panels::assets {

struct Parts;

class Creating {
 public:
  // The panel whose services, listing, selection and renames the flows use.
  explicit Creating(Parts& p) : p_(p) {}

  // The create actions (scenes, prefabs, scripts, packages, clips, controllers, import,
  // data documents and tables), run for the folder shown; built anew with labels
  // translated on each call.
  std::vector<services::CreateAction> Actions();
  // The registered data types that are not hidden: a data and a table entry each.
  std::vector<const schema::TypeDescriptor*> DataTypes() const;
  // After a file was made: the listing at once, its folder shown, the new asset selected.
  void Created(const std::string& path);

  void NewFolder(std::string_view parent);
  void Scene(const std::string& dir);
  void Prefab(const std::string& dir);
  void Animation(const std::string& dir, bool controller);
  void Data(const std::string& dir, const schema::TypeDescriptor& t, bool table);
  void Script(const std::string& dir);
  void Package(const std::string& dir);

 private:
  // The folder the actions create in: the one shown, "assets" for a source folder.
  std::string folder() const;
  void newDoc(const std::string& dir, std::string title, std::string ext,
              std::function<errs::Status(const std::string&)> create);
  void createScript(const std::string& dir, std::string_view name);
  errs::Status createAndOpen(const std::string& path, std::string_view bytes);

  Parts& p_;
};

}  // namespace vorn::editor::panels::assets
