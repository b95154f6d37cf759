#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>

#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/render/res/res.hpp"

namespace vorn::editor::shell {
namespace {

namespace fs = std::filesystem;

// Every text of the Russian catalogues, the engine's as built in and the modules' from
// their res/i18n folders, by "file: key".
std::map<std::string, std::string> languageRussianTexts() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [path, bytes] : i18n::embedded())
    if (path.ends_with(".vntext")) files.emplace_back(std::string(path), std::string(bytes));
  for (const auto& m : fs::directory_iterator("src/vorn/modules"))
    if (fs::is_directory(m.path() / "res" / "i18n"))
      for (const auto& f : fs::directory_iterator(m.path() / "res" / "i18n")) {
        std::ifstream in(f.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        files.emplace_back(f.path().generic_string(), ss.str());
      }
  std::map<std::string, std::string> out;
  for (const auto& [name, text] : files) {
    auto c = i18n::Parse(text, name);
    EXPECT_TRUE(c) << c.error().Text();
    if (!c || c->Lang != "ru") continue;
    for (const auto& key : c->Order) {
      const i18n::Message& m = c->Msgs.find(key)->second;
      std::string all = m.Text;
      for (const auto& form : m.Plural)
        if (form) all += *form;
      out[name + ": " + key] = std::move(all);
    }
  }
  return out;
}

// The baked fonts hold the letters of both catalogues' languages: a Russian text drawn
// with a letter the atlas lacks shows the fallback box instead.
TEST(RussianText, TheBakedFontsDrawEveryCharacterOfTheRussianCatalogues) {
  ASSERT_TRUE(fs::is_directory("src/vorn/modules")) << "run from the source tree (ctest does)";
  const auto texts = languageRussianTexts();
  ASSERT_GT(texts.size(), 500u);
  for (const char* font : {"fonts/ui-12@1.json", "fonts/ui-14@1.json", "fonts/ui-16@1.json", "fonts/ui-20@2.json",
                           "fonts/ui-mono-14@1.json"}) {
    auto json = render::res::FindText(font);
    ASSERT_TRUE(json) << font;
    std::set<char32_t> has;
    const auto desc = nlohmann::json::parse(*json);
    for (const auto& g : desc.at("glyphs")) has.insert(char32_t(g.at("c").get<uint32_t>()));
    std::map<char32_t, std::string> lacks;  // a character and the first text that uses it
    for (const auto& [where, text] : texts) {
      for (std::string_view s = text; !s.empty();) {
        const auto r = vorn::core::strs::DecodeRune(s);
        s.remove_prefix(size_t(r.size));
        if (r.r >= 0x20 && !has.contains(r.r)) lacks.try_emplace(r.r, where);
      }
    }
    std::string report;
    for (const auto& [cp, where] : lacks) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", unsigned(cp));
      report += std::string("  ") + hex + " in " + where + "\n";
    }
    EXPECT_TRUE(lacks.empty()) << font << " lacks characters of the Russian texts:\n" << report;
  }
}

}  // namespace
}  // namespace vorn::editor::shell
