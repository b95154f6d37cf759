// The material and shader group: a shader's declared schema from its current source
// (unsaved editor text and includes too), new shader and material sources through the
// registered importers, material documents read, checked and edited through the material
// mutation service, and a material assigned to a 2D node as one scene edit.
#include <cmath>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/scene.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/render/material/schema.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;
namespace vt = vorn::format::vntext;
namespace sh = vorn::render::shader;
using core::ids::AssetID;

// Lowercase hex of the SHA-256 digest, high nibble first, so 32 bytes give 64 characters and the
// byte 0x3f becomes "3f". materialGet hands this out as sourceHash and matDocument compares it as
// plain text with the expected argument, so a change of case or digit order would refuse hashes
// that callers already hold.
std::string SourceHash(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : core::digest::Of(bytes)) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// The editor's unsaved text of a project file, else nothing.
std::optional<std::string> Session::sourceOverlay(std::string_view rel) const {
  // With no host there is no editor to hold unsaved text, and an empty optional sends currentText
  // on to the stored file.
  if (!host) return std::nullopt;
  return host->ScriptText(rel);
}

// Unsaved text wins over the stored file. An overlay that is an empty string still counts as text;
// only a missing overlay leads to read.
errs::Result<std::string> Session::currentText(std::string_view rel) const {
  if (auto t = sourceOverlay(rel)) return *t;
  return read(rel);
}

// Decodes a shader as it stands now, not as it was last imported. Built-in shaders are tried first
// and need no path; project shaders go through an importer preview. An ID that resolves to some
// other kind of file, such as a .png, ends in the same asset.not_found as an unknown ID.
errs::Result<asset::ShaderArtifact> Session::currentShader(const AssetID& id) {
  if (auto b = asset::BuiltinShader(id)) return asset::DecodeShader(*b);
  auto [path, ok] = Pipeline->PathOf(id);
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // The last dot counts as an extension only after the last slash: in "assets/v1.2/fx" it belongs
  // to a folder. The npos test has to come before substr(dot), which throws on a position past the
  // end.
  if (ok && dot != std::string::npos && (slash == std::string::npos || dot > slash) && path.substr(dot) == ".vnshader") {
    auto text = currentText(path);
    if (!text) return std::unexpected(text.error());
    auto r = Pipeline->Preview(path, asset::pipeline::Bytes(text->begin(), text->end()),
                               [this](std::string_view p) { return sourceOverlay(p); });
    if (!r) return std::unexpected(r.error());
    // A preview can carry several artifacts. The first one of kind "shader" is decoded, and a
    // preview that succeeds without one is still an error.
    for (const auto& art : (*r)->Artifacts)
      if (art.Kind == "shader") return asset::DecodeShader(art.Data);
    return std::unexpected(errs::New("asset.bad_artifact", "the shader importer produced no VNSH artifact"));
  }
  return std::unexpected(errs::New("asset.not_found", "shader asset is missing: " + id.String()));
}

// Resolver for material documents. Failures collapse to null, so a caller that has to report why a
// shader is unusable must call currentShader instead, as materialCreate does.
std::shared_ptr<const render::material::Shader> Session::materialShader(const AssetID& id) {
  auto a = currentShader(id);
  if (!a) return nullptr;
  return a->Runtime(id, label(id));
}

