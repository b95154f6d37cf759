#include "vorn/scene/scriptcomp/scriptcomp.hpp"

#include <gtest/gtest.h>

#include "vorn/schema/registry.hpp"

namespace {

namespace scriptcomp = vorn::scene::scriptcomp;
namespace schema = vorn::schema;

TEST(Attachment, CloneSharesNothing) {
  scriptcomp::Attachment a{"game.Player", true, {}};
  auto list = std::make_shared<const std::vector<schema::Value>>(
      std::vector<schema::Value>{schema::Value{.Kind = schema::Kind::Int32, .I = 1}});
  a.Props.Set("items", schema::Value{.Kind = schema::Kind::List, .List = list});
  scriptcomp::Attachment b = a.Clone();
  EXPECT_EQ(b.TypeName, "game.Player");
  EXPECT_TRUE(b.Enabled);
  ASSERT_NE(b.Props.Get("items"), nullptr);
  EXPECT_NE(b.Props.Get("items")->List.get(), list.get());
  b.Props.Set("speed", schema::Value{.Kind = schema::Kind::Float32, .F = 2});
  EXPECT_EQ(a.Props.Get("speed"), nullptr);
}

TEST(Attachment, IsMatchesFullAndFormerNames) {
  schema::TypeDescriptor d;
  d.FullName = "game.Hero";
  d.Former = {"game.Player"};
  EXPECT_TRUE((scriptcomp::Attachment{"game.Player", true, {}}.Is(d)));
  EXPECT_TRUE((scriptcomp::Attachment{"game.Hero", true, {}}.Is(d)));
  EXPECT_FALSE((scriptcomp::Attachment{"game.Enemy", true, {}}.Is(d)));
}

}  // namespace
