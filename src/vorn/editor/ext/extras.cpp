// The smaller contributions of module editor parts: project settings pages, vector layers
// over the scene view, profiler sections, an asset kind's own view and player, create
// actions, outside-file importers and thumbnail handlers. Each registration checks its
// input and stores nothing when it refuses; every callback runs behind a guard that turns
// an exception into a request to disable the owner, and runs nothing once it is disabled.
#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::ext {

namespace ctxns = vorn::editor::core::context;

namespace {

// Builds a refusal that names the owner in a module field, which shows up at the end of the text,
// as in "module=lights".
errs::Status extrasRefused(std::string msg, std::string_view owner) {
  return std::unexpected(errs::New("editor.panel", std::move(msg), errs::F("module", owner)));
}
// Variant without the module field, used for create actions and external file imports. The tests
// compare whole texts, so moving a call from one variant to the other changes what they see.
errs::Status extrasRefused(std::string msg) { return std::unexpected(errs::New("editor.panel", std::move(msg))); }

// The first reason an extension list is refused, against the importers already there.
std::string extensionProblem(const std::vector<std::string>& exts, std::string_view key,
                             const std::vector<ctxns::ExternalFileImport>& existing) {
  // The first offending extension decides the message. The key is also compared inside this loop,
  // so an empty list would skip that check; the caller refuses empty lists beforehand.
  for (size_t i = 0; i < exts.size(); ++i) {
    const std::string& e = exts[i];
    // Needs the dot and at least one character after it, so "." and "ies" both fail, as does
    // anything with a path separator of either kind.
    if (e.size() < 2 || e.front() != '.' || e.find_first_of("/\\") != std::string::npos)
      return "invalid external file extension " + e;
    // Looks only at earlier entries, so each pair is compared once and the later spelling is
    // named: for .iesx and .IESX the message says .IESX.
    for (size_t j = 0; j < i; ++j)
      if (vorn::core::strs::LowerASCII(exts[j]) == vorn::core::strs::LowerASCII(e)) return "duplicate external file extension " + e;
    for (const auto& h : existing) {
      // Keys are compared exactly, extensions without regard to ASCII case. For each existing
      // importer the key comes first, so a clash in both is reported as a duplicate import.
      if (h.Key == key) return "duplicate external file import " + std::string(key);
      for (const auto& other : h.Extensions)
        if (vorn::core::strs::LowerASCII(other) == vorn::core::strs::LowerASCII(e)) return "external file extension is already registered " + e;
    }
  }
  return {};
}

// A destination folder the importer may write under: project-relative and inside it.
bool importFolderInside(std::string_view folder) {
  // Cleaning comes first because a path can climb out in the middle: "assets/../../up" becomes
  // "../up". The last test includes the slash, so a folder whose name merely starts with two dots
  // is not refused.
  const std::string clean = core::document::CleanPath(folder);
  return !clean.starts_with('/') && clean != ".." && !clean.starts_with("../");
}

}  // namespace

errs::Status Registry::SettingsPage(std::string_view section,
                                    std::function<bool(EditorCtx&, engine::module::SectionValue&)> draw,
                                    std::vector<i18n::Text> keywords) {
  // The owner is copied now, while its hook is running. When the page is drawn later, ext() would
  // name whoever is current then.
  const std::string owner = ext();
  EditorCtx* ed = deps.Editor;
  if (!ed || !draw) return extrasRefused("settings page needs a draw function", owner);
  // A hub without a section list is treated like an unknown section. The page takes its title and
  // order from the section, so it cannot exist without one.
  const engine::module::Section* desc = ed->Sections ? ed->Sections->Desc(section) : nullptr;
  if (!desc) return extrasRefused("settings page " + std::string(section) + " has no project section", owner);
  if (ed->Pages->Has(section))
    return extrasRefused("settings page " + std::string(section) + " is already registered", owner);
  core::services::SettingsPage p;
  p.Section = std::string(section);
  p.Title = desc->Title;
  p.Order = desc->Order;
  p.Keywords = std::move(keywords);
  p.Draw = [this, owner, ed, draw = std::move(draw)](engine::module::SectionValue& v) {
    // Stays false when draw throws or the owner is disabled, so the caller sees no change to
    // store.
    bool changed = false;
    Safe(owner, *this, [&] { changed = draw(*ed, v); });
    return changed;
  };
  // The page is not entered in the owner's records, so disabling does not remove it; it stays in
  // the list and its guard draws nothing.
  ed->Pages->Add(std::move(p));
  return {};
}

