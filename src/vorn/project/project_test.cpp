#include "vorn/project/project.hpp"

#include <gtest/gtest.h>

#include "vorn/format/vntext/parser.hpp"

namespace project = vorn::project;
namespace vntext = vorn::format::vntext;

namespace {

std::shared_ptr<vntext::Node> block(std::string head, std::string label = "") {
  auto n = std::make_shared<vntext::Node>();
  n->Head = std::move(head);
  n->Label = std::move(label);
  return n;
}

project::Project withBlocks(std::initializer_list<const char*> heads) {
  project::Project p;
  for (const char* h : heads) p.Extra.push_back(block(h));
  return p;
}

std::string heads(const project::Project& p) {
  std::string out;
  for (const auto& b : p.Extra) out += (out.empty() ? "" : " ") + b->Head + (b->Label.empty() ? "" : ":" + b->Label);
  return out;
}

TEST(ProjectBlocks, BlockFindsTheFirst) {
  auto p = withBlocks({"input", "physics", "physics"});
  p.Extra[2]->Label = "second";
  auto first = p.Block("physics");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, p.Extra[1]);
  EXPECT_EQ(p.Block("audio"), nullptr);
  EXPECT_EQ(p.Block("window"), nullptr);
  EXPECT_EQ(project::Project{}.Block("input"), nullptr);
}

TEST(ProjectBlocks, ReplaceBlock) {
  struct Case {
    std::string name;
    project::Project p;
    bool withNode;
    std::vector<std::string> heads;
    std::string want;
  };
  const Case cases[] = {
      {"former name keeps the position", withBlocks({"input", "camera2d", "audio"}), true, {"camera", "camera2d"},
       "input camera:new audio"},
      {"no match appends", withBlocks({"input", "audio"}), true, {"camera", "camera2d"}, "input audio camera:new"},
      {"later matches are dropped", withBlocks({"physics", "input", "physics"}), true, {"physics"},
       "physics:new input"},
      {"remove only", withBlocks({"a", "camera", "b", "camera2d"}), false, {"camera", "camera2d"}, "a b"},
      {"remove nothing", withBlocks({"a"}), false, {"b"}, "a"},
      {"empty", withBlocks({}), true, {"camera"}, "camera:new"},
  };
  for (auto c : cases) {
    std::shared_ptr<vntext::Node> node;
    if (c.withNode) node = block(c.heads[0], "new");
    c.p.ReplaceBlock(node, c.heads);
    EXPECT_EQ(heads(c.p), c.want) << c.name;
    if (node) {
      EXPECT_EQ(c.p.Block(c.heads[0]), node) << c.name;  // the very node, not a copy
    }
  }
}

TEST(ProjectBlocks, ParsedBlocksAreKeptAsRead) {
  auto doc = vntext::Parse("project {\n  physics { gravity = 9.8 }\n  window { width = 1 }\n}\n", "project.vorn");
  ASSERT_TRUE(doc) << doc.error().Text();
  project::Project p;
  for (auto& b : doc->Blocks)
    if (std::find(project::CoreBlocks.begin(), project::CoreBlocks.end(), b.Head) == project::CoreBlocks.end())
      p.Extra.push_back(std::make_shared<vntext::Node>(std::move(b)));
  doc = vntext::Node();  // the kept blocks outlive their document
  ASSERT_EQ(p.Extra.size(), 1u);
  ASSERT_NE(p.Block("physics"), nullptr);
  EXPECT_EQ(p.Block("physics")->Field("gravity")->AsFloat(), 9.8);
}

}  // namespace
