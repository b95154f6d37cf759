/*
 * Pins down how the handler registry accepts, normalises and ranks handlers. Each test fills its
 * own registry, mostly through one small builder, and then asks Resolve which ID wins, so a result
 * depends only on the registrations above it in the same test. The exact error texts are checked
 * as well.
 */
#include "vorn/editor/core/document/handlers.hpp"

#include <gtest/gtest.h>

namespace vorn::editor::core::document {
namespace {

// Grants View because Register refuses a handler without it. Name and Icon stay empty, which lets
// the tests see the defaults that registration fills in.
Handler handlerOf(std::string id, std::vector<std::string> kinds, std::vector<std::string> exts = {},
                  std::vector<std::string> roles = {}, bool extOnly = false) {
  Handler h;
  h.ID = std::move(id);
  h.Kinds = std::move(kinds);
  h.Extensions = std::move(exts);
  h.Roles = std::move(roles);
  h.SourceExtensionsOnly = extOnly;
  h.Caps = CapView;
  return h;
}

TEST(DocumentHandlers, RegisterChecks) {
  HandlerRegistry r;
  struct Case {
    Handler h;
    const char* err;
  };
  // Has an ID and a kind, so the missing View bit is the only reason left for refusing it.
  Handler noView = handlerOf("a", {"texture"});
  noView.Caps = CapEditSource;
  const Case cases[] = {
      {handlerOf("", {"texture"}), "document handler requires an ID, a kind or extension, and View capability"},
      {noView, "document handler requires an ID, a kind or extension, and View capability"},
      {handlerOf("a", {}), "document handler requires an ID, a kind or extension, and View capability"},
      {handlerOf("a", {}, {"png"}), "invalid document extension \"png\""},
      {handlerOf("a", {}, {".a/b"}), "invalid document extension \".a/b\""},
  };
  for (const Case& c : cases) {
    auto s = r.Register(c.h);
    ASSERT_FALSE(s) << c.err;
    EXPECT_EQ(s.error().Text(), c.err);
  }
  EXPECT_TRUE(r.All().empty());  // a failed register changes nothing

  ASSERT_TRUE(r.Register(handlerOf("image", {}, {".PNG"})));
  EXPECT_EQ(r.All()[0].Extensions, std::vector<std::string>{".png"});
  EXPECT_EQ(r.All()[0].Name.En, "image");
  EXPECT_EQ(r.All()[0].Icon, "file.unknown");
  EXPECT_EQ(r.Resolve("", "Art/Hero.PNG", "").ID, "image");
  EXPECT_EQ(r.Register(handlerOf("image", {"x"})).error().Text(), "document handler \"image\" is already registered");
}

TEST(DocumentHandlers, KindConflictsAndRoles) {
  HandlerRegistry r;
  ASSERT_TRUE(r.Register(handlerOf("tex", {"texture"})));
  EXPECT_EQ(r.Register(handlerOf("tex2", {"texture"})).error().Text(),
            "document kind \"texture\" already has handler \"tex\"");
  // The kind already belongs to "tex", but a handler bound to a role may share it. Resolve picks
  // it when that role is asked for and stays with "tex" when the role is empty.
  ASSERT_TRUE(r.Register(handlerOf("normal", {"texture"}, {}, {"normal"})));
  EXPECT_EQ(r.Resolve("texture", "a.png", "normal").ID, "normal");
  EXPECT_EQ(r.Resolve("texture", "a.png", "").ID, "tex");

  // Extension-first handlers conflict only on a shared extension, in any case.
  ASSERT_TRUE(r.Register(handlerOf("art", {"art"}, {".vnart"}, {}, true)));
  ASSERT_TRUE(r.Register(handlerOf("aseprite", {"art"}, {".ase"}, {}, true)));
  EXPECT_FALSE(r.Register(handlerOf("art2", {"art"}, {".VNART"}, {}, true)));
  EXPECT_EQ(r.Resolve("art", "x/y.vnart", "").ID, "art");
  ASSERT_TRUE(r.Register(handlerOf("anyext", {}, {".txt"}, {}, true)));
  EXPECT_EQ(r.Resolve("text", "a.txt", "").ID, "asset.readonly");  // lists no kinds
  // With a kind asked for, a handler matching only by extension does not match.
  ASSERT_TRUE(r.Register(handlerOf("byext", {"mesh"}, {".obj"})));
  EXPECT_EQ(r.Resolve("material", "a.obj", "").ID, "asset.readonly");
  r.Unregister("anyext");
  r.Unregister("nothing");
  // Six registrations succeeded, "anyext" was removed and the unknown ID changed nothing, which
  // leaves five.
  EXPECT_EQ(r.All().size(), 5u);
}

TEST(DocumentHandlers, TiesGoToTheSmallerID) {
  HandlerRegistry r;
  ASSERT_TRUE(r.Register(handlerOf("zeta", {}, {".dat"})));
  // Registered second, so its win shows that the ID breaks the tie, not the order of registration.
  ASSERT_TRUE(r.Register(handlerOf("alpha", {}, {".dat"})));
  EXPECT_EQ(r.Resolve("", "a.dat", "").ID, "alpha");
  Handler fb = HandlerRegistry().Resolve("texture", "a.png", "");
  EXPECT_EQ(fb.ID, "asset.readonly");
  // 17 is 1 + 16: View and RevealSource, with no editing bit.
  EXPECT_EQ(fb.Caps.Bits, 17);
  EXPECT_EQ(fb.Name.En, "Asset Information");
}

TEST(DocumentHandlers, CapabilityNames) {
  EXPECT_EQ(Capabilities{17}.Names(), (std::vector<std::string>{"View", "RevealSource"}));
  // Has wants every asked bit: 1 & 3 gives 1, not 3. Asking for no bits holds for any value.
  EXPECT_FALSE(Capabilities{1}.Has(Capabilities{3}));
  EXPECT_TRUE(Capabilities{1}.Has(Capabilities{0}));
}

}  // namespace
}  // namespace vorn::editor::core::document
