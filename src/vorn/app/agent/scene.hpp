// The scene group's shared pieces: the argument definitions other groups reuse, the node
// view an agent sees, tree capping and text, and the two steps every scene edit takes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/app/agent/command.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::scene::mutate {
class Document;
}

namespace vorn::app::agent {

struct SceneDoc;

const Arg& FileArg();
const Arg& NodeArg();
const Arg& PathArg();
const Arg& ValueArg();
const Arg& IndexArg();

struct CompView {
  std::string Type;
  std::map<std::string, std::string> Fields;
  Json ToJSON() const;
};

struct NodeView {
  std::string ID{}, Name{}, Path{};
  bool Enabled = false;
  std::string Prefab{};
  std::map<std::string, std::string> Transform{};
  std::vector<CompView> Components{};
  std::vector<std::string> Scripts{};
  std::vector<CompView> ScriptData{};
  std::vector<NodeView> Children{};
  // Counts every descendant cut from under this node, not just its direct children. In the CapTree
  // test a depth limit of 1 leaves A with 3, for A1, A2 and A2x.
  int64_t More = 0;
  Json ToJSON() const;
};

NodeView View(Session& s, scene::mutate::Document& d, scene::NodeHandle h, bool fields, bool recursive);
std::map<std::string, std::string> Pose(scene::mutate::Document& d, scene::NodeHandle h);
std::optional<std::string> Pick(std::string_view path, const NodeView& v);
// Trims the tree in place and returns how many nodes were cut in total. A limit of 0 means no
// limit. Each cut is added to More on the kept parent, so with nodes=3 the test gets 3 back: 2
// under A and 1 under the root.
int64_t CapTree(NodeView& top, int64_t nodes, int64_t depth);
// Counts the node itself as well as its descendants, so a lone node gives 1.
int64_t NodeCount(const NodeView& v);
void TreeText(std::string& out, int depth, const NodeView& v);

RunResult ApplyDoc(Session& s, const Args& a, SceneDoc& d, const std::string& label,
                                 const std::vector<scene::mutate::Op>& ops);
RunResult SceneTx(Session& s, const Args& a, const std::string& label,
                                const std::vector<scene::mutate::Op>& ops);

}  // namespace vorn::app::agent
