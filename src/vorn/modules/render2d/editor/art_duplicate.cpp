// "Duplicate for This Object": one scene object gets its own copy of the drawing its sprite
// comes from, with the clips and controllers it uses that show that drawing's frames. The
// plan reads every project file once and guards it, takes snapshots of open documents and
// checks them again before writing; the new files are written in one source transaction,
// then the object's references move to the copies as one undoable scene step.
#include <algorithm>
#include <map>
#include <set>

#include "vorn/art/session.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::render2d::editor {

namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;
namespace artedit = vorn::editor::core::artedit;
namespace cmds = vorn::editor::core::history::commands;
namespace vt = vorn::format::vntext;
namespace artsrc = vorn::asset::importers::artsource;
using asset::pipeline::SourceEdit;

namespace {

// Shared by the failed snapshot checks in `read` and `artDupSubmit`, so a stale document gives the
// user the same notice at either point.
errs::Error artDupRevisionChanged() { return errs::Plain("art: document revision changed"); }

std::string artDupSelectionChanged() {
  return i18n::Tr("editor.art.duplicate_selection_changed", "The selected object's sprite changed. Open the action again.");
}

// The name a frame's texture has as a sub-asset. `art` hashes it with the old drawing's ID to find
// what is referenced now, and `artDupSubmit` hashes it with the new drawing's ID to get the
// replacement. Both sides must build the name identically, or references would move to textures
// that do not exist.
std::string artDupFrameName(const art::ID& frame) { return "frame_" + frame + "_albedo"; }

// The working state of one duplication: what was read, the snapshot checks, the id map
// and the planned writes.
struct artDuplication {
  EditorCtx* ed = nullptr;
  // Path to the bytes on disk at the first read. Later reads never replace an entry, and the
  // entries end up as read-only guards in the write transaction.
  std::map<std::string, std::string> guards;
  // One check per open document that was read, true while that document is still the same object
  // at the same revision.
  std::vector<std::function<bool()>> current;
  // Old asset to the asset that replaces it. An ID mapped to itself means the animation was
  // examined and needs no copy.
  std::map<AssetID, AssetID> ids;
  // Animations on the current recursion path of `animation`; meeting one of them again is a cycle.
  std::set<AssetID> visiting;
  // Paths already given to new files of this plan. None of them is on disk until the transaction
  // runs, so name collisions within the plan have to be caught here.
  std::set<std::string> planned;
  // The confirmed drawing path without its extension; names and folder of the copied clips and
  // controllers derive from it.
  std::string base;
  std::vector<SourceEdit> edits;