errs::Status Registry::Vectors(std::string_view id, i18n::Text title,
                               std::function<void(core::context::VectorSink&)> draw) {
  const std::string owner = ext();
  EditorCtx* ed = deps.Editor;
  if (!ed || id.empty() || !draw) return extrasRefused("vector layer needs an id and a draw function", owner);
  const std::string lid(id);
  auto& layers = ed->Vectors;
  // IDs are unique across owners, since the toggle name and the removal below are both derived
  // from the ID alone.
  if (std::any_of(layers.begin(), layers.end(), [&](const ctxns::VectorLayer& l) { return l.ID == lid; }))
    return extrasRefused("vector layer " + lid + " is already registered", owner);
  layers.push_back({lid, title, [this, owner, draw = std::move(draw)](core::context::VectorSink& s) {
                      Safe(owner, *this, [&] { draw(s); });
                    }});
  // Without a command registry there is no toggle. The layer is stored and recorded, but its
  // overlay switch is not turned on.
  if (!deps.Commands) {
    own(owner).vectors.push_back(lid);
    return {};
  }
  const std::string toggle = "vectors." + lid;
  // Switched on before the command exists, so a new layer starts visible. The failure path below
  // has to switch it off again.
  ed->Overlay.Set(toggle, true);
  command::Desc d;
  d.ID = toggle;
  d.Name = title.En;
  d.Category = "Vectors";
  // The label asks for the text on each call, so it can follow the current language, while Name
  // keeps the English text.
  d.Label = [title] { return title.String(); };
  // The layer is already in the list, so the size counts it: the first layer gets 201, the second
  // 202.
  d.Order = 200 + int64_t(layers.size());
  d.Checked = [ed, toggle] { return ed->Overlay.On(toggle); };
  d.Run = [ed, toggle]() -> errs::Status {
    ed->Overlay.Toggle(toggle);
    return {};
  };
  // Goes through the registry's own Command, so the toggle is booked to the same owner and goes
  // away with it.
  if (auto st = Command(std::move(d)); !st) {
    // Nothing stays half-registered: without its command the layer could never be hidden.
    ed->Overlay.Set(toggle, false);
    // Erasing by ID removes just the layer added above, because the duplicate check let no other
    // layer with this ID through.
    std::erase_if(layers, [&](const ctxns::VectorLayer& l) { return l.ID == lid; });
    return st;
  }
  own(owner).vectors.push_back(lid);
  return {};
}

// Has no status to return, so a missing editor or draw function is ignored silently. Sections are
// not recorded for the owner and stay listed after it is disabled.
void Registry::Profiler(i18n::Text title, bool play, std::function<void(EditorCtx&)> draw) {
  EditorCtx* ed = deps.Editor;
  if (!ed || !draw) return;
  const std::string owner = ext();
  ed->Profiler->Add({std::move(title), play, [this, owner, ed, draw = std::move(draw)] {
                       Safe(owner, *this, [&] { draw(*ed); });
                     }});
}

errs::Status Registry::AssetInspector(std::string_view kind, std::function<void(EditorCtx&, AssetID)> draw) {
  EditorCtx* ed = deps.Editor;
  // Without an editor hub there is nothing to extend, and that counts as success; the settings
  // page and vector layer above refuse in the same situation.
  if (!ed) return {};
  const std::string owner = ext();
  if (kind.empty() || !draw) return extrasRefused("asset inspector needs an artifact kind and a draw function", owner);
  if (ed->AssetViews.contains(kind))
    return extrasRefused("asset inspector for " + std::string(kind) + " is already registered", owner);
  ed->AssetViews.emplace(std::string(kind), [this, owner, draw = std::move(draw)](EditorCtx& e, AssetID id) {
    // Does the work of Safe by hand, since the UI stacks must be restored between catching the
    // exception and asking for the owner to be disabled.
    if (IsDisabled(owner)) return;
    // A view that throws halfway through its layout leaves the stacks as they were.
    const ui::core::Mark mark = e.UI ? e.UI->Mark() : ui::core::Mark{};
    try {
      draw(e, id);
    } catch (...) {
      if (e.UI) e.UI->Restore(mark);
      Disable(owner, errs::DescribeCurrentException());
    }
  });
  own(owner).assets.push_back(std::string(kind));
  return {};
}

