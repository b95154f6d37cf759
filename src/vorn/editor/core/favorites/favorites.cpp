/*
 * Keeps a list of starred targets in memory and mirrors it to a text file of the project. Load
 * fills the list through Decode; each change then goes through save, which raises the revision and
 * writes the whole list again with Encode. Same decides identity for lookup, removal and the
 * duplicate check, so they agree on what one target is. Describe and Open do not use the store:
 * they resolve a single item against the services in Env, any of which may be null.
 */
#include "vorn/editor/core/favorites/favorites.hpp"

#include <algorithm>

#include "vorn/core/check/check.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/state/userfiles.hpp"
#include "vorn/format/vntext/vntext.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::favorites {

namespace vt = vorn::format::vntext;
namespace ids = vorn::core::ids;

// The label plays no part, so two entries with different labels can be the same favourite. A kind
// outside the enum falls to the default and compares Command.
bool Same(const Item& a, const Item& b) {
  if (a.Kind != b.Kind) return false;
  switch (Kind(a.Kind)) {
    case Kind::Asset: return a.Asset == b.Asset;
    case Kind::Node: return a.Scene == b.Scene && a.Node == b.Node;
    default: return a.Command == b.Command;
  }
}

namespace {

const char* favKindName(uint8_t k) {
  switch (Kind(k)) {
    case Kind::Asset: return "asset";
    case Kind::Node: return "node";
    case Kind::Command: return "command";
  }
  // Reached for a value outside the enum; Decode drops an entry whose kind is empty.
  return "";
}

// A missing attribute and an empty one look alike to the caller.
std::string favAttr(const vt::Node& n, std::string_view name) {
  const vt::Value* v = n.Attr(name);
  return v ? std::string(v->Str()) : std::string();
}

}  // namespace

std::string Encode(const std::vector<Item>& items) {
  vt::Node root;
  root.Head = "favorites";
  root.Attrs.push_back({"version", vt::Int(1), {}});
  for (const Item& it : items) {
    vt::Node f;
    f.Head = "favorite";
    f.Attrs.push_back({"kind", vt::String(favKindName(it.Kind)), {}});
    f.Attrs.push_back({"label", vt::String(it.Label), {}});
    switch (Kind(it.Kind)) {
      case Kind::Asset: f.Attrs.push_back({"asset", vt::AssetRef(it.Asset), {}}); break;
      case Kind::Node:
        f.Attrs.push_back({"scene", vt::String(it.Scene), {}});
        f.Attrs.push_back({"node", vt::NodeRef(it.Node), {}});
        break;
      case Kind::Command: f.Attrs.push_back({"command", vt::String(it.Command), {}}); break;
    }
    root.Blocks.push_back(std::move(f));
  }
  return vt::Write(root);
}

// A parse failure or a wrong head rejects the whole file, while a bad entry is skipped and the
// rest are kept.
errs::Result<std::vector<Item>> Decode(std::string_view data) {
  auto doc = vt::Parse(data, "favorites.vntext");
  if (!doc) return std::unexpected(doc.error());
  if (doc->Head != "favorites")
    return std::unexpected(errs::New("editor.document", "not a favorites file", errs::F("head", doc->Head)));
  std::vector<Item> out;
  for (const vt::Node& n : doc->Blocks) {
    if (n.Head != "favorite") continue;
    const std::string kind = favAttr(n, "kind");
    Item it;
    it.Label = favAttr(n, "label");
    if (kind == "asset") {
      const std::string a = favAttr(n, "asset");
      // The length is tested first, so an id of 31 characters is dropped without being parsed.
      auto id = a.size() == 32 ? ids::ParseAssetID(a) : std::unexpected(errs::Plain("bad id"));
      if (!id) continue;
      it.Kind = uint8_t(Kind::Asset);
      it.Asset = *id;
    } else if (kind == "node") {
      it.Scene = favAttr(n, "scene");
      const std::string nd = favAttr(n, "node");
      auto id = nd.size() == 32 ? ids::ParseNodeID(nd) : std::unexpected(errs::Plain("bad id"));
      if (it.Scene.empty() || !id) continue;
      it.Kind = uint8_t(Kind::Node);
      it.Node = *id;
    } else if (kind == "command") {
      it.Command = favAttr(n, "command");
      if (it.Command.empty()) continue;
      it.Kind = uint8_t(Kind::Command);
    } else {
      continue;
    }
    // The first entry of a target counts; a repeat would survive the toggle that removes it.
    if (std::any_of(out.begin(), out.end(), [&](const Item& x) { return Same(x, it); })) continue;
    out.push_back(std::move(it));
  }
  return out;
}

