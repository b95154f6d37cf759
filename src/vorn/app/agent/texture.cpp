// The texture group: a PNG source's import metadata (settings, stable frames, pivots and
// surface channels) read and edited through the texture metadata mutation service, and a
// private import candidate checked without touching the cache or the GPU.
#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/asset/importers/texture/texture.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;
namespace vt = vorn::format::vntext;
using core::ids::AssetID;

namespace {

// These words serve both as the names asked of asset::TextureChannel and as the keys of the JSON
// that texChannels builds; texSchema spells out the same three for callers, so the two lists have
// to change together.
constexpr const char* kTexChannels[] = {"normal", "height", "emission"};

// One command's view of a source: its two paths, the bytes read from each, and the editable
// document loaded from the metadata bytes. The functions below hold it as a local, so it lasts for
// one command.
struct texSource {
  // Source is the .png path without a .meta ending or frame suffix. MetaBytes stays as it was
  // read, because textureTx hands it on as the "before" side of its edit.
  std::string Source, Meta, Image, MetaBytes, Hash;
  int64_t Width = 0, Height = 0;
  std::unique_ptr<mutate::TextureDocument> Doc;
};

// Turns the "file" argument into a loaded texSource for reading, validating and editing alike. It
// settles the path, reads metadata and image, takes the pixel size, hashes the bytes, checks
// "expected" and then loads the document; the first step that fails ends the command with its
// error, before any edit has begun.
errs::Result<texSource> texDocument(Session& s, const Args& a) {
  auto r = s.rel(a.Str("file"));
  if (!r) return std::unexpected(r.error());
  std::string path = *r;
  // Cutting five characters takes "assets/tile.png.meta" (20) to "assets/tile.png" (15), so both
  // names lead to the same source and the same hash.
  if (path.size() >= 5 && path.ends_with(".meta")) path.resize(path.size() - 5);
  // With no '#' in the path, find gives npos and substr keeps the whole text. A frame suffix such
  // as "#walk_0" is dropped here; the channel commands pick a frame through their own "frame"
  // argument.
  path = path.substr(0, path.find('#'));
  // The comparison respects letter case, so a path ending in ".PNG" is refused just as a .jpg is.
  if (!path.ends_with(".png"))
    return std::unexpected(errs::New("vfs.bad_path", "texture commands require an imported PNG source"));
  texSource t;
  t.Source = path;
  t.Meta = path + ".meta";
  auto meta = s.currentText(t.Meta);
  if (!meta) return std::unexpected(meta.error());
  t.MetaBytes = std::move(*meta);
  // The image is read inside the project, following no link out of it.
  auto image = s.read(t.Source);
  if (!image) return std::unexpected(image.error());
  t.Image = std::move(*image);
  // An image whose size cannot be read stops even a pure metadata edit, since the document is
  // loaded with the width and height.
  auto size = asset::importers::texture::PNGSize(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.Image.data()), t.Image.size()));
  if (!size) return std::unexpected(size.error());
  t.Width = size->first;
  t.Height = size->second;
  // The hash runs over the metadata bytes followed by the image bytes, so editing either one makes
  // a sourceHash read earlier stale.
  t.Hash = SourceHash(t.MetaBytes + t.Image);
  // Without "expected" the edit applies to whatever is there now. The check stands before Load, so
  // a caller with a stale hash is told to read again instead of getting an error about metadata it
  // has not seen.
  if (a.Has("expected") && a.Str("expected") != t.Hash)
    return std::unexpected(errs::New("editor.command", t.Source + " or its metadata changed; read texture.get again"));
  mutate::TextureEnv env;
  env.Width = t.Width;
  env.Height = t.Height;
  // The callback keeps the session by reference, so it must not run after the session is gone. It
  // passes the same overlay lookup that textureValidate gives to the import preview.
  env.Resolve = [&s](const AssetID& id) {
    return s.Pipeline->TextureSourceInfo(id, [&s](std::string_view p) { return s.sourceOverlay(p); });
  };
  auto doc = mutate::TextureDocument::Load(t.MetaBytes, t.Meta, std::move(env));
  if (!doc) return std::unexpected(doc.error());
  t.Doc = std::move(*doc);
  return t;
}