errs::Status Registry::AssetPlayer(std::string_view kind, ctxns::AssetPlayer p) {
  EditorCtx* ed = deps.Editor;
  if (!ed) return {};
  const std::string owner = ext();
  if (kind.empty() || !p.Play || !p.Stop || !p.Playing)
    return extrasRefused("asset player needs a kind and Play, Stop and Playing functions", owner);
  if (ed->AssetPlayers.contains(kind))
    return extrasRefused("asset player for " + std::string(kind) + " is already registered", owner);
  // All three functions are wrapped, so a player that throws in one of them queues its owner.
  ctxns::AssetPlayer g;
  g.Play = [this, owner, play = std::move(p.Play)](EditorCtx& e, AssetID id) {
    // A default status means success. A Play that throws therefore returns success here, and the
    // fault shows up only through the request to disable the owner.
    errs::Status out;
    Safe(owner, *this, [&] { out = play(e, id); });
    return out;
  };
  g.Stop = [this, owner, stop = std::move(p.Stop)](EditorCtx& e) { Safe(owner, *this, [&] { stop(e); }); };
  g.Playing = [this, owner, playing = std::move(p.Playing)](EditorCtx& e) {
    // The zero ID stands for nothing playing, which is also the answer once the owner is disabled.
    AssetID out{};
    Safe(owner, *this, [&] { out = playing(e); });
    return out;
  };
  ed->AssetPlayers.emplace(std::string(kind), std::move(g));
  own(owner).players.push_back(std::string(kind));
  return {};
}

errs::Status Registry::CreateAction(core::services::CreateAction a) {
  EditorCtx* ed = deps.Editor;
  if (!ed) return {};
  const std::string owner = ext();
  if (a.Key.empty() || a.Name.empty() || !a.Run) return extrasRefused("create action needs key, name and handler");
  if (ed->CreateActions->Has(a.Key)) return extrasRefused("duplicate create action " + a.Key);
  // The original function moves into the guard, which then takes its place in the action, so the
  // hub never holds the bare one.
  a.Run = [this, owner, run = std::move(a.Run)](vorn::core::ids::NodeID parent) {
    errs::Status out;
    Safe(owner, *this, [&] { out = run(parent); });
    return out;
  };
  // Optional. An absent folder handler is left empty, because wrapping it would make it look
  // present and then fail when called.
  if (a.RunInFolder)
    a.RunInFolder = [this, owner, run = std::move(a.RunInFolder)](std::string_view folder) {
      errs::Status out;
      Safe(owner, *this, [&] { out = run(folder); });
      return out;
    };
  // Copied before the action is moved away, since the record below needs it.
  const std::string key = a.Key;
  ed->CreateActions->Add(std::move(a));
  own(owner).createActions.push_back(key);
  return {};
}

errs::Status Registry::ExternalFileImport(ctxns::ExternalFileImport imp) {
  EditorCtx* ed = deps.Editor;
  if (!ed) return {};
  const std::string owner = ext();
  if (imp.Key.empty() || imp.Extensions.empty() || !imp.Import)
    return extrasRefused("external file import needs a key, extensions and handler");
  if (std::string why = extensionProblem(imp.Extensions, imp.Key, ed->ExternalFileImports); !why.empty())
    return extrasRefused(std::move(why));
  using Result = ctxns::ExternalFileImport::Result;
  imp.Import = [this, owner, ed, import = std::move(imp.Import)](std::string_view outside,
                                                                 std::string_view folder) -> Result {
    // Safe would also skip the import for a disabled owner, but then the message below would say
    // that it failed and not that the extension is disabled.
    if (IsDisabled(owner))
      return {{}, false, errs::New("editor.panel", "external file import of extension " + owner + " is disabled")};
    // The importer writes under the destination folder, which must be the project's.
    if (!importFolderInside(folder))
      return {{}, false, errs::New("editor.panel", "import folder " + std::string(folder) + " is outside the project")};
    // Tells a finished import from one that threw. Without it the default result would pass for an
    // import that returned no error.
    bool done = false;
    Result out;
    Safe(owner, *this, [&] {
      out = import(outside, folder);
      done = true;
    });
    if (!done) return {{}, false, errs::New("editor.panel", "external file import failed in extension " + owner)};
    // What it made must be an asset of the project: files it wrote elsewhere are none.
    if (!out.Err && !out.ID.IsZero() && ed->Pipeline && !ed->Pipeline->PathOf(out.ID).second)
      return {{}, false, errs::New("editor.panel", "external file import of extension " + owner +
                                                       " returned an asset that is not in the project")};
    // An error from the importer passes through unchanged, as does a zero ID; the pipeline is
    // asked only about a nonzero ID that came without an error.
    return out;
  };
  const std::string key = imp.Key;
  ed->ExternalFileImports.push_back(std::move(imp));
  own(owner).externalImports.push_back(key);
  return {};
}