  // Returns the text to work from, which is the open editor's unsaved text if the file is open as
  // a script, while the disk bytes are what gets guarded. A missing file is an error, so a plan
  // never rests on a source that is not there.
  errs::Result<std::string> read(const std::string& path);
  struct artSource {
    std::string bytes;
    asset::SourceMeta meta;
    // Every asset ID under which the picture can be referenced today, mapped to the frame it
    // shows. Several IDs may share a frame: the drawing's own ID and its first frame's texture
    // both give the first frame.
    std::map<AssetID, art::ID> frames;
  };
  errs::Result<artSource> art(const AssetDocument& d);
  // The PNG branch of art: the linked drawing, or the PNG converted into one.
  errs::Result<artSource> png(const AssetDocument& d, asset::SourceMeta meta);
  // Returns the ID to use in place of the given one: the ID of a planned copy, or the same ID if
  // nothing below it changes.
  errs::Result<AssetID> animation(AssetID id);
  errs::Status rewrite(vt::Value& v, bool& changed);
  errs::Status rewrite(vt::Node& n, bool& changed);
  // True when nothing was open, since an empty list of checks passes.
  bool stillCurrent() const {
    return std::all_of(current.begin(), current.end(), [](const auto& c) { return c(); });
  }
};

errs::Result<std::string> artDuplication::read(const std::string& path) {
  auto it = guards.find(path);
  if (it == guards.end()) {
    auto b = ed->Sources->SourceBytes(path);
    if (!b) return std::unexpected(errs::Plain("art: cannot snapshot source " + path + ": " + b.error().Text()));
    if (!*b) return std::unexpected(errs::Plain("art: cannot snapshot missing source " + path));
    it = guards.emplace(path, std::move(**b)).first;
  }
  if (auto* s = ed->Docs->Script(path); s != nullptr && s->Code != nullptr) {
    // A script in conflict has no single agreed text to copy, so the action stops instead of
    // choosing one.
    if (s->Conflict) return std::unexpected(artDupRevisionChanged());
    const uint64_t rev = s->Code->Rev();
    docns::Manager* docs = ed->Docs;
    // The manager is asked for the script again before anything is dereferenced. A closed and
    // reopened script fails on the pointer or the revision, and the captured `s` is only compared,
    // not followed.
    current.push_back([docs, s, rev, path] {
      auto* now = docs->Script(path);
      return now == s && now->Code != nullptr && now->Code->Rev() == rev && !now->Conflict;
    });
    return s->Code->Bytes();
  }
  return it->second;
}

// Produces the bytes, import settings and frame map of the drawing behind a document. The meta
// file is read before the branch on the extension, so it is guarded for PNGs as well.
errs::Result<artDuplication::artSource> artDuplication::art(const AssetDocument& d) {
  auto metaBytes = read(d.Path + ".meta");
  if (!metaBytes) return std::unexpected(metaBytes.error());
  auto meta = asset::ParseSourceMeta(*metaBytes, d.Path + ".meta");
  if (!meta) return std::unexpected(meta.error());
  if (vorn::core::strs::LowerASCII(artPathExtension(d.Path)) == ".png") return png(d, std::move(*meta));
  artSource out;
  // Read even if an open document is about to supply the bytes, because this puts the file on disk
  // under guard too.
  auto bytes = read(d.Path);
  if (!bytes) return std::unexpected(bytes.error());
  out.bytes = std::move(*bytes);
  // An open drawing wins over its file, so unsaved pixels reach the copy. Pending recovery or a
  // half-finished gesture is refused, as the pixels are not settled then.
  if (auto m = artedit::FromBinding(d)) {
    if (m->PendingRecovery)
      return std::unexpected(errs::Plain("art: recover or discard the pending recovery before duplicating"));
    if (m->Gesture()) return std::unexpected(errs::Plain("art: finish or cancel the current gesture before duplicating"));
    auto snap = m->PreviewSnapshot();
    if (!snap) return std::unexpected(snap.error());
    out.bytes = std::move(snap->Bytes);
    const uint64_t rev = snap->Revision;
    docns::Manager* docs = ed->Docs;
    const AssetDocument* doc = &d;
    // Weak, so a question left open does not keep a closed drawing alive.
    std::weak_ptr<artedit::Document> weak = m;
    const AssetID asset = d.Asset;
    current.push_back([docs, doc, weak, rev, asset] {
      auto m = weak.lock();
      // The order matters: `doc` is a raw pointer and is followed on the next line only after the
      // manager has confirmed that it still returns this very document for the asset. Revision 0
      // never counts as current.
      if (!m || rev == 0 || docs->AssetDoc(asset) != doc || m->PendingRecovery || m->Closed()) return false;
      return artedit::FromBinding(*doc) == m && m->PreviewRevision() == rev;
    });
  }
  // Decoded only to list the frames, and closed straight after. Bytes that do not decode stop the
  // action before the user is asked anything.
  auto doc = ::vorn::art::Decode(std::span(reinterpret_cast<const uint8_t*>(out.bytes.data()), out.bytes.size()), {});
  if (!doc) return std::unexpected(doc.error());
  const ::vorn::art::Info info = (*doc)->GetInfo();
  (*doc)->Close();
  for (const auto& f : info.Frames) {
    const std::string name = artDupFrameName(f.Id);
    AssetID old = artsrc::StableID(meta->ID, name);
    // An ID recorded in the meta file takes precedence over the computed one, because that is the
    // ID existing references carry.
    for (const auto& sub : meta->Subs)
      if (sub.Name == name && !sub.ID.IsZero()) old = sub.ID;
    out.frames[old] = f.Id;
  }
  // A reference to the drawing itself, not to one of its frames, is treated as its first frame.
  if (!info.Frames.empty()) out.frames[meta->ID] = info.Frames.front().Id;
  out.meta = std::move(*meta);
  return out;
}

errs::Result<artDuplication::artSource> artDuplication::png(const AssetDocument& d, asset::SourceMeta meta) {
  auto link = artsrc::TextureLinkOf(&meta);
  if (!link) return std::unexpected(link.error());
  if (*link) {
    // A linked PNG is copied as its drawing; its frame textures and the PNG itself show the
    // linked frames.
    auto doc = ed->DocumentForAsset((*link)->Source);
    if (!doc) return std::unexpected(doc.error());
    // The linked drawing goes through the same path as any drawing, so its guard, its
    // open-document check and its own frame IDs are already in the result. The PNG's IDs are added
    // on top, and a sprite may therefore name either side.
    auto out = art(**doc);
    if (!out) return out;
    for (const auto& f : (*link)->Frames) out->frames[f.Asset] = f.Frame;
    if (!(*link)->Frames.empty()) out->frames[d.Asset] = (*link)->Frames.front().Frame;
    return out;
  }
  auto bytes = read(d.Path);
  if (!bytes) return std::unexpected(bytes.error());
  asset::pipeline::ImportContext ctx;
  ctx.ID = d.Asset;
  ctx.Path = d.Path;
  ctx.Source.assign(bytes->begin(), bytes->end());
  ctx.Meta = &meta;
  // Extra files the import asks for go through `read`, which puts them under guard with the PNG
  // and lets a change in any of them stop the write.
  ctx.Read = [this](std::string_view file) -> errs::Result<asset::pipeline::Bytes> {
    auto b = read(std::string(file));
    if (!b) return std::unexpected(b.error());
    return asset::pipeline::Bytes(b->begin(), b->end());
  };
  asset::pipeline::Pipeline* pipe = ed->Sources;
  ctx.Lookup = [pipe](std::string_view p) { return pipe->Lookup(p); };
  ctx.SourcePath = [pipe](const AssetID& id) { return pipe->PathOf(id); };
  auto made = artsrc::ImportTextureDocument(ctx);
  if (!made) return std::unexpected(made.error());
  // Closes the converted document on every way out, including the error returns below.
  struct closeAtEnd {
    std::shared_ptr<::vorn::art::Document> doc;
    ~closeAtEnd() { doc->Close(); }
  } closing{made->Document};
  artSource out;
  if (auto m = artedit::FromBinding(d); m && m->Draft) {
    // Drawn on as a draft: its current pixels are what the object gets.
    if (m->Closed()) return std::unexpected(::vorn::art::ErrClosed());
    if (m->PendingRecovery || m->Gesture())
      return std::unexpected(errs::Plain("art: resolve recovery and finish the gesture before duplicating"));
    if (auto st = m->CheckDraftInputs(); !st) return std::unexpected(st.error());
    const ::vorn::art::Info info = m->Session->Document->GetInfo();
    // The object may refer to any slice of the PNG, so each converted frame must still exist in
    // the draft. Frames added to the draft are fine: they are in the copied bytes but have no old
    // ID to map.
    for (const auto& f : made->Frames)
      if (std::none_of(info.Frames.begin(), info.Frames.end(), [&](const auto& g) { return g.Id == f.Frame; }))
        return std::unexpected(
            errs::Plain("art: an original image frame was removed; resolve its references before duplicating"));
    auto snap = m->PreviewSnapshot();
    if (!snap) return std::unexpected(snap.error());
    out.bytes = std::move(snap->Bytes);
    docns::Manager* docs = ed->Docs;
    std::weak_ptr<artedit::Document> weak = m;
    const AssetDocument* doc = &d;
    // Same check as for an open drawing, with the draft's inputs tested once more, since a draft
    // also depends on the PNG it started from.
    current.push_back([docs, doc, weak, rev = snap->Revision, asset = d.Asset] {
      auto now = weak.lock();
      if (!now || rev == 0 || docs->AssetDoc(asset) != doc || now->PendingRecovery || now->Closed()) return false;
      return now->CheckDraftInputs() && artedit::FromBinding(*doc) == now && now->PreviewRevision() == rev;
    });
  } else {
    auto encoded = made->Document->Encode();
    if (!encoded) return std::unexpected(encoded.error());
    out.bytes.assign(encoded->begin(), encoded->end());
  }
  // Keyed by the slices' existing IDs, so a sprite showing the second slice moves to the second
  // slice's frame and not to the first.
  for (const auto& f : made->Frames) out.frames[f.Asset] = f.Frame;
  if (!made->Frames.empty()) out.frames[d.Asset] = made->Frames.front().Frame;
  // The drawing keeps how the PNG was filtered and its colour space, nothing else of its
  // import settings.
  asset::ImportSettings settings = asset::TextureDefaults();
  for (std::string_view key : {"filter", "colorspace", "srgb"})
    if (const auto* v = meta.Settings.Get(key)) settings.Set(key, *v);
  meta.Settings = std::move(settings);
  out.meta = std::move(meta);
  return out;
}

// Replaces asset references in place, going down through lists and structs. `changed` is only ever
// set, never cleared, so one replaced reference anywhere marks the whole file for copying. An ID
// that does not parse ends the plan with an error.
errs::Status artDuplication::rewrite(vt::Value& v, bool& changed) {
  if (v.Kind() == vt::KindAssetRef) {
    auto id = core::ids::ParseAssetID(v.Str());
    if (!id) return std::unexpected(id.error());
    auto to = animation(*id);
    if (!to) return std::unexpected(to.error());
    if (*to != *id) {
      v = vt::AssetRef(*to);
      changed = true;
    }
    return {};
  }
  if (v.Kind() == vt::KindList)
    for (auto& e : v.MutableList())
      if (auto st = rewrite(e, changed); !st) return st;
  if (v.Kind() == vt::KindStruct)
    for (auto& f : v.MutableObj())
      if (auto st = rewrite(f.Value, changed); !st) return st;
  return {};
}

// Attributes, fields and nested blocks are all walked, so a reference is found at any depth, such
// as a frame texture in the sprite list of a block inside a clip.
errs::Status artDuplication::rewrite(vt::Node& n, bool& changed) {
  for (auto& f : n.Attrs)
    if (auto st = rewrite(f.Value, changed); !st) return st;
  for (auto& f : n.Fields)
    if (auto st = rewrite(f.Value, changed); !st) return st;
  for (auto& b : n.Blocks)
    if (auto st = rewrite(b, changed); !st) return st;
  return {};
}

// Works depth first. For a controller that plays walk and idle, where only walk shows the drawing:
// the walk clip's frame is found in `ids`, so the clip is copied and gets a new ID; idle maps to
// itself; the controller then holds a changed reference and is copied last. Assets that are
// neither in `ids` nor a clip or controller come back as they are.
errs::Result<AssetID> artDuplication::animation(AssetID id) {
  if (auto it = ids.find(id); it != ids.end()) return it->second;
  auto [path, known] = ed->Sources->PathOf(id);
  const std::string ext(artPathExtension(path));
  if (!known || (ext != ".vnanim" && ext != ".vnctrl")) return id;
  // The number here is nesting depth, not a total: at most 256 animations may be open on one path.
  if (visiting.contains(id) || visiting.size() >= 256)
    return std::unexpected(errs::Plain("art: cyclic or excessive animation dependencies"));
  visiting.insert(id);
  // Takes the ID off the path on every return, so an animation reached twice by separate routes is
  // not mistaken for a cycle.
  struct leave {
    std::set<AssetID>& s;
    AssetID id;
    ~leave() { s.erase(id); }
  } leaving{visiting, id};
  auto text = read(path);
  if (!text) return std::unexpected(text.error());
  auto tree = vt::Parse(*text, path);
  if (!tree) return std::unexpected(tree.error());
  bool changed = false;
  auto walked = rewrite(*tree, changed);
  // An unchanged file stays shared. Recording it as its own replacement spares a second parse when
  // another controller state refers to it.
  if (!walked || !changed) {
    ids[id] = id;
    if (!walked) return std::unexpected(walked.error());
    return id;
  }
  // Limits the total. The list starts with the drawing and its meta, and each copy adds two
  // entries: after 255 copies it holds 512 and one more is allowed, after 256 it holds 514 and the
  // next is refused.
  if (edits.size() > 512) return std::unexpected(errs::Plain("art: excessive animation source copies"));
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  // For "assets/anim/walk.vnanim" the slash is at 11, and 23 - 12 - 7 leaves the 4 characters
  // "walk". Without a slash, npos + 1 wraps to 0 and the stem starts at the beginning.
  const std::string stem = path.substr(slash + 1, path.size() - (slash + 1) - ext.size());
  const size_t bslash = base.rfind('/');
  // Copies are placed beside the new drawing, not beside the originals: base "assets/hero copy"
  // and stem "walk" give "assets/hero copy-walk.vnanim".
  const std::string wanted = (bslash == std::string::npos ? base : base.substr(bslash + 1)) + "-" + stem;
  const std::string wantedFolder = bslash == std::string::npos ? "" : base.substr(0, bslash);
  std::string copy = vorn::editor::core::assetops::UniqueFile(*ed, wantedFolder, wanted, ext);
  // Two clips with the same file name in different folders want the same copy name. The second one
  // finds it in `planned` and tries "-2", "-3" and so on.
  for (int k = 2; planned.contains(copy); ++k)
    copy = vorn::editor::core::assetops::UniqueFile(*ed, wantedFolder, wanted + "-" + std::to_string(k), ext);
  // The ID is fixed here, before any file is written, which lets a controller later in the same
  // plan refer to this copy.
  auto meta = ed->Sources->NewSourceMeta(copy);
  if (!meta) return std::unexpected(meta.error());
  planned.insert(copy);
  planned.insert(copy + ".meta");
  edits.push_back({.Path = copy, .After = vt::Write(*tree)});
  edits.push_back({.Path = copy + ".meta", .After = asset::MarshalSourceMeta(*meta)});
  ids[id] = meta->ID;
  return meta->ID;
}

struct artObjectBinding {
  // Type and field name joined by a dot, the form in which the scene step names the property to
  // set.
  std::string field;
  AssetID id;
};

// The object's asset references the action may rebind, in the order sprite, clip,
// controller; missing types, fields, components and empty references are left out.
std::vector<artObjectBinding> artObjectBindings(scene::Scene& sc, scene::NodeHandle n) {
  static constexpr std::pair<std::string_view, std::string_view> rows[] = {
      {"engine.SpriteRenderer", "sprite"}, {"animation.AnimationPlayer", "clip"}, {"animation.Animator", "controller"}};
  std::vector<artObjectBinding> out;
  const schema::Registry* reg = sc.Types() != nullptr ? sc.Types()->Schema() : nullptr;
  if (reg == nullptr) return out;
  for (const auto& [type, field] : rows) {
    // Looked up by name, so a project without the animation types just yields fewer rows.
    const schema::TypeDescriptor* t = reg->ByName(type);
    const schema::FieldDescriptor* f = t != nullptr ? t->Field(field) : nullptr;
    if (f == nullptr) continue;
    auto v = sc.GetProperty(n, t->ID, f->ID);
    if (!v || v->Kind != schema::Kind::AssetRef || v->Asset.IsZero()) continue;
    out.push_back({t->FullName + "." + f->Name, v->Asset});
  }
  return out;
}

// What the question's answer must find unchanged.
struct artDupSituation {
  docns::Manager* docs = nullptr;
  asset::pipeline::Pipeline* pipe = nullptr;
  docns::SceneDocument* doc = nullptr;
  // Any step in the scene's history makes the answer stale, even one that touched another object.
  uint64_t version = 0;
  scene::Scene* scene = nullptr;
  core::ids::NodeID node;

