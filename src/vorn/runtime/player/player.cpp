/*
 * Turns the data folder of an exported game into the project and bundle a run needs. Locate works
 * out the data folder and the root, which are the two arguments Load takes. Load parses the
 * manifest, spreads its game block over the project, reads the asset index, and then reads the
 * compiled scripts through a file system mounted on the folder. The index and the file system move
 * into the bundle at the very end, after their last use here.
 */
#include "vorn/core/proc/proc.hpp"
#include "vorn/runtime/player/player.hpp"

#include <unistd.h>

#include <climits>
#include <unordered_map>

#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/asset/index.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::runtime::player {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace vntext = vorn::format::vntext;

namespace {

// A missing field and an empty one look alike to the caller, so a manifest without an engine or a
// name still loads.
std::string playerText(const vntext::Node& n, std::string_view field) {
  const vntext::Value* v = n.Field(field);
  return v ? std::string(v->Str()) : std::string();
}

errs::Error playerBad(const std::string& path, std::string what) {
  return errs::New("asset.load_failed", "the game data is damaged: " + std::move(what), errs::F("path", path));
}

}  // namespace

errs::Result<Game> Load(const std::string& dataDir, const std::string& root) {
  const std::string path = strs::Join({dataDir, "manifest.vntext"});
  auto text = project::ReadFile(path);
  if (!text) return std::unexpected(errs::Wrap("asset.load_failed", "cannot read the game data", text.error()));
  auto doc = vntext::Parse(*text, "manifest.vntext");
  if (!doc) return std::unexpected(errs::Wrap("asset.load_failed", "cannot read the game data", doc.error()));
  if (doc->Head != "manifest") return std::unexpected(playerBad(path, "it is no data manifest"));
  const vntext::Node* game = doc->Block("game");
  const vntext::Node* index = doc->Block("index");
  if (!game || !index) return std::unexpected(playerBad(path, "it has no game or no index"));

  Game g;
  g.Engine = playerText(*doc, "engine");
  g.Profile = playerText(*doc, "profile");
  g.Target = playerText(*doc, "target");
  project::Project& p = g.Project;
  p.Root = root;
  p.Name = playerText(*game, "name");
  p.Module = playerText(*game, "module");
  p.GameVersion = playerText(*game, "version");
  // An id that does not parse leaves MainScene at its default; the load goes on.
  if (auto id = core::ids::ParseAssetID(playerText(*game, "mainScene"))) p.MainScene = *id;
  for (const auto& b : game->Blocks) {
    if (b.Head == "window") {
      // Without a width or height the project keeps its own default, while a missing title becomes
      // empty.
      if (const auto* v = b.Field("width")) p.Window.Width = v->Int();
      if (const auto* v = b.Field("height")) p.Window.Height = v->Int();
      p.Window.Title = playerText(b, "title");
    } else if (b.Head == "defaults") {
      // The parsed document ends with this call, so the project gets copies of the blocks.
      p.Settings = std::make_shared<vntext::Node>(b);
    } else {
      p.Extra.push_back(std::make_shared<vntext::Node>(b));
    }
  }

  // ReadIndex takes text, so the nested block is written out again first.
  auto idx = asset::ReadIndex(vntext::Write(*index), path);
  if (!idx) return std::unexpected(errs::Wrap("asset.load_failed", "cannot read the game data", idx.error()));
  auto files = std::make_shared<vfs::VFS>();
  if (auto ok = files->Mount(vfs::Mount{.Scheme = "data", .Root = dataDir, .ReadOnly = true}); !ok)
    return std::unexpected(ok.error());

  // The compiled scripts, one module a package.
  std::unordered_map<std::string, std::vector<uint8_t>> compiled;
  // The callback cannot return an error from Load, so the first one is kept here. Its return
  // leaves just the current entry, and the check at its top skips those that follow.
  errs::Error failed;
  idx->Each([&](asset::Entry& e) {
    if (failed || e.Kind != "script" || e.Missing) return;
    for (const auto& a : e.Artifacts) {
      if (a.Kind != "script" || a.Name.empty()) continue;
      auto bytes = files->ReadFile(a.Path);
      if (!bytes) {
        failed = errs::Wrap("asset.load_failed", "cannot read a script artifact", bytes.error(), errs::F("package", a.Name));
        return;
      }
      // Keyed by package: a later artifact with the same name replaces the earlier one.
      compiled[a.Name] = std::move(*bytes);
    }
  });
  if (failed) return std::unexpected(failed);
  auto mods = script::runtime::DecodeAll(compiled);
  if (!mods) return std::unexpected(mods.error());
  auto prog = std::make_shared<app::Program>();
  // A game without scripts gets the program id 0.
  prog->ID = compiled.empty() ? 0 : 1;
  for (const auto& m : *mods) prog->Modules[m->Package] = m;

  auto bundle = std::make_shared<app::Bundle>();
  bundle->Index = std::make_shared<const asset::Index>(std::move(*idx));
  bundle->Artifacts = std::move(files);
  bundle->Scripts = std::move(prog);
  g.Bundle = std::move(bundle);
  return g;
}

// For a program /Apps/Jumper.app/Contents/MacOS/jumper the data is
// /Apps/Jumper.app/Contents/Resources/data, while the root stays the MacOS folder.
errs::Result<Where> Locate() {
  auto self = core::proc::Self();
  if (!self) return std::unexpected(errs::New("vfs.io", "cannot find the running program"));
  const std::string dir = strs::Dir(*self);
  // A macOS bundle keeps the program in Contents/MacOS and the data in Contents/Resources.
  if (strs::Base(dir) == "MacOS") {
    const std::string res = strs::Join({strs::Dir(dir), "Resources", "data"});
    if (project::Exists(res)) return Where{res, dir};
  }
  // Also reached in a MacOS folder without Resources/data. Whether this folder exists is not
  // checked here; Load fails when it cannot read the manifest.
  return Where{strs::Join({dir, "data"}), dir};
}

}  // namespace vorn::runtime::player