Json texChannels(const asset::SourceMeta& m, const AssetID& id) {
  Json v = Json::object();
  for (const char* ch : kTexChannels) {
    auto got = asset::TextureChannel(m, id, ch);
    Json c = Json::object();
    // A channel that cannot be looked up does not fail the command: it is shown as not explicit,
    // with the zero ID and the error text beside it.
    if (!got) {
      c = {{"explicit", false}, {"asset", AssetID{}.String()}, {"error", got.error().Text()}};
    } else {
      c = {{"explicit", got->second}, {"asset", got->first.String()}};
    }
    v[ch] = std::move(c);
  }
  return v;
}

Json texPair(const std::array<float, 2>& p) { return Json::array({p[0], p[1]}); }

Json texSchema() {
  Json settings = Json::array();
  // An empty list of choices or roles is written as null rather than [], so a reader can tell "not
  // restricted by a list" from a list with entries.
  for (const auto& spec : asset::TextureSettings())
    settings.push_back({{"name", spec.Name},
                        {"type", spec.Type},
                        {"default", mutate::FormatValue(spec.Default)},
                        {"choices", spec.Choices.empty() ? Json(nullptr) : Json(spec.Choices)},
                        {"roles", spec.Roles.empty() ? Json(nullptr) : Json(spec.Roles)}});
  return Json{{"settings", std::move(settings)},
              {"channels", {"normal", "height", "emission"}},
              {"frameIdentity", "AssetID"},
              {"sourceOrigin", "top-left"},
              {"pivot", "normalized logical canvas; node Origin remains explicit"}};
}

RunResult textureGet(Session& s, const Args& a) {
  auto t = texDocument(s, a);
  if (!t) return std::unexpected(t.error());
  const asset::SourceMeta& m = t->Doc->Meta();
  // A role that cannot be determined is reported below as empty text, and the rest of the metadata
  // is still returned.
  auto role = asset::TextureRoleOf(t->Source, m.Settings);
  Json settings = Json::object();
  // These are the settings the metadata holds itself: a file with "settings {}" gives {} here, and
  // the defaults are found through texSchema.
  for (const auto& [k, v] : m.Settings.Values()) settings[k] = mutate::FormatValue(v);
  Json frames = Json::array();
  // The pivot shown is the effective one, so a frame without its own still gets a usable pair;
  // pivotExplicit tells the two cases apart.
  for (const auto& f : m.Subs)
    frames.push_back({{"id", f.ID.String()},
                      {"name", f.Name},
                      {"rect", f.Rect},
                      {"pivot", texPair(f.EffectivePivot())},
                      {"pivotExplicit", f.HasPivot},
                      {"channels", texChannels(m, f.ID)}});
  auto out = std::make_shared<Output>();
  out->Value = Json{{"id", m.ID.String()},
                    {"source", t->Source},
                    {"metadata", t->Meta},
                    {"sourceHash", t->Hash},
                    {"metadataHash", SourceHash(t->MetaBytes)},
                    {"imageHash", SourceHash(t->Image)},
                    {"sourceSize", {t->Width, t->Height}},
                    {"sourceOrigin", "top-left"},
                    {"role", role ? *role : std::string()},
                    {"pivot", texPair(m.EffectivePivot())},
                    {"pivotExplicit", m.HasPivot},
                    {"settings", std::move(settings)},
                    {"frames", std::move(frames)},
                    {"channels", texChannels(m, m.ID)}};
  out->Problems = t->Doc->Problems();
  return out;
}

// Reports on the source as it stands. A failed trial import becomes an entry in Problems while the
// command itself succeeds, so the caller still gets the document's own problems and the
// sourceHash.
RunResult textureValidate(Session& s, const Args& a) {
  auto t = texDocument(s, a);
  if (!t) return std::unexpected(t.error());
  auto out = std::make_shared<Output>();
  out->Problems = t->Doc->Problems();
  // The trial import gets the document written out again, the same text textureTx would store, and
  // not the bytes that were read.
  const std::string candidate = asset::MarshalSourceMeta(t->Doc->Meta());
  auto prev = s.Pipeline->PreviewWithMetadata(t->Source, asset::pipeline::Bytes(t->Image.begin(), t->Image.end()), candidate,
                                              [&s](std::string_view p) { return s.sourceOverlay(p); });
  // Stays null when the import failed and also when it succeeded without giving an artifact.
  Json kind = nullptr;
  if (!prev)
    out->Problems.push_back({.Error = true, .Node = "", .Message = "TEX003: " + prev.error().Text()});
  else if (*prev)
    kind = (*prev)->Kind;
  out->Value = Json{{"schemaChecked", true},
                    {"importChecked", bool(prev)},
                    {"gpuLinked", false},
                    {"artifactKind", std::move(kind)},
                    {"sourceHash", t->Hash}};
  return out;
}