errs::Status Registry::Thumbnail(std::string_view kind, core::preview::Handler h) {
  EditorCtx* ed = deps.Editor;
  core::preview::Thumbnails* previews = ed && ed->Thumbs ? ed->Thumbs->Previews() : nullptr;
  // No preview service behind the thumbnails means success with nothing stored, so an extension
  // can register handlers without asking first.
  if (!previews) return {};
  const std::string owner = ext(), k(kind);
  // Absent functions stay absent, so the service judges the handler as the extension supplied it.
  if (h.Render)
    h.Render = [this, owner, k, render = std::move(h.Render)](const asset::Entry& e,
                                                              int size) -> errs::Result<core::preview::Surface> {
      if (IsDisabled(owner)) return std::unexpected(errs::Plain("thumbnail " + k + ": extension is disabled"));
      try {
        return render(e, size);
      } catch (...) {
        const errs::Error err = errs::Plain("thumbnail " + k + ": " + errs::DescribeCurrentException());
        // The prefixed text is used for the disable request too, so the owner's recorded reason
        // names the thumbnail kind.
        Disable(owner, err.Text());
        return std::unexpected(err);
      }
    };
  // A card or hover function that throws costs its card, not its module.
  if (h.Build)
    h.Build = [this, owner, build = std::move(h.Build)](core::preview::Card& c) -> core::preview::Built {
      // Built starts with its Handled flag. True together with an error claims the card and
      // reports why it could not be built.
      if (IsDisabled(owner)) return {true, errs::Plain(owner + " preview: extension is disabled")};
      try {
        return build(c);
      } catch (...) {
        return {true, errs::Plain(owner + " preview: " + errs::DescribeCurrentException())};
      }
    };
  if (h.Motion)
    h.Motion = [this, owner, motion = std::move(h.Motion)](
                   core::preview::Card& c) -> errs::Result<core::preview::Motion> {
      if (IsDisabled(owner)) return std::unexpected(errs::Plain(owner + " hover preview: extension is disabled"));
      try {
        return motion(c);
      } catch (...) {
        return std::unexpected(errs::Plain(owner + " hover preview: " + errs::DescribeCurrentException()));
      }
    };
  // Taken before the handler is moved. Removal needs it together with the kind, because handlers
  // are unregistered by that pair.
  const std::string component = h.Component;
  // The service may refuse as well, for instance a handler without a version. Its error goes back
  // unchanged and nothing is recorded.
  if (auto st = previews->Register(kind, std::move(h)); !st) return st;
  own(owner).thumbs.push_back({k, component});
  return {};
}

// Undoes an owner's entries from the keys recorded at registration. The editor must be set.
// Settings pages and profiler sections have no record here and rely on their guards.
void Registry::takeBackFromEditor(const Owned& o) {
  EditorCtx& ed = *deps.Editor;
  for (const auto& key : o.createActions) ed.CreateActions->Remove(key);
  for (const auto& key : o.externalImports) {
    auto& list = ed.ExternalFileImports;
    // One match is enough, since a duplicate key is refused at registration.
    if (auto it = std::find_if(list.begin(), list.end(), [&](const auto& h) { return h.Key == key; }); it != list.end())
      list.erase(it);
  }
  if (core::preview::Thumbnails* previews = ed.Thumbs ? ed.Thumbs->Previews() : nullptr)
    for (const auto& t : o.thumbs) previews->UnregisterComponent(t.kind, t.component);
  if (ed.Docs)
    for (const auto& id : o.documents) ed.Docs->Handlers().Unregister(id);
  // Kinds are refused when already taken, so erasing by kind cannot hit another owner's view; the
  // same holds for the players below.
  for (const auto& kind : o.assets) ed.AssetViews.erase(kind);
  for (const auto& kind : o.players) ed.AssetPlayers.erase(kind);
  // The layers stay registered and guarded; switched off, they are no longer drawn.
  for (const auto& id : o.vectors) ed.Overlay.Set("vectors." + id, false);
}

}  // namespace vorn::editor::ext
