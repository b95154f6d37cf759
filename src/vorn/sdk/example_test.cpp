// The worked example of the "extensions" guide (engine://docs/extensions.md): a native
// module, compiled here and registered through the module registry, and the guide's code
// compared with this file's so the two cannot drift apart.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/res/res.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/sdk/sdk.hpp"
#include "vorn/vfs/tree.hpp"

// example:begin
// native/spinner.cpp
#include <cstdint>
#include <memory>
#include <utility>

#include "vorn/sdk/sdk.hpp"

namespace game::spinner {

namespace sdk = vorn::sdk;

// Turns its node; the angle is worked out while the game runs and never saved.
struct Spin {
  float speed;
  float angle;
  static void vorn_fields(sdk::FieldList<Spin>& f) {
    VORN_FIELD(speed, "speed,unit=deg");
    VORN_FIELD(angle, "angle,transient");
  }
};

// Counts the turns of every spinner, for the rest of the game to read.
struct Turns {
  int64_t total = 0;
};

struct spinSystem final : sdk::System {
  void Run(sdk::Context&) override {}
};

class Module final : public sdk::Module, public sdk::Initer {
 public:
  sdk::ModuleInfo Info() const override { return {.ID = "spinner", .Version = "1.0.0"}; }

  sdk::Status Register(sdk::Registry& r) override {
    r.System({.ID = "spinner.spin", .Phase = sdk::PhaseUpdate, .System = std::make_shared<spinSystem>()});
    r.Service("spinner.turns", std::make_shared<Turns>());
    sdk::TemplateDesc spinner;
    spinner.Name = "Spinner";
    spinner.Icon = "spinner.spin";
    spinner.Setup = sdk::TemplateSetup([](vorn::scene::Scene&, sdk::NodeHandle) {});
    r.Template(std::move(spinner));
    r.ScriptEvent({.Name = "Dizzy", .Doc = "Sent when a spinner has turned a hundred times."});
    auto spin = r.Component<Spin>(sdk::Doc("Turns its node at a steady speed"));
    spin.Category("Motion");
    return spin.Err() ? sdk::Status(std::unexpected(spin.Err())) : sdk::Status{};
  }

  sdk::Status Init(sdk::InitContext&) override { return {}; }
};

}  // namespace game::spinner
// example:end

namespace {

namespace mod = vorn::engine::module;
namespace sdk = vorn::sdk;

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The text between two marker lines.
std::string between(const std::string& text, const std::string& begin, const std::string& end) {
  size_t b = text.find(begin);
  if (b == std::string::npos) return {};
  b = text.find('\n', b) + 1;
  size_t e = text.find(end, b);
  if (e == std::string::npos) return {};
  return text.substr(b, e - b);
}

TEST(SDKExample, RegistersThroughTheModuleRegistry) {
  auto types = vorn::scene::NewTypes(vorn::schema::NewRegistry());
  mod::Registry r(types, nullptr);
  r.useBuiltinIcons({"spinner.spin"});
  ASSERT_TRUE(r.Add(sdk::Adapt(std::make_shared<game::spinner::Module>())));
  auto m = r.Build();
  ASSERT_TRUE(m) << m.error().Text();
  ASSERT_EQ((*m)->Systems.size(), 1u);
  EXPECT_EQ((*m)->Systems[0].ID, "spinner.spin");
  ASSERT_EQ((*m)->Templates.size(), 1u);
  EXPECT_EQ((*m)->Templates[0].Owner, "spinner");
  ASSERT_EQ((*m)->Events.size(), 1u);
  EXPECT_EQ((*m)->Events[0].Name, "Dizzy");
  ASSERT_TRUE((*m)->RegisteredService("spinner.turns"));
  const auto* t = types->Schema()->ByNativeType<game::spinner::Spin>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->FullName, "spinner.Spin");
  EXPECT_EQ(t->Owner, "spinner");
}

TEST(SDKExample, TheGuideShowsThisCode) {
  std::string code = between(fileText(__FILE__), "// example:" "begin", "// example:" "end");
  ASSERT_FALSE(code.empty());
  for (const char* page : {"docs/extensions.md", "docs/extensions.ru.md"}) {
    auto doc = vorn::engine::res::Files().ReadFile(page);
    ASSERT_TRUE(doc) << page;
    std::string md(doc->begin(), doc->end());
    EXPECT_EQ(between(md, "```cpp", "```"), code) << page;
  }
}

}  // namespace