// The one path by which the editing commands change metadata. It loads the document, runs the
// operations on it, and then either stops (dry run), hands the new text to the host, or saves the
// file and reloads its import. Refused operations return before any of these, so the stored
// metadata stays as it was.
RunResult textureTx(Session& s, const Args& a, std::string_view label, const std::vector<mutate::Op>& ops) {
  auto t = texDocument(s, a);
  if (!t) return std::unexpected(t.error());
  auto r = a.Bool("dry-run") ? t->Doc->DryRun(label, ops) : t->Doc->Apply(label, ops);
  if (!r) return std::unexpected(r.error());
  auto out = ResultOutput(*r);
  // A dry run leaves before the host and the writable check, so it also works in a session that
  // may not write.
  if (r->DryRun) return out;
  const std::string after = asset::MarshalSourceMeta(t->Doc->Meta());
  // With a host, the before and after texts go to it as one edit, and this function neither writes
  // the file nor reloads the import.
  if (s.host) {
    auto ok = s.host->ApplyScript(ScriptEdit{.Rel = t->Meta, .Before = t->MetaBytes, .After = after, .Line = 0, .New = false}, label);
    out->Notes.push_back("applied to the shared source metadata document as one Undo step; Save imports the new generation");
    return Outcome(std::move(out), ok ? errs::Error() : ok.error());
  }
  if (auto ok = s.writable(); !ok) return std::unexpected(ok.error());
  auto [files, werr] = s.save(t->Meta, t->MetaBytes, after);
  // Files is filled in before the error is looked at, so that a failed save still reports them
  // through the output given to Failure.
  out->Files = std::move(files);
  if (werr) return std::unexpected(Failure(werr, out));
  // The metadata is written: what its import says comes back as problems.
  auto [batch, rerr] = s.Pipeline->ReloadMetadata(t->Doc->Meta().ID);
  // The new metadata is already stored at this point, so an import error is added to Problems and
  // the command still returns its output, including Files.
  if (rerr) {
    out->Problems.push_back({.Error = true, .Node = "", .Message = "TEX003: " + rerr.Text()});
  } else if (batch) {
    for (const auto& [id, err] : batch->Failed) out->Problems.push_back({.Error = true, .Node = "", .Message = err.Text()});
  }
  return out;
}

// No "frame" gives the zero AssetID, which stands for the whole source; text that does not parse
// as an ID is an error and does not fall back to the source.
errs::Result<AssetID> texFrameArg(const Args& a) {
  if (!a.Has("frame")) return AssetID{};
  return core::ids::ParseAssetID(a.Str("frame"));
}

errs::Result<AssetID> texTarget(Session& s, std::string_view text) {
  // An ID is taken as written, without asking whether an asset has it; that is how an unresolved
  // target can be stored. Other text is looked up by the session as a project path.
  if (auto id = core::ids::ParseAssetID(text)) return *id;
  return s.asset(text);
}

RunResult textureSet(Session& s, const Args& a) {
  const std::string setting = a.Str("setting"), text = a.Str("value");
  std::optional<vt::Value> v;
  // An enum setting takes its choice as a bare word: "linear" for filter matches a choice and
  // becomes a string value. The value "4" for padding matches none and goes to ParseValue below,
  // as does a word that is not among the choices.
  for (const auto& spec : asset::TextureSettings())
    if (spec.Name == setting && spec.Type == "enum" &&
        std::find(spec.Choices.begin(), spec.Choices.end(), text) != spec.Choices.end())
      v = vt::String(text);
  if (!v) {
    auto parsed = mutate::ParseValue(text);
    if (!parsed) return std::unexpected(parsed.error());
    v = std::move(*parsed);
  }
  mutate::Op o;
  o.Kind = "texture-setting";
  o.Path = setting;
  o.Value = std::move(*v);
  o.HasValue = true;
  return textureTx(s, a, "Set Texture Import Setting", {std::move(o)});
}

