// Material and texture metadata documents: every operation works on a copy parsed from
// the current text, and records whole-text restores as its inverse and redo.
#include "vorn/scene/mutate/assetdocs.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/asset/texture_settings.hpp"
#include "vorn/render/material/schema.hpp"

namespace vorn::scene::mutate {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
namespace ids = vorn::core::ids;

namespace mutate_assetdocs {

// A transaction of restores built by this process (an inverse or a redo) is exempt from
// the validation after it; restores read from outside text are validated like any edit.
bool restoresOnly(std::span<const Op> ops, std::string_view kind) {
  // An empty list gives false, because all_of is true for no elements and an empty transaction
  // would otherwise skip validation. One operation of another kind, or one that is not Trusted,
  // makes the whole transaction subject to the checks in Apply.
  return !ops.empty() &&
         std::all_of(ops.begin(), ops.end(), [&](const Op& o) { return o.Kind == kind && o.Trusted(); });
}

// The whole document text travels in Fragment. The restore branches of both Do methods parse it
// back, so undoing a step does not depend on what kind of edit it was.
Op restore(std::string_view kind, std::string text) {
  Op o;
  o.Kind = kind;
  o.Fragment = std::move(text);
  return o;
}

// Runs Apply and always takes the document back to where it was.
template <class D>
errs::Result<Result> dry(D& d, std::string_view label, std::span<const Op> ops) {
  // Mark has to come before Apply and PutBack after it on both outcomes, so the result is held in
  // r and not returned early on an error.
  d.Mark();
  auto r = d.Apply(label, ops);
  d.PutBack();
  if (r) {
    // Both transactions are emptied because they would lead to or from a state the document no
    // longer holds after PutBack. The problems and changes in the result stay for the caller to
    // show.
    r->Inverse = Tx{};
    r->Redo = Tx{};
    r->DryRun = true;
  }
  return r;
}

// Joins with single spaces inside brackets for the change record: A and B give "[A B]", and an
// empty vector gives "[]".
std::string list(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + v[i];
  return out + "]";
}

}  // namespace mutate_assetdocs

namespace mad = mutate_assetdocs;

// ---- materials ---------------------------------------------------------------------------

errs::Result<std::unique_ptr<MaterialDocument>> MaterialDocument::Load(std::string_view bytes, std::string name,
                                                                       ShaderResolver resolve) {
  // The parse must come before the move of name into the document below, since it still reads it.
  auto doc = asset::ParseMaterial(bytes, name);
  if (!doc) return std::unexpected(doc.error());
  std::unique_ptr<MaterialDocument> d(new MaterialDocument());
  d->Name = std::move(name);
  // The parsed document is held as a shared pointer to const. Edits replace the pointer and leave
  // the object alone, which is why Apply can roll back by keeping a copy of the pointer.
  d->doc_ = std::make_shared<const asset::MaterialDoc>(std::move(*doc));
  d->resolve_ = std::move(resolve);
  return d;
}

std::string MaterialDocument::Bytes() const { return asset::MarshalMaterial(*doc_); }

// The resolver is asked on each call with the shader ID now in doc_, so after a material-shader
// step the later steps of a transaction are checked against the new shader. Without a resolver the
// result is null, which callers treat like a shader that cannot be found.
std::shared_ptr<const render::material::Shader> MaterialDocument::Shader() const {
  if (!resolve_) return nullptr;
  return resolve_(doc_->Shader);
}

// With a shader, the schema checks decide and a problem counts as an error unless it is marked
// Warn. Without one there is nothing to validate against, so the single MAT004 error stands for
// the whole material and makes Apply refuse ordinary edits.
std::vector<Problem> MaterialDocument::Problems() const {
  std::vector<Problem> out;
  if (auto sh = Shader()) {
    for (const render::material::Problem& p : doc_->Validate(sh.get()))
      out.push_back(Problem{!p.Warn, "", p.Code + ": " + p.Msg});
    return out;
  }
  out.push_back(Problem{true, "", "MAT004: the shader is missing or its current source is invalid: " + doc_->Shader.String()});
  return out;
}

// A transaction is kept whole or not at all: the old pointer is put back if a step fails or if the
// final state has an error. Validation runs once after all steps, so intermediate states may be
// invalid, for example a new shader set first and its parameters adjusted afterwards.
errs::Result<Result> MaterialDocument::Apply(std::string_view label, std::span<const Op> ops) {
  auto kept = doc_;
  auto r = Run(*this, label, ops);
  if (!r) {
    doc_ = kept;
    return r;
  }
  r->Problems = Problems();
  // Undo and redo must be able to return to a state that was already invalid, such as one whose
  // shader has since disappeared. The problems are still reported in the result, but do not block
  // it.
  if (mad::restoresOnly(ops, "material-restore")) return r;
  for (const Problem& p : r->Problems)
    if (p.Error) {
      doc_ = kept;
      return std::unexpected(errs::New("editor.props", p.Message));
    }
  return r;
}

errs::Result<Result> MaterialDocument::DryRun(std::string_view label, std::span<const Op> ops) {
  return mad::dry(*this, label, ops);
}

// Carries out one operation on a freshly parsed copy and publishes it only at the end, so an error
// return leaves doc_ as this step found it. Steps that succeeded earlier in the same transaction
// are taken back by Apply.
errs::Result<Step> MaterialDocument::Do(Result&, const Op& op) {
  const std::string before = Bytes();
  auto work = asset::ParseMaterial(before, Name);
  if (!work) return std::unexpected(work.error());
  Change c;
  c.Op = op.Kind;
  c.Path = op.Path;
  auto props = [](std::string msg) { return std::unexpected(errs::New("editor.props", std::move(msg))); };
  const std::string& k = op.Kind;
  const OpCode code = op.Kind.Code();
  if (code == OpCode::MaterialSet) {
    auto v = ValueOf(op);
    if (!v) return std::unexpected(v.error());
    std::string name = op.Path;
    if (auto sh = Shader(); sh && sh->Schema) {
      // The value is stored under the name the schema gives the parameter, whatever spelling the
      // lookup accepted, and entries under former names are dropped so that one parameter does not
      // keep two values. When no schema is available the path is used as given.
      const render::shader::Param* p = sh->Schema->Param(op.Path);
      if (!p) return props("the shader has no parameter " + op.Path);
      name = p->Name;
      for (const std::string& old : p->Former) work->Unset(old);
    }
    if (auto old = work->Value(name)) c.Before = mutate::FormatValue(*old);
    if (auto ok = work->SetValue(name, *v); !ok) return std::unexpected(ok.error());
    c.After = mutate::FormatValue(*v);
  } else if (code == OpCode::MaterialReset) {
    if (auto old = work->Value(op.Path)) c.Before = mutate::FormatValue(*old);
    // The path is removed exactly as given before the schema is asked, so an entry the shader does
    // not know, or one whose shader is missing, can still be taken out.
    work->Unset(op.Path);
    if (auto sh = Shader(); sh && sh->Schema)
      if (const render::shader::Param* p = sh->Schema->Param(op.Path)) {
        // Unset reports whether it removed something, so the empty loop repeats until no entry of
        // that name is left.
        while (work->Unset(p->Name)) {
        }
        for (const std::string& old : p->Former) work->Unset(old);
      }
  } else if (code == OpCode::MaterialShader) {
    auto id = ids::ParseAssetID(op.Asset);
    if (!id || *id == ids::AssetID{}) return props("shader needs a nonzero asset ID");
    c.Path = "shader";
    c.Before = work->Shader.String();
    c.After = id->String();
    work->Shader = *id;
  } else if (code == OpCode::MaterialVariants) {
    auto v = ValueOf(op);
    if (!v) return std::unexpected(v.error());
    if (v->Kind() != vt::KindList) return props("variants must be a list of keyword names");
    std::vector<std::string> names;
    for (const vt::Value& x : v->List()) {
      std::string t(x.Kind() == vt::KindIdent ? x.Ident() : x.Str());
      // Keywords may be written as identifiers or as strings, and both forms compare by their
      // text: a list holding A and "A" is refused as a duplicate.
      if ((x.Kind() != vt::KindIdent && x.Kind() != vt::KindString) || t.empty() ||
          std::find(names.begin(), names.end(), t) != names.end())
        return props("variants must contain distinct, nonempty keyword names");
      names.push_back(std::move(t));
    }
    // Sorting makes the stored list independent of the order given, so B, A and A, B produce the
    // same document text.
    std::sort(names.begin(), names.end());
    c.Path = "variants";
    c.Before = mad::list(work->Variants);
    c.After = mad::list(names);
    work->Variants = std::move(names);
  } else if (code == OpCode::MaterialBlend) {
    c.Path = "blend";
    if (work->HasBlend) c.Before = std::string(render::shader::String(work->Blend));
    // An empty name removes the material's own blend setting, and After then stays empty. Any
    // other name must match one of the three words exactly before it reaches ParseBlend, whose
    // result is not looked at.
    if (op.Name.empty()) {
      work->HasBlend = false;
    } else {
      render::shader::Blend b{};
      if (op.Name != "premultiplied" && op.Name != "opaque" && op.Name != "additive")
        return props("blend is premultiplied, opaque or additive");
      render::shader::ParseBlend(op.Name, b);
      work->Blend = b;
      work->HasBlend = true;
      c.After = op.Name;
    }
  } else if (code == OpCode::MaterialRestore) {
    // The stored text replaces the working copy entirely. It is parsed like a loaded file, so
    // malformed text fails here and leaves the document alone.
    auto parsed = asset::ParseMaterial(op.Fragment, Name);
    if (!parsed) return std::unexpected(parsed.error());
    work = std::move(parsed);
  } else {
    return std::unexpected(errs::New("editor.command", k + " does not apply to material assets"));
  }
  // The new snapshot must be in place before the redo is built, because Bytes reads doc_. The
  // inverse uses the text taken at the top, before the edit.
  doc_ = std::make_shared<const asset::MaterialDoc>(std::move(*work));
  Step st;
  st.inv = mad::restore("material-restore", before);
  st.redo = mad::restore("material-restore", Bytes());
  st.change = std::move(c);
  return st;
}

// ---- texture metadata ----------------------------------------------------------------------

errs::Result<std::unique_ptr<TextureDocument>> TextureDocument::Load(std::string_view bytes, std::string name,
                                                                     TextureEnv env) {
  auto meta = asset::ParseSourceMeta(bytes, name);
  if (!meta) return std::unexpected(meta.error());
  // Source metadata can belong to other importers, so the check here lets the other methods assume
  // texture settings and frames.
  if (meta->Importer != "texture")
    return std::unexpected(errs::New("asset.bad_meta", "texture mutations require texture metadata"));
  std::unique_ptr<TextureDocument> d(new TextureDocument());
  d->Name = std::move(name);
  d->Env = std::move(env);
  d->meta_ = std::make_shared<const asset::SourceMeta>(std::move(*meta));
  return d;
}

std::string TextureDocument::Bytes() const { return asset::MarshalSourceMeta(*meta_); }

// Checks the current metadata against the image size and the resolver in Env, so the outcome can
// change with Env while the document text stays the same.
std::vector<asset::TextureSourceProblem> TextureDocument::SourceProblems() const {
  return asset::ValidateTextureSource(*meta_, Name, Env.Width, Env.Height, Env.Resolve);
}

std::vector<Problem> TextureDocument::Problems() const {
  std::vector<Problem> out;
  for (const asset::TextureSourceProblem& p : SourceProblems())
    out.push_back(Problem{p.Error, "", p.Code + ": " + p.Field + ": " + p.Message});
  return out;
}

// Both IDs are carried as text and parsed again in Do, where the ID field selects the frame and
// Asset names the linked texture.
Op TextureChannel(const ids::AssetID& frame, std::string_view channel, const ids::AssetID& linked) {
  Op o;
  o.Kind = "texture-channel";
  o.ID = frame.String();
  o.Path = std::string(channel);
  o.Asset = linked.String();
  return o;
}

// Builds a list of structs in the shape that mutate_texture::frame reads back. Only id, name, rect
// and pivot are written; other data of a frame survives because that reader starts from the
// existing frame with the same ID.
Op TextureFramesReplace(std::span<const asset::SourceFrame> frames) {
  vt::ValueList list;
  list.reserve(frames.size());
  for (const asset::SourceFrame& f : frames) {
    vt::FieldList fields;
    fields.push_back({"id", vt::AssetRef(f.ID), {}});
    fields.push_back({"name", vt::String(f.Name), {}});
    vt::ValueList rect;
    for (int64_t x : f.Rect) rect.push_back(vt::Int(x));
    fields.push_back({"rect", vt::List(std::move(rect)), {}});
    // The field is left out when no pivot is set, since its mere presence makes the reader set
    // HasPivot.
    if (f.HasPivot) {
      vt::ValueList pivot;
      for (float x : f.Pivot) pivot.push_back(vt::Float32(x));
      fields.push_back({"pivot", vt::List(std::move(pivot)), {}});
    }
    list.push_back(vt::Struct(std::move(fields)));
  }
  Op o;
  o.Kind = "texture-frames";
  o.Value = vt::List(std::move(list));
  o.HasValue = true;
  return o;
}

// Works like the material version, with the old pointer as the rollback point, but some errors are
// tolerated here.
errs::Result<Result> TextureDocument::Apply(std::string_view label, std::span<const Op> ops) {
  auto kept = meta_;
  auto r = Run(*this, label, ops);
  if (!r) {
    meta_ = kept;
    return r;
  }
  if (!mad::restoresOnly(ops, "texture-restore")) {
    for (const asset::TextureSourceProblem& p : SourceProblems())
      if (p.Error && !p.Missing) {
        meta_ = kept;
        return std::unexpected(errs::New("editor.props", p.Code + ": " + p.Field + ": " + p.Message));
      }
  }
  r->Problems = Problems();
  return r;
}

errs::Result<Result> TextureDocument::DryRun(std::string_view label, std::span<const Op> ops) {
  return mad::dry(*this, label, ops);
}

namespace mutate_texture {

errs::Error plain(std::string m) { return errs::Plain(std::move(m)); }

// A coordinate in [0, 1], or an error of the given words.
bool unit(const vt::Value& v, float& out) {
  if (v.Kind() != vt::KindInt && v.Kind() != vt::KindFloat) return false;
  out = float(v.AsFloat());
  return !std::isnan(out) && out >= 0 && out <= 1;
}

// Checks only the count and the integer kind. Whether the rectangle suits the image is left to the
// source validation that Apply runs after the steps.
errs::Result<std::array<int64_t, 4>> rect(const vt::Value& v) {
  if (v.Kind() != vt::KindList || v.List().size() != 4)
    return std::unexpected(plain("frame rect needs four integer source pixel coordinates"));
  std::array<int64_t, 4> r{};
  for (size_t i = 0; i < 4; ++i) {
    if (v.List()[i].Kind() != vt::KindInt) return std::unexpected(plain("frame rect coordinates must be integers"));
    r[i] = v.List()[i].Int();
  }
  return r;
}

// Reads one frame from a struct value. The ID, name and rect are required, and the pivot is
// optional.
errs::Result<asset::SourceFrame> frame(const vt::Value& v, const asset::SourceMeta& m) {
  if (v.Kind() != vt::KindStruct) return std::unexpected(plain("frame must be a structured value"));
  auto field = [&](std::string_view n) -> const vt::Value* {
    for (const vt::Field& f : v.Obj())
      if (f.Name == n) return &f.Value;
    return nullptr;
  };
  const vt::Value* idv = field("id");
  auto id = idv ? ids::ParseAssetID(idv->Str()) : std::unexpected(errs::Plain("none"));
  if (!id || *id == ids::AssetID{}) return std::unexpected(plain("frame needs a stable nonzero AssetID"));
  asset::SourceFrame out;
  // An existing frame with this ID is the starting point, so whatever the struct does not mention
  // is carried over, including a pivot when that field is absent.
  if (const asset::SourceFrame* old = m.Frame(*id)) out = *old;
  out.ID = *id;
  const vt::Value* name = field("name");
  if (!name || name->Kind() != vt::KindString) return std::unexpected(plain("frame name must be a string"));
  out.Name = name->Str();
  const vt::Value* r = field("rect");
  // An absent rect is passed on as a default Value, so rect makes the decision and words the
  // error.
  auto rr = rect(r ? *r : vt::Value());
  if (!rr) return std::unexpected(rr.error());
  out.Rect = *rr;
  if (const vt::Value* p = field("pivot")) {
    if (p->Kind() != vt::KindList || p->List().size() != 2) return std::unexpected(plain("frame pivot needs two coordinates"));
    for (size_t i = 0; i < 2; ++i)
      if (!unit(p->List()[i], out.Pivot[i])) return std::unexpected(plain("frame pivot must be finite and in [0,1]"));
    out.HasPivot = true;
  }
  return out;
}

}  // namespace mutate_texture

// Follows the same pattern as the material version: parse a copy, change it, publish it, then
// record whole texts for undo and redo.
errs::Result<Step> TextureDocument::Do(Result&, const Op& op) {
  namespace mt = mutate_texture;
  const std::string before = Bytes();
  auto work = asset::ParseSourceMeta(before, Name);
  if (!work) return std::unexpected(work.error());
  // Stays zero when the operation names no ID. The pivot branch takes that as the source itself,
  // while the frame branches look for a frame with that ID and normally report it absent.
  ids::AssetID target{};
  if (!op.ID.empty()) {
    auto id = ids::ParseAssetID(op.ID);
    if (!id) return std::unexpected(id.error());
    target = *id;
  }
  Change c;
  c.Op = op.Kind;
  c.Node = op.ID;
  c.Path = op.Path;
  // Finds the first frame with the target ID. The index is valid only until Subs is changed.
  auto frameAt = [&]() -> errs::Result<size_t> {
    for (size_t i = 0; i < work->Subs.size(); ++i)
      if (work->Subs[i].ID == target) return i;
    return std::unexpected(mt::plain("frame " + target.String() + " is absent"));
  };
  // Setting names are checked against the registered table for both set and reset, so a misspelled
  // name is an error and not a silently stored or ignored entry.
  auto registered = [&]() -> errs::Status {
    for (const asset::TextureSettingSpec& s : asset::TextureSettings())
      if (s.Name == op.Path) return {};
    return std::unexpected(mt::plain("unregistered texture setting " + Quote(op.Path)));
  };
  const std::string& k = op.Kind;
  const OpCode code = op.Kind.Code();
  if (code == OpCode::TextureSetting) {
    if (auto ok = registered(); !ok) return std::unexpected(ok.error());
    auto v = ValueOf(op);
    if (!v) return std::unexpected(v.error());
    if (const vt::Value* old = work->Settings.Get(op.Path)) c.Before = mutate::FormatValue(*old);
    work->Settings.Set(op.Path, *v);
    c.After = mutate::FormatValue(*v);
  } else if (code == OpCode::TextureSettingReset) {
    if (auto ok = registered(); !ok) return std::unexpected(ok.error());
    work->Settings.Delete(op.Path);
  } else if (code == OpCode::TextureChannel || code == OpCode::TextureChannelReset) {
    // Set and reset share one call: the last argument tells them apart, and the linked ID stays
    // zero for a reset.
    ids::AssetID linked{};
    if (code == OpCode::TextureChannel) {
      auto id = ids::ParseAssetID(op.Asset);
      if (!id) return std::unexpected(id.error());
      linked = *id;
    }
    if (auto ok = asset::SetTextureChannel(*work, target, op.Path, linked, code == OpCode::TextureChannel); !ok)
      return std::unexpected(ok.error());
  } else if (code == OpCode::TextureFrames || code == OpCode::TextureFrameAdd) {
    auto v = ValueOf(op);
    if (!v) return std::unexpected(v.error());
    if (code == OpCode::TextureFrames) {
      if (v->Kind() != vt::KindList) return std::unexpected(mt::plain("texture-frames requires a list"));
      // The new list is built aside so that each frame can still be looked up among the old ones.
      // Reordering A, B to B, A therefore keeps the other data of both, and an old frame not in
      // the list is dropped.
      std::vector<asset::SourceFrame> frames;
      for (const vt::Value& x : v->List()) {
        auto f = mt::frame(x, *work);
        if (!f) return std::unexpected(f.error());
        frames.push_back(std::move(*f));
      }
      work->Subs = std::move(frames);
    } else {
      auto f = mt::frame(*v, *work);
      if (!f) return std::unexpected(f.error());
      work->Subs.push_back(std::move(*f));
    }
  } else if (code == OpCode::TextureFrameRemove) {
    // The lookup is there only to turn an unknown ID into an error; the erase itself removes every
    // frame with that ID.
    if (auto at = frameAt(); !at) return std::unexpected(at.error());
    std::erase_if(work->Subs, [&](const asset::SourceFrame& f) { return f.ID == target; });
  } else if (code == OpCode::TextureFrameRename) {
    auto at = frameAt();
    if (!at) return std::unexpected(at.error());
    c.Before = work->Subs[*at].Name;
    c.After = op.Name;
    work->Subs[*at].Name = op.Name;
  } else if (code == OpCode::TextureFrameRect) {
    auto at = frameAt();
    if (!at) return std::unexpected(at.error());
    auto v = ValueOf(op);
    if (!v) return std::unexpected(v.error());
    auto r = mt::rect(*v);
    if (!r) return std::unexpected(r.error());
    work->Subs[*at].Rect = *r;
  } else if (code == OpCode::TextureFrameOrder) {
    auto at = frameAt();
    if (!at) return std::unexpected(at.error());
    // The index is the place the frame has after the move, so it must be below the current count.
    // With A, B, C, moving A to 2 leaves B, C and then inserts at 2, giving B, C, A.
    if (!op.HasIndex || op.Index < 0 || op.Index >= int64_t(work->Subs.size()))
      return std::unexpected(mt::plain("frame index is outside the source"));
    // The frame must be copied before the erase, which shifts the list and makes the found index
    // stale.
    asset::SourceFrame moved = work->Subs[*at];
    std::erase_if(work->Subs, [&](const asset::SourceFrame& f) { return f.ID == target; });
    // Several frames of one id may leave the list shorter than the index: the frame then
    // goes last, and the list stays whole.
    const size_t pos = std::min(size_t(op.Index), work->Subs.size());
    work->Subs.insert(work->Subs.begin() + int64_t(pos), std::move(moved));
  } else if (code == OpCode::TexturePivot) {
    auto v = ValueOf(op);
    if (!v) return std::unexpected(v.error());
    if (v->Kind() != vt::KindList || v->List().size() != 2)
      return std::unexpected(mt::plain("pivot requires two normalized coordinates"));
    std::array<float, 2> p{};
    for (size_t i = 0; i < 2; ++i) {
      const vt::Value& x = v->List()[i];
      if (x.Kind() != vt::KindInt && x.Kind() != vt::KindFloat)
        return std::unexpected(mt::plain("pivot coordinates must be numeric"));
      if (!mt::unit(x, p[i])) return std::unexpected(mt::plain("pivot coordinates must be finite and in [0,1]"));
    }
    // An empty or zero ID, or the ID of the source itself, sets the pivot of the whole texture.
    // Any other ID must name a frame.
    if (target == ids::AssetID{} || target == work->ID) {
      work->Pivot = p;
      work->HasPivot = true;
    } else {
      auto at = frameAt();
      if (!at) return std::unexpected(at.error());
      work->Subs[*at].Pivot = p;
      work->Subs[*at].HasPivot = true;
    }
  } else if (code == OpCode::TextureRestore) {
    auto parsed = asset::ParseSourceMeta(op.Fragment, Name);
    if (!parsed) return std::unexpected(parsed.error());
    // This holds for every restore, including undo and redo, although those skip the validation in
    // Apply. The text may change settings and frames, but not which asset the document describes.
    if (parsed->ID != work->ID || parsed->Importer != work->Importer)
      return std::unexpected(mt::plain("restore cannot change source identity or importer"));
    work = std::move(parsed);
  } else {
    return std::unexpected(errs::New("editor.command", k + " does not apply to texture metadata"));
  }
  // As with materials, the snapshot is replaced first so that Bytes yields the text after the edit
  // for the redo.
  meta_ = std::make_shared<const asset::SourceMeta>(std::move(*work));
  Step st;
  st.inv = mad::restore("texture-restore", before);
  st.redo = mad::restore("texture-restore", Bytes());
  st.change = std::move(c);
  return st;
}

}  // namespace vorn::scene::mutate