namespace {

// Starting text for shader.create. It runs through the importer before it is written, so an edit
// here must still import. The test also pins its length of 201 bytes.
constexpr const char* kMatShaderTemplate =
    "#pragma vorn abi 1\n"
    "#include \"engine/sprite.glsl\"\n"
    "\n"
    "#pragma material\n"
    "uniform float Opacity; // @instance @range(0, 1) @default(1)\n"
    "#pragma end\n"
    "\n"
    "void fragment() {\n"
    "    vorn_out = vorn_sample() * Opacity;\n"
    "}\n";

// The switch has no default, so a compiler can warn when an enumerator is added; "unknown" covers
// a value outside the listed ones.
std::string matDomain(sh::Domain d) {
  switch (d) {
    case sh::Domain::Sprite: return "sprite";
    case sh::Domain::Mesh2D: return "mesh2d";
    case sh::Domain::Postfx: return "postfx";
  }
  return "unknown";
}

std::string matBlend(sh::Blend b) {
  switch (b) {
    case sh::Blend::Premultiplied: return "premultiplied";
    case sh::Blend::Opaque: return "opaque";
    case sh::Blend::Additive: return "additive";
  }
  return "unknown";
}

// JSON form of one declared parameter, shared by shader.schema and material.get. It describes the
// declaration only: "explicit" starts as false, and materialGet turns it to true when the document
// holds a value. The color, normal and emission keys appear only when set, so a missing key reads
// as false.
Json matParamView(const sh::Param& p) {
  // Indexed by the numeric value of sh::Kind, so the order here must follow the enum. A kind
  // outside 0 to 6 is shown as "float".
  static constexpr const char* kinds[] = {"float", "int", "bool", "vec2", "vec3", "vec4", "sampler2D"};
  const int k = int(p.Kind);
  Json v = {{"name", p.Name}, {"type", k >= 0 && k < 7 ? kinds[k] : "float"}};
  switch (p.Kind) {
    case sh::Kind::Float: v["default"] = p.Default[0]; break;
    case sh::Kind::Int: v["default"] = p.IntDefault; break;
    // A bool default is kept as a number in Default[0]: 0 reads as false, anything else as true,
    // NaN included.
    case sh::Kind::Bool: v["default"] = p.Default[0] != 0 || std::isnan(p.Default[0]); break;
    // A brace list of plain numbers becomes a JSON array, so a declared default of (1, 2) comes
    // out as [1.0, 2.0].
    case sh::Kind::Vec2: v["default"] = {p.Default[0], p.Default[1]}; break;
    case sh::Kind::Vec3: v["default"] = {p.Default[0], p.Default[1], p.Default[2]}; break;
    case sh::Kind::Vec4: v["default"] = {p.Default[0], p.Default[1], p.Default[2], p.Default[3]}; break;
    case sh::Kind::Sampler2D: v["default"] = nullptr; break;
    default: v["default"] = Json::array({p.Default[0]}); break;
  }
  v["explicit"] = false;
  v["instanceOverride"] = p.Instance;
  if (p.Color) v["color"] = true;
  if (p.Normal) v["normal"] = true;
  if (p.Emission) v["emission"] = true;
  v["offset"] = p.Offset;
  // Slot 0 is left out, so a reader must take a sampler without this key to be at slot 0.
  if (p.Slot != 0) v["samplerSlot"] = p.Slot;
  return v;
}

// Serves both shader.schema and shader.validate, which therefore return the same value. A source
// that the importer refuses comes back as the command's error, not as an entry in a problem list.
RunResult shaderSchema(Session& s, const Args& a) {
  auto id = s.asset(a.Str("shader"));
  if (!id) return std::unexpected(id.error());
  auto art = s.currentShader(*id);
  if (!art) return std::unexpected(art.error());
  Json params = Json::array(), variants = Json::array();
  for (const auto& p : art->Params) params.push_back(matParamView(p));
  for (const auto& var : art->Variants) {
    Json kw = Json::array();
    // Bit j of Mask stands for Keywords[j]: with keywords A, B, C a mask of 5 gives [A, C], and a
    // mask of 0 gives an empty list. The bound of 32 keeps the shift defined for a 32-bit unsigned
    // value.
    for (size_t j = 0; j < art->Keywords.size() && j < 32; ++j)
      if (var.Mask & (1u << j)) kw.push_back(art->Keywords[j]);
    variants.push_back(std::move(kw));
  }
  auto out = std::make_shared<Output>();
  // The two checked flags are read from the artifact's Validation bits. The two linked flags are
  // constant, since nothing on this path links a program on a GPU.
  out->Value = Json{{"id", id->String()},
                    {"domain", matDomain(art->Domain)},
                    {"blend", matBlend(art->Blend)},
                    {"abi", 1},
                    {"parameters", std::move(params)},
                    {"keywords", art->Keywords},
                    {"variants", std::move(variants)},
                    {"schemaChecked", (art->Validation & asset::ValidationSchema) != 0},
                    {"referenceChecked", (art->Validation & asset::ValidationReference) != 0},
                    {"gl33Linked", false},
                    {"webgl2Linked", false}};
  return out;
}

// A parsed material together with the text it came from. Bytes must stay the text that Doc was
// loaded from: it is what sourceHash covers and what a write passes on as the earlier content.
struct matLoaded {
  std::string Rel, Bytes;
  std::unique_ptr<mutate::MaterialDocument> Doc;
};

// Common way in for reading, validating and editing a material, and for a project material about
// to be assigned. The steps run in a fixed order: path, extension, current text, expected hash,
// parse.
errs::Result<matLoaded> matDocument(Session& s, const Args& a) {
  auto r = s.rel(a.Str("file"));
  if (!r) return std::unexpected(r.error());
  if (!r->ends_with(".vnmat")) return std::unexpected(errs::New("vfs.bad_path", "material commands take .vnmat files"));
  auto text = s.currentText(*r);
  if (!text) return std::unexpected(text.error());
  // Compared before parsing, so a caller with an old hash is told to read again even if the new
  // text would not parse. Leaving out expected skips the check.
  if (a.Has("expected") && a.Str("expected") != SourceHash(*text))
    return std::unexpected(errs::New("editor.command", *r + " changed; read material.get again"));
  // Shaders resolve through materialShader, so the document is checked against the shader's
  // current source, unsaved edits included.
  auto doc = mutate::MaterialDocument::Load(*text, *r, [&s](AssetID id) { return s.materialShader(id); });
  if (!doc) return std::unexpected(doc.error());
  return matLoaded{*r, std::move(*text), std::move(*doc)};
}

// Joins the shader's declared parameters with the values in the document. A parameter without a
// value keeps only its default. With no shader schema the parameter list is empty, and the values
// set in the document are listed under "unknown" instead.
RunResult materialGet(Session& s, const Args& a) {
  auto m = matDocument(s, a);
  if (!m) return std::unexpected(m.error());
  const asset::MaterialDoc& doc = m->Doc->Doc();
  auto shader = m->Doc->Shader();
  Json params = Json::array(), unknown = Json::object();
  std::set<std::string> known;
  if (shader && shader->Schema) {
    for (const auto& p : shader->Schema->Params) {
      Json v = matParamView(p);
      known.insert(p.Name);
      // Former names count as known too; otherwise a value stored under a renamed parameter's old
      // name would be listed a second time as unknown.
      known.insert(p.Former.begin(), p.Former.end());
      std::optional<vt::Value> val = doc.Value(p.Name);
      // The current name wins, and former names are tried in order until one has a value. If
      // Opacity was once Alpha and then Fade, a document with only Fade=0.5 reports 0.5 under
      // Opacity.
      for (size_t i = 0; !val && i < p.Former.size(); ++i) val = doc.Value(p.Former[i]);
      if (val) {
        v["explicit"] = true;
        // A value that formats to empty text is still marked explicit, but gets no "value" key.
        if (auto text = mutate::FormatValue(*val); !text.empty()) v["value"] = text;
      }
      params.push_back(std::move(v));
    }
  }
  for (const auto& val : doc.Values)
    if (!known.contains(val.Name))
      if (auto v = doc.Value(val.Name)) unknown[val.Name] = mutate::FormatValue(*v);
  // The document's blend applies when it is set explicitly or when there is no shader to inherit
  // from; the shader's blend applies otherwise. The null test also guards the dereference in the
  // last branch.
  sh::Blend blend = doc.HasBlend || !shader ? doc.Blend : shader->Blend;
  auto out = std::make_shared<Output>();
  out->Value = Json{{"file", m->Rel},
                    {"shader", doc.Shader.String()},
                    {"sourceHash", SourceHash(m->Bytes)},
                    {"parameters", std::move(params)},
                    {"unknown", std::move(unknown)},
                    {"variants", doc.Variants},
                    {"blendExplicit", doc.HasBlend},
                    {"blend", matBlend(blend)}};
  // Problems travel beside the value, so a material that loads with problems can still be read.
  out->Problems = m->Doc->Problems();
  return out;
}

// Starts from the document's own problems and adds MAT004 entries for texture bindings. Findings
// are part of a successful result; the command itself fails only when the document cannot be
// loaded.
RunResult materialValidate(Session& s, const Args& a) {
  auto m = matDocument(s, a);
  if (!m) return std::unexpected(m.error());
  auto out = std::make_shared<Output>();
  out->Problems = m->Doc->Problems();
  // Collected once, so that each binding below needs only a lookup by ID.
  std::map<AssetID, std::string> failed;
  for (const auto& info : s.Pipeline->Assets())
    if (!info.Error.empty()) failed[info.ID] = info.Error;
  auto shader = m->Doc->Shader();
  auto problem = [&](std::string msg) { out->Problems.push_back({.Error = true, .Node = "", .Message = std::move(msg)}); };
  // The document's map is ordered by name already: bindings come out in ascending order.
  for (const auto& [name, id] : m->Doc->Doc().Textures) {
    // A default-constructed ID means that nothing is bound, which is no problem.
    if (id == AssetID{}) continue;
    // Null when there is no schema or the name is not declared. Such a binding is not a surface
    // one, so it gets the general checks without the role check.
    const sh::Param* p = shader && shader->Schema ? shader->Schema->Param(name) : nullptr;
    const bool surface = p && (p->Normal || p->Emission);
    const auto builtin = asset::LookupBuiltin(id);
    const bool builtinTexture = builtin && builtin->Kind == "texture";
    // Built-in textures need no pipeline entry. A built-in of another kind does go through this
    // check.
    if (!builtinTexture) {
      auto e = s.Pipeline->Entry(id);
      // Textures and atlas pages fit any parameter, while a sprite region fits only one marked
      // normal or emission.
      const bool fits = e && !e->Missing &&
                        (e->Kind == "texture" || e->Kind == "atlaspage" || (surface && e->Kind == "spriteregion"));
      if (!fits) {
        problem("MAT004: texture " + name + " is unresolved or has an incompatible region binding: " + id.String());
        // The later checks ask about the asset's import and source, so an unresolved binding stops
        // here with a single problem.
        continue;
      }
    }
    if (auto f = failed.find(id); f != failed.end()) {
      problem("MAT004: texture " + name + " has a failed current import: " + f->second);
      continue;
    }
    // Built-ins leave before the role and currency checks, which concern imported project sources.
    if (builtin) continue;
    if (surface) {
      auto facts = s.Pipeline->TextureSourceInfo(id, [&s](std::string_view path) { return s.sourceOverlay(path); });
      bool ok = false;
      // A normal parameter takes a "normal" texture, or a "height" one that has GenerateNormal
      // set; a height map without it is reported. When no facts can be read, ok stays false and
      // the binding counts as incompatible.
      if (facts && p->Normal) ok = facts->Role == "normal" || (facts->Role == "height" && facts->GenerateNormal);
      if (facts && p->Emission) ok = facts->Role == "emission-rgb" || facts->Role == "emission-mask";
      if (!ok) problem("MAT004: incompatible surface import role for " + name + ": " + id.String());
    }
    // A wrong role does not skip this step, so one binding can produce two problems.
    if (auto cur = s.Pipeline->VerifyCurrent(id); !cur) problem("MAT004: texture " + name + " is not current: " + cur.error().Text());
  }
  return out;
}

// The material edits all end here: load, run the operations on the document in memory, then store
// the new text. With a host the text goes to the editor, without one to the project file.
RunResult materialTx(Session& s, const Args& a, std::string_view label, const std::vector<mutate::Op>& ops) {
  auto m = matDocument(s, a);
  if (!m) return std::unexpected(m.error());
  auto r = a.Bool("dry-run") ? m->Doc->DryRun(label, ops) : m->Doc->Apply(label, ops);
  if (!r) return std::unexpected(r.error());
  auto out = ResultOutput(*r);
  // A dry run leaves before the text is serialized, so neither the editor nor the file is touched.
  if (r->DryRun) return out;
  // Apply has changed the loaded document, so this is the full new text, while m->Bytes still
  // holds the text from before the edit.
  const std::string after = asset::MarshalMaterial(m->Doc->Doc());
  if (s.host) {
    auto ok = s.host->ApplyScript(ScriptEdit{.Rel = m->Rel, .Before = m->Bytes, .After = after, .Line = 0, .New = false}, label);
    out->Notes.push_back("applied to the editor document as one Undo step");
    return Outcome(std::move(out), ok ? errs::Error() : ok.error());
  }
  // The file list is copied into the output before werr is passed on, so Outcome receives both.
  auto [files, werr] = s.save(m->Rel, m->Bytes, after);
  out->Files = std::move(files);
  return Outcome(std::move(out), werr);
}

// Wraps a builder of one operation as a command handler. Label and builder are captured by value
// because the handler runs long after this call has returned.
RunFn matOneOp(std::string label, std::function<mutate::Op(const Args&)> build) {
  return [label, build](Session& s, const Args& a) { return materialTx(s, a, label, {build(a)}); };
}

// The transaction is parsed before the material is loaded, so malformed tx text is reported ahead
// of a wrong path or an outdated hash.
RunResult materialApply(Session& s, const Args& a) {
  auto tx = mutate::ParseTx(a.Str("tx"), "material transaction");
  if (!tx) return std::unexpected(tx.error());
  return materialTx(s, a, tx->Label, tx->Ops);
}

// Shared by shader.create and material.create. The path, a clash with an existing file and the
// content itself are checked before the dry-run exit, so a dry run meets the same refusals up to
// the write.
RunResult createMaterialSource(Session& s, const Args& a, std::string_view ext, const std::string& content) {
  auto r = s.rel(a.Str("file"));
  if (!r) return std::unexpected(r.error());
  if (!r->ends_with(ext) || !r->starts_with("assets/"))
    return std::unexpected(errs::New("vfs.bad_path", "create under assets/ with extension " + std::string(ext)));
  if (s.exists(*r)) return std::unexpected(errs::New("vfs.bad_path", *r + " already exists"));
  // The importer sees the content while it exists only in memory, so a source it refuses never
  // becomes a file.
  auto prev = s.Pipeline->Preview(*r, asset::pipeline::Bytes(content.begin(), content.end()),
                                  [&s](std::string_view p) { return s.sourceOverlay(p); });
  if (!prev) return std::unexpected(prev.error());
  auto out = std::make_shared<Output>();
  out->Value = Json{{"file", *r}, {"source", content}};
  if (a.Bool("dry-run")) {
    out->DryRun = true;
    return out;
  }
  AssetID id;
  if (s.host) {
    // The prefix check above guarantees a slash, so "assets/ui/fx.vnmat" gives "fx.vnmat" and the
    // edit is labelled "Create fx.vnmat".
    const std::string base = r->substr(r->rfind('/') + 1);
    if (auto ok = s.host->ApplyScript(ScriptEdit{.Rel = *r, .Before = "", .After = content, .Line = 0, .New = true}, "Create " + base);
        !ok)
      return std::unexpected(ok.error());
    // The order matters: the source must exist before the scan, and the scan must run before
    // Lookup can turn the path into an ID for Import.
    if (auto sc = s.Pipeline->Scan(); !sc) return std::unexpected(sc.error());
    auto [found, ok] = s.Pipeline->Lookup(*r);
    if (!ok) return std::unexpected(errs::New("asset.not_found", "created source has no registered importer"));
    auto batch = s.Pipeline->Import({found});
    // Err covers the batch as a whole, while Failed holds errors of single assets. Both have to be
    // looked at before the ID is reported as created.
    if (batch.Err) return std::unexpected(batch.Err);
    if (batch.Value)
      if (auto f = batch.Value->Failed.find(found); f != batch.Value->Failed.end()) return std::unexpected(f->second);
    id = found;
  } else {
    // An exclusive create: an existing file is never replaced.
    auto made = s.create(*r, content);
    if (!made) return std::unexpected(made.error());
    id = *made;
  }
  out->Created.push_back(id.String());
  out->Files.push_back(*r);
  return out;
}

// The shader is decoded first, so an ID that names no usable shader is refused before a material
// refers to it. The new source stores the resolved ID, not the path the caller typed, and its
// empty params block inherits every default.
RunResult materialCreate(Session& s, const Args& a) {
  auto id = s.asset(a.Str("shader"));
  if (!id) return std::unexpected(id.error());
  if (auto sh = s.currentShader(*id); !sh) return std::unexpected(sh.error());
  return createMaterialSource(s, a, ".vnmat",
                              "material version=1 shader=asset(\"" + id->String() + "\") {\n  params {}\n}\n");
}

// The material's shader is needed only for its domain, which decides the component that receives
// the reference. The material itself is not changed; the scene edit is left to SceneTx.
RunResult materialAssign(Session& s, const Args& a) {
  auto id = s.asset(a.Str("material"));
  if (!id) return std::unexpected(id.error());
  std::shared_ptr<const render::material::Shader> shader;
  // A built-in material is decoded from its own data, since it has no project path to load from.
  if (auto b = asset::BuiltinMaterial(*id)) {
    auto doc = asset::DecodeMaterial(*b, s.label(*id));
    if (!doc) return std::unexpected(doc.error());
    shader = s.materialShader(doc->Shader);
  } else {
    auto [path, ok] = s.Pipeline->PathOf(*id);
    if (!ok) return std::unexpected(errs::New("asset.not_found", "material source is missing"));
    // The caller's "file" names the scene, so matDocument gets a fresh set of arguments holding
    // only the material's path. No expected hash is passed, so that check is skipped.
    Args only;
    only.Set("file", path);
    auto m = matDocument(s, only);
    if (!m) return std::unexpected(m.error());
    shader = m->Doc->Shader();
  }
  // materialShader reports any failure as null. Without a shader the domain is unknown and no
  // component can be chosen.
  if (!shader) return std::unexpected(errs::New("asset.not_found", "the material shader is unavailable"));
  std::string comp;
  // Only mesh2d and sprite shaders have a matching component; a postfx material is refused.
  if (shader->Domain == sh::Domain::Mesh2D)
    comp = "engine.Mesh2D";
  else if (shader->Domain == sh::Domain::Sprite)
    comp = "engine.SpriteRenderer";
  else
    return std::unexpected(errs::New("editor.props", "material domain cannot be assigned to a 2D node"));
  mutate::Op op;
  op.Kind = "set";
  op.Node = a.Str("node");
  // For a sprite material on Player this sets "engine.SpriteRenderer.material" on that node, with
  // the material's ID as a typed asset reference.
  op.Path = comp + ".material";
  op.Value = vt::AssetRef(*id);
  op.HasValue = true;
  return SceneTx(s, a, "Assign Material", {std::move(op)});
}

}  // namespace

