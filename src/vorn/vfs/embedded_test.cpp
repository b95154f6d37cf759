/*
 * Checks that a tree built from a flat list of path and content pairs lists folders and reads
 * files as if the folders had been stored, both directly and through SubTree views.
 */
#include "vorn/vfs/embedded.hpp"

#include <gtest/gtest.h>

namespace vorn::vfs {
namespace {

constexpr std::pair<std::string_view, std::string_view> kEmbeddedFiles[] = {
    {"a/b/c.txt", "C"}, {"a/d.txt", "D"}, {"e.txt", "E"}};

// Folders get a trailing slash, so one comparison covers names, order and kind; a failed listing
// is recorded as a test failure and yields an empty list.
std::vector<std::string> namesOf(const Tree& t, std::string_view dir) {
  std::vector<std::string> out;
  auto got = t.ReadDir(dir);
  EXPECT_TRUE(got) << got.error().Text();
  if (got)
    for (const auto& e : *got) out.push_back(e.Name + (e.IsDir ? "/" : ""));
  return out;
}

TEST(EmbeddedTree, FoldersComeFromThePathsAndSubTreesReadInsideOne) {
  auto t = std::make_shared<const EmbeddedTree>(kEmbeddedFiles);
  EXPECT_EQ(namesOf(*t, ""), (std::vector<std::string>{"a/", "e.txt"}));
  EXPECT_EQ(namesOf(*t, "a"), (std::vector<std::string>{"b/", "d.txt"}));
  EXPECT_FALSE(t->ReadFile("a"));

  for (const char* dir : {"a", "a/"}) {
    auto sub = SubTree(t, dir);
    ASSERT_TRUE(sub) << sub.error().Text();
    EXPECT_EQ(namesOf(**sub, "."), (std::vector<std::string>{"b/", "d.txt"}));
    auto c = (*sub)->ReadFile("b/c.txt");
    ASSERT_TRUE(c);
    EXPECT_EQ(std::string(c->begin(), c->end()), "C");
    // The file exists at the root, outside the view.
    EXPECT_FALSE((*sub)->ReadFile("e.txt"));
  }
  auto missing = SubTree(t, "res/docs");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Code(), "vfs.not_found");
  EXPECT_FALSE(SubTree(nullptr, "a"));
}

}  // namespace
}  // namespace vorn::vfs