  bool holds(EditorCtx& ed) const {
    // Each pointer is compared with what the editor holds now before it is followed: first the
    // manager, then the document, then the scene. Changing the order could touch a document that
    // has been closed.
    if (ed.Docs != docs || ed.Sources != pipe || docs == nullptr || docs->Active() != doc || doc->IsPlay()) return false;
    if (doc->History.Version() != version || doc->Scene() != scene) return false;
    const scene::NodeHandle h = scene->Handle(node);
    return !h.IsZero() && scene->IsAlive(h);
  }
};

// Runs when the question is confirmed, possibly long after the plan was read. Nothing is written
// before `ApplySources`, so every earlier failure leaves project and scene as they were. Failures
// appear as notices, because no caller is left to return them to.
void artDupSubmit(EditorCtx& ed, const artDupSituation& at, artDuplication& plan, artDuplication::artSource& src,
                  const std::vector<artObjectBinding>& bindings, const std::vector<std::string>& values) {
  auto fail = [&](std::string text) { ed.Notify(ctxns::LevelError, std::move(text)); };
  if (values.size() != 1 || !at.holds(ed)) return fail(artDupSelectionChanged());
  if (!plan.stillCurrent()) return fail(artDupRevisionChanged().Text());
  const std::string path(core::strs::TrimSpace(values[0]));
  // Lower case is used for the comparison only. " assets/Hero Two.VNART " is trimmed, accepted and
  // written with its typed spelling, and the base becomes "assets/Hero Two".
  const std::string ext = vorn::core::strs::LowerASCII(artPathExtension(path));
  if (ext != ".vnart") return fail(i18n::Tr("editor.art.link_extension", "The editable source must use .vnart."));
  // The copy gets an ID of its own; only the import settings and the pivot carry over from the
  // source.
  auto meta = ed.Sources->NewSourceMeta(path);
  if (!meta) return fail(meta.error().Text());
  meta->Settings = src.meta.Settings.Clone();
  meta->Pivot = src.meta.Pivot;
  meta->HasPivot = src.meta.HasPivot;
  plan.base = path.substr(0, path.size() - ext.size());
  plan.planned.insert(path);
  plan.planned.insert(path + ".meta");
  // Must come before the calls to `animation`, which append their copies to this list and count
  // its entries.
  plan.edits = {{.Path = path, .After = src.bytes}, {.Path = path + ".meta", .After = asset::MarshalSourceMeta(*meta)}};
  // Seeds the map from each old ID to the same frame in the new drawing. Without it `animation`
  // would find nothing to replace, and no reference would move.
  for (const auto& [old, frame] : src.frames) plan.ids[old] = artsrc::StableID(meta->ID, artDupFrameName(frame));
  std::vector<cmds::mutate::Op> ops;
  // The sprite resolves directly through the seeded map, while a clip or controller is read and
  // copied if needed. A binding whose ID stays the same gets no operation.
  for (const auto& b : bindings) {
    auto to = plan.animation(b.id);
    if (!to) return fail(to.error().Text());
    if (*to == b.id) continue;
    cmds::mutate::Op op;
    op.Kind = cmds::mutate::OpCode::Set;
    op.Node = cmds::Ref(at.node);
    op.Path = b.field;
    op.Value = vt::AssetRef(*to);
    op.HasValue = true;
    ops.push_back(std::move(op));
  }
  // Checked a second time because planning has just read clips and controllers, and those open as
  // scripts added checks of their own.
  if (!plan.stillCurrent()) return fail(artDupRevisionChanged().Text());
  // Before and after are equal, so these entries change nothing; they make the transaction fail if
  // a file that was read has since changed on disk.
  for (const auto& [p, bytes] : plan.guards)  // a std::map: ascending byte order
    plan.edits.push_back({.Path = p, .Before = bytes, .After = bytes, .ReadOnlyGuard = true});
  auto [batch, err] = ed.Sources->ApplySources(plan.edits, false);
  if (err) return fail(err.Text());
  vorn::editor::core::assetops::detail::apply(ed, batch);
  // Applying the batch runs editor code, so the scene is tested again before its history is used.
  // The files stay even if this fails.
  if (!at.holds(ed)) return fail("art: scene changed; independent files remain available, but were not assigned");
  const std::string label = i18n::Tr("editor.art.duplicate_for_object", "Duplicate for This Object");
  cmds::mutate::Tx tx{label, std::move(ops)};
  // All operations travel in one mutation, which is why a single undo restores sprite, clip and
  // controller together.
  if (auto st = at.doc->History.Exec(std::make_unique<cmds::Mutation>(label, cmds::EnvFor(*at.scene), std::move(tx)));
      !st)
    return fail(st.error().Text());
  // `bindings[0]` exists and is the sprite, as `askDuplicateSpriteSource` refuses any other case.
  // This opens the new drawing, so further edits go to the object's own copy.
  const AssetID sprite = plan.ids.contains(bindings[0].id) ? plan.ids[bindings[0].id] : bindings[0].id;
  if (auto d = ed.OpenAsset(sprite); !d) fail(d.error().Text());
}

}  // namespace

