// Checks shared by the modules' documentation tests: the front matter of a page, whether
// a translation is in Cyrillic, the try identity a demo contract names, the contract's
// binding to its component, and the icon sources a module ships.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/validate.hpp"
#include "vorn/format/svg/svg.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::engine::module::docscheck {

using Files = std::span<const std::pair<std::string_view, std::string_view>>;

// The text of a file of a module's built-in files; empty when there is none.
inline std::string Read(Files files, std::string_view path) {
  for (const auto& [p, bytes] : files)
    if (p == path) return std::string(bytes);
  return {};
}

// The "key: value" lines between the two "---" lines that open a page; empty when the
// page does not open with a closed block. Unknown keys are kept: the caller checks them.
inline std::map<std::string, std::string> FrontMatter(const std::string& page) {
  std::map<std::string, std::string> out;
  if (!page.starts_with("---\n")) return {};
  size_t at = 4;
  while (at < page.size()) {
    const size_t end = page.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = page.substr(at, end - at);
    at = end + 1;
    if (line == "---") return out;
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) return {};
    out[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return {};
}

inline std::string Body(const std::string& page) {
  const size_t end = page.find("\n---\n", 4);
  return end == std::string::npos ? std::string() : page.substr(end + 5);
}

// A Russian translation is written in Cyrillic, not left in English.
inline bool Cyrillic(const std::string& text) {
  int letters = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (uint8_t(text[i]) == 0xD0 || uint8_t(text[i]) == 0xD1) ++letters;
  return letters > 20;
}

// The two pages of a problem code reported by a component check, "diagnostics/<code>.md"
// and its Russian translation: the code, severity, scope "scene" and an example scene
// beside them, the English title as given and the Russian page translated. Returns the
// example's path in the documentation folder.
inline std::string CheckCodePages(Files files, const std::string& code, const std::string& severity,
                                  const std::string& title) {
  const std::string en = Read(files, "res/docs/diagnostics/" + code + ".md");
  const std::string ru = Read(files, "res/docs/diagnostics/" + code + ".ru.md");
  auto fmEN = FrontMatter(en), fmRU = FrontMatter(ru);
  for (auto* fm : {&fmEN, &fmRU}) {
    EXPECT_EQ((*fm)["code"], code);
    EXPECT_EQ((*fm)["severity"], severity);
    EXPECT_EQ((*fm)["scope"], "scene");
    EXPECT_EQ((*fm)["example"], code + ".vnscene");
  }
  EXPECT_EQ(fmEN["title"], title);
  EXPECT_TRUE(Cyrillic(fmRU["title"] + Body(ru))) << "the Russian page is translated";
  return "diagnostics/" + fmEN["example"];
}

// The codes of the problems the components' checks find in the scene.
inline std::vector<std::string> ProblemCodes(const Hooks& h, scene::Scene& s) {
  std::vector<std::string> out;
  for (const auto& d : ValidateScene(h, s, {})) out.push_back(d.Code);
  return out;
}

// Whether a node below the root carries a component of the type.
inline bool Shows(const scene::Scene& s, const schema::TypeDescriptor& t) {
  bool shown = false;
  s.Children(s.Root(), [&](scene::NodeHandle c) {
    shown = s.GetByType(c, t.ID) != nullptr;
    return !shown;
  });
  return shown;
}

// A demo contract beside a component try: bound to the component's entry and its try
// scene, its editable fields fields of the component and each set by an action
// that shows a change, its texts in both languages, runnable natively and in a browser.
// Returns the demo id.
inline std::string CheckDemoContract(const std::string& text, const schema::TypeDescriptor& type) {
  const std::string id = type.FullName;
  auto c = nlohmann::json::parse(text, nullptr, false);
  if (!c.is_object()) {
    ADD_FAILURE() << "the contract is not a JSON object";
    return {};
  }
  EXPECT_EQ(c.value("version", 0), 1);
  EXPECT_EQ(c.value("componentID", ""), id);
  EXPECT_EQ(c.value("documentID", ""), id);
  EXPECT_EQ(c.value("scene", ""), id + "/try");
  // The identity covers the script as the playground compiles it, which this layer cannot do:
  // DocsToolDemos.ContractsAreReadAndFitTheirTries compares every contract's identity with
  // the docs tool's payload. Here only its form.
  const std::string identity = c.value("identity", "");
  EXPECT_EQ(identity.size(), 64u);
  EXPECT_EQ(identity.find_first_not_of("0123456789abcdef"), std::string::npos) << identity;
  EXPECT_FALSE(c.value("reset", "").empty());
  std::set<std::string> editable, tested;
  for (const auto& f : c["editableFields"]) {
    const std::string name = f.get<std::string>();
    if (!name.starts_with(id + ".")) {
      ADD_FAILURE() << name;
      continue;
    }
    std::string key = name.substr(id.size() + 1);
    key[0] = char(std::tolower(key[0]));
    bool known = false;
    for (const auto& fd : type.Fields) known |= fd.Name == key;
    EXPECT_TRUE(known) << name;
    editable.insert(name);
  }
  EXPECT_FALSE(c["actions"].empty());
  for (const auto& a : c["actions"]) {
    EXPECT_TRUE(editable.contains(a.value("field", ""))) << "actions set editable fields";
    EXPECT_TRUE(a.contains("value"));
    tested.insert(a.value("field", ""));
    bool changes = false;
    for (const auto& e : a["expected"]) changes |= e.value("changes", false);
    EXPECT_TRUE(changes) << "an action demonstrates a change";
    EXPECT_LE(a.value("frames", 0), 600);
  }
  EXPECT_EQ(tested, editable);
  for (const char* lang : {"en", "ru"})
    for (const char* k : {"title", "description", "input"}) EXPECT_FALSE(c["languages"][lang].value(k, "").empty());
  EXPECT_TRUE(Cyrillic(c["languages"]["ru"].value("description", "") + c["languages"]["ru"].value("input", "")));
  EXPECT_EQ(c["environments"]["native"].value("mode", ""), "runtime");
  EXPECT_TRUE(c["environments"].contains("chromium") || c["environments"].contains("firefox"));
  return c.value("demoID", "");
}

// The module's documentation folder is registered, under "modules/<id>/res/docs".
inline void CheckDocsFolder(const Manifest& manifest, std::string_view id) {
  bool found = false;
  for (const auto& d : manifest.Docs())
    if (d.Owner == id) {
      found = true;
      EXPECT_EQ(d.Dir, "modules/" + std::string(id) + "/res/docs");
    }
  EXPECT_TRUE(found) << id;
}

// The icons a module names: its documentation icon, the icons of its component types
// (named without the module's prefix) and those of the templates it owns.
template <class M>
std::set<std::string> NamedIcons(M& m, const Manifest& manifest, const schema::Registry& reg,
                                 std::span<const char* const> types) {
  const std::string id(m.Info().ID);
  std::set<std::string> named{std::string(m.Info().DocsIcon)};
  for (const char* type : types) {
    const auto* desc = reg.ByName(id + "." + type);
    EXPECT_NE(desc, nullptr) << type;
    if (desc) named.insert(desc->Icon);
  }
  for (const auto& t : manifest.Templates)
    if (t.Owner == id) named.insert(t.Icon);
  EXPECT_EQ(m.IconDir(), "modules/" + id + "/res/icons/src");
  return named;
}

// The icon sources under "res/icons/src": exactly the named icons, each drawn by the
// engine's SVG subset in full (nothing skipped) as a white shape at both icon sizes.
inline void CheckIconSources(Files files, const std::set<std::string>& named) {
  std::set<std::string> sources;
  for (const auto& [path, bytes] : files) {
    if (!path.starts_with("res/icons/src/")) continue;
    EXPECT_TRUE(path.ends_with(".svg")) << path;
    const std::string id(path.substr(14, path.size() - 14 - 4));
    sources.insert(id);
    for (int side : {16, 24}) {
      SCOPED_TRACE(id + " at " + std::to_string(side));
      auto r = format::svg::Render(bytes, side, side);
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_TRUE(r->Skipped.empty()) << r->Skipped[0];
      int covered = 0;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          const auto px = r->Image.At(x, y);
          if (px.A == 0) continue;
          ++covered;
          EXPECT_EQ(px.R & px.G & px.B, 255) << "icons are white; the interface tints them";
        }
      EXPECT_GT(covered, side * side / 10) << "the shape is visible at this size";
      EXPECT_LT(covered, side * side * 9 / 10);
    }
  }
  EXPECT_EQ(sources, named);
}

}  // namespace vorn::engine::module::docscheck
