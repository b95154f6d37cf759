// The labels the editor and the settings screens show for what the built-in modules
// register: type titles and descriptions, field labels and help, enumeration values,
// categories, node templates and settings, each looked up under a key made from the
// registered name. Their Russian texts are walked here, over a host built with every
// built-in module, since no source line spells the keys out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "vorn/app/fakes_test.hpp"
#include "vorn/app/host.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/settings/desc.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::app {
namespace {

TEST(RussianLabels, EveryTypeFieldValueTemplateAndSettingOfTheBuiltInModulesHasItsRussianTexts) {
  fakes::TempProject tp;
  fakes::LogLines log;
  BuildOptions o;
  o.Engine.Headless = true;
  o.Logger = log.logger;
  auto h = Build(tp.p, {}, o);
  ASSERT_TRUE(h) << h.error().Text();
  Host& host = **h;
  const i18n::Bundle& b = i18n::Default();
  std::map<std::string, std::string> missing;  // key → the English text
  // A label of digits alone ("1024", "44100") needs no translation.
  auto need = [&](const std::string& key, const std::string& en) {
    const bool words = std::any_of(en.begin(), en.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    if (words && b.In("ru", key, "").empty()) missing.try_emplace(key, en);
  };
  const schema::Registry& reg = *host.Types->Schema();
  std::vector<const schema::TypeDescriptor*> types = reg.Components();
  for (const auto* t : reg.DataTypes()) types.push_back(t);
  for (const auto* t : types) {
    need(schema::TypeKey(*t), schema::EnglishTitle(*t));
    need(schema::TypeKey(*t) + ".doc", t->Doc);  // the palette's description
    if (!t->Category.empty()) {
      std::string lower = t->Category;
      for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      need("editor.category." + lower, t->Category);  // the inspector's and the palette's sections
    }
    for (const auto& f : t->Fields) {
      if (f.Hints.Hidden) continue;
      need(schema::FieldKey(*t, f), schema::Label(f));
      need(schema::FieldKey(*t, f) + ".doc", f.Doc);  // the inspector's tooltip
      if (!f.Hints.Category.empty()) need("schema.category." + f.Hints.Category, f.Hints.Category);
      if (!f.EnumName.empty())
        for (const auto& e : f.Enum) need(schema::EnumKey(f.EnumName, e.Name), e.Name);
    }
  }
  // The create menu's node templates, under the name the palette offers them by.
  for (const auto& t : host.Modules->Templates) need(editor::core::templates::TitleKey(t.ID), t.Name);
  host.Settings->Each([&](engine::settings::Key, const engine::settings::Desc& d) {
    // The bindings are named after the project's own actions: the game translates them.
    if (d.ID.starts_with("input.bind.")) return;
    need("setting." + d.ID, d.Label());
    need("setting." + d.ID + ".doc", d.Doc);
    if (!d.Category.empty()) need("setting.category." + d.Category, d.Category);
    for (const auto& c : d.Choices)
      if (!c.Name.empty()) need("setting." + d.ID + "." + c.Name, c.Label.empty() ? c.Name : c.Label);
  });
  std::string report;
  for (const auto& [key, en] : missing) report += "  " + key + " = " + en + "\n";
  EXPECT_TRUE(missing.empty()) << missing.size() << " labels have no Russian text (schema., enum. and setting. "
                               << "keys belong in src/vorn/i18n/files/data, editor. keys in .../messages):\n"
                               << report;
}

}  // namespace
}  // namespace vorn::app