// Builds the command table. The argument descriptions are shared between entries, and the first
// flag after each argument list is true for the commands that create or edit something and false
// for those that only read.
std::vector<Command> MaterialCommands() {
  const Arg matFile = StrArg("file", "material file under assets/, ending in .vnmat", true, true);
  const Arg shaderFile = StrArg("file", "new assets/*.vnshader path", true, true);
  const Arg sceneFile = StrArg("file", "scene or prefab file, relative to the project", true, true);
  const Arg shader = StrArg("shader", "shader asset ID or project .vnshader path", true, true);
  const Arg param = StrArg("param", "declared material parameter name", true, true);
  const Arg value = StrArg(
      "value", "value in scene syntax: 2.5, [1, 2], #ff8800ff, Kinematic, \"text\", asset(\"<id>\") or a project path", true, true);
  const Arg expected = StrArg("expected", "sourceHash returned by material.get; refuse if the document changed");
  const Arg keywords = StrArg("keywords", "comma-separated shader keywords");
  const Arg tx = StrArg("tx", "tx version=1 with material-set/reset/shader/variants/blend operations", true, false);
  const Arg node = StrArg("node", "node path from the root (Player/Sprite), Root, or #id", true, true);
  const Arg material = StrArg("material", "material asset ID or project path", true, true);
  std::vector<Command> out;
  out.push_back(MakeCommand("shader.schema",
                            "declared parameters, typed defaults, domain and allowed variants; checks current source and unsaved includes",
                            {shader}, false, false, shaderSchema));
  out.push_back(MakeCommand("shader.validate",
                            "validate current source with the registered importer; reports schema/reference validation independently "
                            "from GPU linking",
                            {shader}, false, false, shaderSchema));
  out.push_back(MakeCommand("shader.create", "create a portable sprite shader through the registered asset importer", {shaderFile},
                            true, false,
                            [](Session& s, const Args& a) { return createMaterialSource(s, a, ".vnshader", kMatShaderTemplate); }));
  out.push_back(MakeCommand("material.create", "create a material inheriting defaults from a shader", {matFile, shader}, true, false,
                            materialCreate));
  out.push_back(MakeCommand("material.get",
                            "read explicit/inherited parameters, unknown data, variants and source revision from the current document",
                            {matFile}, false, false, materialGet));
  out.push_back(MakeCommand("material.validate", "validate material values, shader and texture references without changing the source",
                            {matFile}, false, false, materialValidate));
  out.push_back(MakeCommand("material.set", "set a typed explicit parameter as one semantic mutation", {matFile, param, value, expected},
                            true, false, matOneOp("Set Material Parameter", [](const Args& a) {
                              mutate::Op o;
                              o.Kind = "material-set";
                              o.Path = a.Str("param");
                              // The value stays raw text here; turning it into a typed value is
                              // left to the mutation.
                              o.Text = a.Str("value");
                              return o;
                            })));
  out.push_back(MakeCommand("material.reset", "remove an explicit parameter and inherit the shader default", {matFile, param, expected},
                            true, false, matOneOp("Reset Material Parameter", [](const Args& a) {
                              mutate::Op o;
                              o.Kind = "material-reset";
                              o.Path = a.Str("param");
                              return o;
                            })));
  out.push_back(MakeCommand("material.variants",
                            "select an allowed combination of comma-separated keywords; an empty string selects no keywords",
                            {matFile, keywords, expected}, true, false, matOneOp("Set Material Variant", [](const Args& a) {
                              vt::ValueList list;
                              const std::string text = a.Str("keywords");
                              // Splits at commas, trims each piece and drops blank ones: "A, B,,"
                              // gives [A, B]. Because start may equal the size, empty text runs
                              // once and gives an empty list. Moving to end + 1 then passes the
                              // size and ends the loop.
                              for (size_t start = 0; start <= text.size();) {
                                size_t end = text.find(',', start);
                                if (end == std::string::npos) end = text.size();
                                // The view points into text, which must outlive it. The cast to
                                // uint8_t in the trimming keeps the argument of isspace in its
                                // valid range for bytes above 127.
                                std::string_view piece = std::string_view(text).substr(start, end - start);
                                while (!piece.empty() && std::isspace(uint8_t(piece.front()))) piece.remove_prefix(1);
                                while (!piece.empty() && std::isspace(uint8_t(piece.back()))) piece.remove_suffix(1);
                                if (!piece.empty()) list.push_back(vt::String(piece));
                                start = end + 1;
                              }
                              mutate::Op o;
                              o.Kind = "material-variants";
                              o.Value = vt::List(std::move(list));
                              // Set even for an empty list, which is a real choice here: it
                              // selects no keywords.
                              o.HasValue = true;
                              return o;
                            })));
  out.push_back(MakeCommand("material.apply", "apply a material transaction atomically, using the same mutations and serialization as Inspector",
                            {matFile, tx, expected}, true, false, materialApply));
  out.push_back(MakeCommand("material.assign", "assign a compatible material to SpriteRenderer or Mesh2D through the scene mutation service",
                            {sceneFile, node, material}, true, false, materialAssign));
  return out;
}

}  // namespace vorn::app::agent