// Reads and checks everything that can be refused up front, then queues the question. Success
// means only that the question was asked; the files and the scene change in `artDupSubmit`.
errs::Status askDuplicateSpriteSource(EditorCtx* ed, core::ids::NodeID node, AssetID sprite) {
  auto refuse = [] {
    return std::unexpected(errs::Plain(i18n::Tr("editor.art.duplicate_edit_scene",
                                                "Duplicate for This Object requires an editable scene and a project image.")));
  };
  if (ed == nullptr || ed->Docs == nullptr || ed->Sources == nullptr) return refuse();
  docns::SceneDocument* doc = ed->Docs->Active();
  if (doc == nullptr || doc->Scene() == nullptr || doc->IsPlay() || !canEditSourceArt(*ed, sprite)) return refuse();
  artDupSituation at{ed->Docs, ed->Sources, doc, doc->History.Version(), doc->Scene(), node};
  // Shared, because the plan has to outlive this call: the question's callback keeps it until the
  // user answers.
  auto plan = std::make_shared<artDuplication>();
  plan->ed = ed;
  auto d = ed->DocumentForAsset(sprite);
  if (!d) return std::unexpected(d.error());
  auto src = plan->art(**d);
  if (!src) return std::unexpected(src.error());
  scene::Scene& sc = *doc->Scene();
  const scene::NodeHandle h = sc.Handle(node);
  std::vector<artObjectBinding> bindings;
  if (!h.IsZero() && sc.IsAlive(h)) bindings = artObjectBindings(sc, h);
  // Bindings list the sprite first, so this refuses an object that is gone, has no sprite, or now
  // shows something other than what the action was opened on.
  if (bindings.empty() || bindings[0].id != sprite) return std::unexpected(errs::Plain(artDupSelectionChanged()));
  const std::string& from = (*d)->Path;
  const size_t slash = from.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : from.substr(0, slash);
  const std::string name = from.substr(slash + 1);
  // "assets/hero.vnart" gives the stem "hero" and the proposal "assets/hero copy.vnart"; a name
  // already in use is varied by `UniqueFile`.
  const std::string stem = name.substr(0, name.size() - artPathExtension(name).size());
  ctxns::Question q;
  q.Title = i18n::Tr("editor.art.duplicate_for_object", "Duplicate for This Object");
  q.Message = i18n::Tr("editor.art.duplicate_notice",
                       "Create an independent art source from the current pixels, and copy any affected clips and "
                       "controller for this object. Other objects keep the shared asset. Undo restores this object's "
                       "references; the new files remain available in Assets.");
  q.Fields = {i18n::Tr("editor.art.source_path", "Source path")};
  q.Values = {vorn::editor::core::assetops::UniqueFile(*ed, folder, stem + " copy", ".vnart")};
  q.Buttons = {q.Title, i18n::Tr("editor.art.cancel", "Cancel")};
  auto source = std::make_shared<artDuplication::artSource>(std::move(*src));
  // The situation and bindings are copied as they were at this moment, so the answer is judged
  // against what the user saw when asking.
  q.Submit = [ed, at, plan, source, bindings](const std::vector<std::string>& values) {
    artDupSubmit(*ed, at, *plan, *source, bindings, values);
  };
  ed->Ask(std::move(q));
  return {};
}

}  // namespace vorn::modules::render2d::editor