RunResult textureReset(Session& s, const Args& a) {
  mutate::Op o;
  o.Kind = "texture-setting-reset";
  o.Path = a.Str("setting");
  return textureTx(s, a, "Reset Texture Import Setting", {std::move(o)});
}

// Target and frame are resolved before textureTx, so a bad argument is reported before the source
// is read.
RunResult textureChannel(Session& s, const Args& a) {
  auto target = texTarget(s, a.Str("asset"));
  if (!target) return std::unexpected(target.error());
  auto frame = texFrameArg(a);
  if (!frame) return std::unexpected(frame.error());
  return textureTx(s, a, "Assign Surface Channel", {mutate::TextureChannel(*frame, a.Str("channel"), *target)});
}

RunResult textureChannelReset(Session& s, const Args& a) {
  auto frame = texFrameArg(a);
  if (!frame) return std::unexpected(frame.error());
  mutate::Op o;
  o.Kind = "texture-channel-reset";
  // Without a frame this is the text of the zero ID, so the operation addresses the source's own
  // mapping.
  o.ID = frame->String();
  o.Path = a.Str("channel");
  return textureTx(s, a, "Reset Surface Channel", {std::move(o)});
}

// Label and operations come from the caller's text, while the document is still chosen by "file";
// the transaction then takes the same path as the single edits.
RunResult textureApply(Session& s, const Args& a) {
  auto tx = mutate::ParseTx(a.Str("tx"), "texture transaction");
  if (!tx) return std::unexpected(tx.error());
  return textureTx(s, a, tx->Label, tx->Ops);
}

}  // namespace

// Builds the command table for this group. The first flag after the argument list is true for
// exactly the commands that run through textureTx, and those are also the ones that list
// "expected"; a new editing command needs both.
std::vector<Command> TextureCommands() {
  const Arg file = StrArg("file", "source .png path or its .meta; frames share one source document", true, true);
  const Arg setting = StrArg("setting", "", true, true);
  const Arg value = StrArg(
      "value", "value in scene syntax: 2.5, [1, 2], #ff8800ff, Kinematic, \"text\", asset(\"<id>\") or a project path", true, true);
  const Arg expected = StrArg("expected", "sourceHash from texture.get; checks metadata and image bytes");
  const Arg channel = StrArg("channel", "normal, height or emission", true, true);
  const Arg asset = StrArg("asset", "target AssetID or project source path", true, true);
  const Arg frame = StrArg("frame", "stable frame AssetID; absent selects the whole source");
  const Arg tx = StrArg("tx", "tx version=1 with texture-setting/channel/frame operations", true, false);
  std::vector<Command> out;
  out.push_back(MakeCommand("texture.schema", "registered import roles/settings and source-frame channel contract", {}, false, false,
                            [](Session&, const Args&) -> RunResult {
                              auto o = std::make_shared<Output>();
                              o->Value = texSchema();
                              return o;
                            }));
  out.push_back(MakeCommand("texture.get", "read current dirty metadata, stable frames, source size, roles and channel references",
                            {file}, false, false, textureGet));
  out.push_back(MakeCommand("texture.validate",
                            "check source metadata and prepare a private import candidate without changing cache or GPU resources",
                            {file}, false, false, textureValidate));
  out.push_back(MakeCommand("texture.set", "set an import setting using the shared semantic mutation service",
                            {file, setting, value, expected}, true, false, textureSet));
  out.push_back(MakeCommand("texture.reset", "remove an explicit import setting and inherit the importer default",
                            {file, setting, expected}, true, false, textureReset));
  out.push_back(MakeCommand("texture.channel",
                            "assign a normal/height/emission source or frame by stable AssetID; unresolved IDs are retained with "
                            "diagnostics",
                            {file, channel, asset, frame, expected}, true, false, textureChannel));
  out.push_back(MakeCommand("texture.channel-reset", "remove the explicit channel mapping without deleting source assets",
                            {file, channel, frame, expected}, true, false, textureChannelReset));
  out.push_back(MakeCommand("texture.apply", "atomic typed texture metadata transaction; same validation and Undo rules as Inspector",
                            {file, tx, expected}, true, false, textureApply));
  return out;
}

}  // namespace vorn::app::agent
