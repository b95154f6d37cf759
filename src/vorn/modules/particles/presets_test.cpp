/*
 * Runs the preset reader and the creation templates against a real module registry. Each test
 * first builds the type table and manifest, then either reads embedded documents by name or
 * assembles small ones from text helpers that nest component, node and document. Good documents
 * are checked by their values, bad ones by the exact error, and the templates by their order and
 * names in the manifest.
 */
#include <gtest/gtest.h>

#include <string>

#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::modules::particles {
namespace {

namespace mod = vorn::engine::module;

// The type table is shared with the registry, so the component types that modules add are visible
// to ReadPreset. Leaving the particle module out gives a table in which the component is unknown.
struct registered {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<mod::Manifest> manifest;
  explicit registered(bool withParticles = true) {
    auto t = engine::base::NewTypes();
    EXPECT_TRUE(t);
    types = *t;
    mod::Registry r(types, nullptr);
    EXPECT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
    EXPECT_TRUE(r.Add(render2d::New()));
    if (withParticles) {
      EXPECT_TRUE(r.Add(New()));
    }
    auto m = r.Build();
    EXPECT_TRUE(m) << m.error().Text();
    // A failed build leaves the manifest null, after the expectation above has reported why.
    if (m) manifest = *m;
  }
};

std::string presetDoc(const std::string& nodes) { return "prefab version=1 {\n" + nodes + "}\n"; }

// The body may hold components or further nodes, which is how the child-node case is made. Two
// nodes in one document need different ids, hence the parameter.
std::string presetNode(const std::string& body, const std::string& id = "e1000000000000000000000000000099") {
  return "  node \"" + id + "\" name=\"N\" {\n" + body + "  }\n";
}

// An empty field list leaves the component with nothing but its type and version.
std::string presetComp(const std::string& fields, const std::string& type = "particles.ParticleSystem2D") {
  return "    component \"" + type + "\" version=1 {\n" + fields + "    }\n";
}

TEST(ParticlePresets, EveryBuiltInPresetReadsAndValidates) {
  registered reg;
  for (const char* name : kPresetNames) {
    auto src = PresetSource(name);
    // Asserted, because the next line dereferences the result.
    ASSERT_TRUE(src) << name;
    ReadResult r = ReadPreset(reg.types, nullptr, *src);
    EXPECT_TRUE(r.Err) << name << ": " << r.Err.error().Text();
  }
  ReadResult dust = ReadPreset(reg.types, nullptr, *PresetSource("Dust"));
  EXPECT_EQ(dust.Value.MaxParticles, 64);
  EXPECT_EQ(dust.Value.Duration, 1);
  EXPECT_TRUE(dust.Value.ColorOverLife.empty());
  EXPECT_FALSE(dust.Value.PlayOnStart);
  EXPECT_EQ(dust.Value.Rate, 0);
  EXPECT_EQ(dust.Value.Shape, Shape::Rect);
  ReadResult boom = ReadPreset(reg.types, nullptr, *PresetSource("Explosion"));
  // Asserted before the second burst is read by index.
  ASSERT_EQ(boom.Value.Bursts.size(), 3u);
  EXPECT_FLOAT_EQ(boom.Value.Bursts[1].X, 0.07f);
  EXPECT_EQ(boom.Value.ColorOverLife.size(), 4u);
  EXPECT_EQ(boom.Value.SizeOverLife.Keys.size(), 2u);
  EXPECT_FLOAT_EQ(boom.Value.SizeOverLife.Keys[1].V, 0.38f);

  // The lookup is case-sensitive: Dust exists, dust does not.
  EXPECT_EQ(PresetSource("dust").error().Text(), "unknown particle preset \"dust\"");
}

TEST(ParticlePresets, BadDocumentsAreRefusedWithTheirReason) {
  registered reg;
  // One faulty document with the error expected for it.
  struct tc {
    const char* name;
    std::string text;
    std::string want;  // the error's text, or its start when it ends with '*'
  };
  const std::vector<tc> cases = {
      {"bad lifetime", presetDoc(presetNode(presetComp("      lifetime=[-1, 1]\n"))), "lifetime must be an ordered positive range"},
      {"child node", presetDoc(presetNode(presetComp("") + presetNode("", "e1000000000000000000000000000098"))),
       "component preset contains a child node"},
      {"two components", presetDoc(presetNode(presetComp("") + presetComp(""))), "expected a single preset component"},
      {"other type", presetDoc(presetNode(presetComp("", "engine.SpriteRenderer"))), "preset does not match the requested component"},
      {"two nodes", presetDoc(presetNode("") + presetNode("", "e1000000000000000000000000000098")),
       "preset does not match the requested component"},
      {"unknown field", presetDoc(presetNode(presetComp("      sparkle=3\n"))), "*"},
  };
  for (const tc& c : cases) {
    ReadResult r = ReadPreset(reg.types, nullptr, c.text);
    ASSERT_FALSE(r.Err) << c.name;
    // A bare star asks for a refusal without fixing its wording; any other text must match in
    // full.
    if (c.want == "*") continue;
    EXPECT_EQ(r.Err.error().Text(), c.want) << c.name;
  }
  // A value that breaks a rule is still returned with its error.
  ReadResult bad = ReadPreset(reg.types, nullptr, cases[0].text);
  EXPECT_FLOAT_EQ(bad.Value.Lifetime.X, -1);
  // A sprite that does not exist is not a reason to refuse.
  ReadResult missing =
      ReadPreset(reg.types, nullptr, presetDoc(presetNode(presetComp("      sprite=asset(\"0000000000000000000000000000abcd\")\n"))));
  EXPECT_TRUE(missing.Err) << missing.Err.error().Text();

  // The document itself is good; what it lacks is a registered type to be read into.
  registered without(false);
  ReadResult none = ReadPreset(without.types, nullptr, *PresetSource("Dust"));
  EXPECT_EQ(none.Err.error().Text(), "component particles.ParticleSystem2D is not registered");
  EXPECT_EQ(none.Value.MaxParticles, 0);  // the zero value, not the defaults
}

TEST(ParticlePresets, TemplatesComeInTableOrderAndNameTheirNodes) {
  registered reg;
  std::vector<const mod::TemplateDesc*> ts;
  // Templates from other modules and the plain Particle System entry are left out, so what remains
  // are the presets in registration order.
  for (const auto& t : reg.manifest->Templates)
    if (t.Owner == "particles" && t.Name != "Particle System") ts.push_back(&t);
  // Asserted, since the checks below index up to 8.
  ASSERT_EQ(ts.size(), 9u);
  EXPECT_EQ(ts[0]->ID, "particles.dust");
  // The ID is the lower-case name without a space, while the display name is split and the node
  // name keeps its capitals.
  EXPECT_EQ(ts[6]->ID, "particles.hitflash");
  EXPECT_EQ(ts[6]->Name, "Hit Flash");
  EXPECT_EQ(ts[6]->Node, "HitFlash");
  EXPECT_EQ(ts[7]->Name, "Magic Projectile");
  EXPECT_EQ(ts[8]->ID, "particles.trail");
  EXPECT_EQ(ts[0]->Menu, "Effects");
}

}  // namespace
}  // namespace vorn::modules::particles