// Bytes that cannot be loaded leave an empty list and no error; bytes that cannot be decoded set
// err_ as well. The undecodable file stays on disk until the next change writes over it.
Store Store::Load(std::string_view root) {
  Store s;
  s.root_ = std::string(root);
  if (root.empty()) return s;
  const auto bytes = state::LoadFavorites(root);
  if (!bytes) return s;
  auto items = Decode(*bytes);
  if (!items)
    s.err_ = items.error();
  else
    s.items_ = std::move(*items);
  VORN_VALIDATE(s.valid());
  return s;
}

// Returns an empty string when the list is in order, otherwise the message. Starting j at i + 1
// compares each pair once.
const char* Store::valid() const {
  for (size_t i = 0; i < items_.size(); ++i)
    for (size_t j = i + 1; j < items_.size(); ++j)
      if (Same(items_[i], items_[j])) return "a favourite is listed twice";
  return "";
}

bool Store::Has(const Item& it) const {
  for (const Item& x : items_)
    if (Same(x, it)) return true;
  return false;
}

std::pair<bool, errs::Status> Store::ToggleItem(const Item& it) {
  for (auto x = items_.begin(); x != items_.end(); ++x)
    if (Same(*x, it)) {
      // Erasing invalidates the loop's iterator, so the function has to return from here. One
      // erase is enough because a target is listed at most once.
      items_.erase(x);
      VORN_VALIDATE(valid());
      return {false, save()};
    }
  items_.push_back(it);
  VORN_VALIDATE(valid());
  return {true, save()};
}

// An item that is not in the list counts as success, with no write and no new revision.
errs::Status Store::Remove(const Item& it) {
  for (auto x = items_.begin(); x != items_.end(); ++x)
    if (Same(*x, it)) {
      items_.erase(x);
      VORN_VALIDATE(valid());
      return save();
    }
  return {};
}

// The revision follows the list in memory, not the file: it goes up even when the write fails or
// there is no root to write to.
errs::Status Store::save() {
  ++rev_;
  if (root_.empty()) return {};
  return state::SaveFavorites(root_, Encode(items_));
}

Description Describe(const Env& env, const Item& it) {
  switch (Kind(it.Kind)) {
    case Kind::Asset: {
      if (env.Pipeline) {
        if (auto [path, ok] = env.Pipeline->PathOf(it.Asset); ok) {
          const size_t slash = path.rfind('/');
          // "textures/hero.png" gives the title "hero.png" and the detail "textures"; a path
          // without a slash, such as "top.png", gives the detail ".".
          return {slash == std::string::npos ? path : path.substr(slash + 1),
                  slash == std::string::npos ? "." : path.substr(0, slash), "file.scene", true};
        }
      }
      return {it.Label, "missing asset", "file.unknown", false};
    }
    // The scene is not opened to look for the node, so Exists is true here without a check; Open
    // is where a missing node comes to light.
    case Kind::Node: return {it.Label, it.Scene, "cat.node", true};
    default: {
      if (env.Commands) {
        if (auto [d, ok] = env.Commands->Get(it.Command); ok)
          return {d.Title(), d.Category + "  " + d.KeysText(), "tool.select", true};
      }
      return {it.Label, "unknown action", "tool.select", false};
    }
  }
}

errs::Status Open(const Env& env, const Item& it) {
  switch (Kind(it.Kind)) {
    case Kind::Asset: {
      if (env.Pipeline) {
        if (auto [path, ok] = env.Pipeline->PathOf(it.Asset); ok) {
          if (env.Nav) env.Nav->Open(context::Location{.Path = path, .Offset = -1});
          return {};
        }
      }
      return std::unexpected(errs::New("editor.command", it.Label + " is no longer in the project"));
    }
    case Kind::Node: {
      if (!env.Docs) return std::unexpected(errs::New("editor.command", it.Label + " is no longer in " + it.Scene));
      auto doc = env.Docs->Open(it.Scene);
      if (!doc) return std::unexpected(doc.error());
      scene::Scene* sc = (*doc)->Scene();
      // The scene can open although the node is gone. The test comes before the selection is set,
      // so a failure leaves the selection and the hierarchy panel alone.
      if (sc && sc->IsAlive(sc->Handle(it.Node))) {
        if (env.Selection) {
          const selection::Item one{(*doc)->ID, it.Node};
          env.Selection->Set(std::span(&one, 1));
        }
        if (env.ShowHierarchy) env.ShowHierarchy();
        return {};
      }
      return std::unexpected(errs::New("editor.command", it.Label + " is no longer in " + it.Scene));
    }
    case Kind::Command: {
      if (env.Commands) {
        // An empty Enabled means the command has no condition. A disabled command gets the same
        // error as an unknown one, and Run is not called.
        if (auto [d, ok] = env.Commands->Get(it.Command); ok && (!d.Enabled || d.Enabled()))
          return env.Commands->Run(it.Command);
      }
      return std::unexpected(errs::New("editor.command", "this action is not available right now"));
    }
  }
  return {};
}

}  // namespace vorn::editor::core::favorites
