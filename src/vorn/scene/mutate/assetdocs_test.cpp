/*
 * Runs operations against material and texture documents loaded from small texts and compares the
 * text each document writes afterwards. A refused or dry run has to leave that text as it was, and
 * the inverse and redo of a successful run have to restore it byte for byte. The steps inside a
 * test share one document, so later checks count on earlier undos and refusals having left a known
 * text. Resolvers made here stand between a document and other assets: one yields a material's
 * shader, the other the facts of linked textures.
 */
#include "vorn/scene/mutate/assetdocs.hpp"

#include <gtest/gtest.h>

#include "vorn/scene/mutate/fixture_test.hpp"

namespace mutate_assetdocs_test {

namespace mutate = vorn::scene::mutate;
namespace vt = vorn::format::vntext;
namespace ids = vorn::core::ids;
namespace asset = vorn::asset;
using mutate_fixture::Shader;

// Takes the error of the failing operation out of the OpError around it, so that messages compare
// without the operation's own text. An error that is not an OpError comes back unchanged.
vorn::core::errs::Error Cause(const vorn::core::errs::Error& e) {
  if (auto* op = e.As<mutate::OpError>()) return op->Err;
  return e;
}

constexpr std::string_view kMat = mutate_fixture::kMaterial;

// Operations that need more than a path and a text, such as a blend name or a shader asset, get
// those fields set by the test afterwards.
mutate::Op MatOp(std::string kind, std::string path = "", std::string text = "") {
  mutate::Op o;
  o.Kind = std::move(kind);
  o.Path = std::move(path);
  o.Text = std::move(text);
  return o;
}

// Without a shader the resolver stays an empty function, so the document has no way to find one.
// The other resolver ignores the id and gives the fixture's shader for whatever asset the material
// names.
std::unique_ptr<mutate::MaterialDocument> Mat(bool withShader) {
  mutate::ShaderResolver r;
  if (withShader) r = [](vorn::core::ids::AssetID) { return Shader(); };
  auto d = mutate::MaterialDocument::Load(kMat, "assets/m.vnmat", r);
  EXPECT_TRUE(d) << d.error().Text();
  return std::move(*d);
}

TEST(Material, Operations) {
  auto d = Mat(true);
  const std::string before = d->Bytes();
  // The set is addressed to Velocity, but the value is stored as Speed. The change keeps the path
  // as the operation gave it, while the document has no value called Velocity.
  auto r = d->Apply("x", std::vector{MatOp("material-set", "Velocity", "3")});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Changes[0].Path, "Velocity");
  EXPECT_EQ(r->Changes[0].Before, "");
  EXPECT_TRUE(d->Doc().Value("Speed"));
  EXPECT_FALSE(d->Doc().Value("Velocity"));
  // The undo has to give back the exact text, because the refused cases below compare against the
  // same starting bytes.
  ASSERT_TRUE(d->Apply("undo", r->Inverse.Ops));
  EXPECT_EQ(d->Bytes(), before);
  struct Case {
    mutate::Op op;
    std::string want;
  };
  // Blend names are case-sensitive: opaque is one of the accepted names, Opaque is not.
  mutate::Op blend = MatOp("material-blend");
  blend.Name = "Opaque";
  // Thirty-two zeros have the form of an asset ID, so the refusal is about the ID being zero and
  // not about its spelling.
  mutate::Op shader = MatOp("material-shader");
  shader.Asset = std::string(32, '0');
  const std::vector<Case> cases{
      {MatOp("material-set", "Missing", "1"), "the shader has no parameter Missing"},
      {blend, "blend is premultiplied, opaque or additive"},
      {shader, "shader needs a nonzero asset ID"},
      {MatOp("material-variants", "", "3"), "variants must be a list of keyword names"},
      {MatOp("material-variants", "", "[a, a]"), "variants must contain distinct, nonempty keyword names"},
      {MatOp("material-variants", "", "[a, 1]"), "variants must contain distinct, nonempty keyword names"},
      {MatOp("set"), "set does not apply to material assets"},
  };
  // One document serves the whole table. That works because a refused run leaves nothing behind,
  // which is checked after every case.
  for (const Case& c : cases) {
    auto f = d->Apply("x", std::vector{c.op});
    ASSERT_FALSE(f) << c.want;
    EXPECT_EQ(Cause(f.error()).Msg(), c.want);
    EXPECT_EQ(d->Bytes(), before);
  }
  auto dry = d->DryRun("x", std::vector{MatOp("material-reset", "Speed")});
  ASSERT_TRUE(dry);
  EXPECT_TRUE(dry->DryRun);
  EXPECT_EQ(d->Bytes(), before);
}

TEST(Material, MissingShaderRefusesEditsButNotItsOwnRestores) {
  // This document has the shader and makes the operations. The one without a shader starts from
  // the same text, so the redo and inverse recorded here fit it.
  auto with = Mat(true);
  auto r = with->Apply("x", std::vector{MatOp("material-set", "Speed", "4")});
  ASSERT_TRUE(r);
  auto d = Mat(false);
  const std::string before = d->Bytes();
  auto f = d->Apply("x", std::vector{MatOp("material-reset", "Speed")});
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().Msg().starts_with("MAT004: the shader is missing"));
  // A run without operations fails as well, so the refusal comes from the state of the material
  // and not from what the reset asked for.
  EXPECT_FALSE(d->Apply("x", {}));
  // The in-process redo restores the text; the same restore read from outside is checked.
  ASSERT_TRUE(d->Apply("redo", r->Redo.Ops));
  // Writing the inverse as text and parsing it again loses what lets an in-process restore pass
  // without a shader. The parsed operations are therefore refused, while r->Inverse.Ops is
  // accepted right after.
  auto text = r->Inverse.Encode();
  ASSERT_TRUE(text);
  auto outside = mutate::ParseTx(*text, "tx");
  ASSERT_TRUE(outside);
  EXPECT_FALSE(d->Apply("undo", outside->Ops));
  ASSERT_TRUE(d->Apply("undo", r->Inverse.Ops));
  EXPECT_EQ(d->Bytes(), before);
}

constexpr std::string_view kMeta = R"(meta version=1 {
  id="7e100000000000000000000000000001"
  importer="texture"
  importerVersion=1
  settings {}
}
)";

// The id names the frame an operation is for. Left empty, it addresses the source itself, as the
// texture-pivot on the whole texture does.
mutate::Op TexOp(std::string kind, std::string id, std::string text = "") {
  mutate::Op o;
  o.Kind = std::move(kind);
  o.ID = std::move(id);
  o.Text = std::move(text);
  return o;
}

TEST(Texture, Operations) {
  // The text is well-formed metadata with a valid id; the importer alone makes it unfit for a
  // texture document.
  EXPECT_EQ(mutate::TextureDocument::Load("meta version=1 {\n  id=\"7e100000000000000000000000000001\"\n  importer=\"audio\"\n}\n", "a.meta")
                .error()
                .Msg(),
            "texture mutations require texture metadata");
  // Loaded without a TextureEnv, so the texture's size is unknown and the 8 by 8 frame added below
  // is not checked against it.
  auto loaded = mutate::TextureDocument::Load(kMeta, "assets/hero.png.meta");
  ASSERT_TRUE(loaded) << loaded.error().Text();
  auto& d = **loaded;
  const std::string before = d.Bytes();
  const std::string frame = std::string(31, 'f') + "1";
  // The second operation addresses the frame that the first one adds, so operations of a run see
  // what earlier ones did. The third has no id and sets the pivot of the source.
  auto add = d.Apply("x", std::vector{TexOp("texture-frame-add", "", "{ id=asset(\"" + frame + "\") name=\"run\" rect=[0, 0, 8, 8] }"),
                                      TexOp("texture-pivot", frame, "[0, 1]"), TexOp("texture-pivot", "", "[0.5, 0.25]")});
  ASSERT_TRUE(add) << add.error().Text();
  EXPECT_TRUE(d.Meta().Subs[0].HasPivot);
  EXPECT_EQ(d.Meta().Pivot[1], 0.25f);
  const std::string after = d.Bytes();
  struct Case {
    mutate::Op op;
    std::string want;
  };
  mutate::Op setting = TexOp("texture-setting", "", "1");
  setting.Path = "nope";
  // The source has a single frame at index 0, so index 1 is the smallest one outside it.
  mutate::Op order = TexOp("texture-frame-order", frame);
  order.HasIndex = true;
  order.Index = 1;
  const std::vector<Case> cases{
      {TexOp("texture-pivot", "", "[1.5, 0]"), "pivot coordinates must be finite and in [0,1]"},
      {TexOp("texture-pivot", "", "[\"a\", 0]"), "pivot coordinates must be numeric"},
      {TexOp("texture-pivot", "", "[1]"), "pivot requires two normalized coordinates"},
      {TexOp("texture-pivot", std::string(32, 'e'), "[0, 0]"), "frame eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee is absent"},
      {setting, "unregistered texture setting \"nope\""},
      {order, "frame index is outside the source"},
      {TexOp("texture-frame-rect", frame, "[0, 0, 1.5, 2]"), "frame rect coordinates must be integers"},
      {TexOp("texture-frames", "", "3"), "texture-frames requires a list"},
      {TexOp("texture-frames", "", "[{ name=\"a\" }]"), "frame needs a stable nonzero AssetID"},
      {TexOp("texture-frame-remove", "zz"), ""},
  };
  for (const Case& c : cases) {
    auto f = d.Apply("x", std::vector{c.op});
    ASSERT_FALSE(f) << c.want;
    // An empty text leaves the wording open: for such a case only the refusal and the unchanged
    // document are checked.
    if (!c.want.empty()) {
      EXPECT_EQ(Cause(f.error()).Text(), c.want);
    }
    EXPECT_EQ(d.Bytes(), after);
  }
  // A duplicate frame id is refused by the validation after the transaction.
  EXPECT_FALSE(d.Apply("x", std::vector{TexOp("texture-frame-add", "", "{ id=asset(\"" + frame + "\") name=\"b\" rect=[0, 0, 8, 8] }")}));
  EXPECT_EQ(d.Bytes(), after);
  // One undo takes back the added frame and both pivots together, since the inverse restores the
  // whole text from before the run.
  ASSERT_TRUE(d.Apply("undo", add->Inverse.Ops));
  EXPECT_EQ(d.Bytes(), before);
  ASSERT_TRUE(d.Apply("redo", add->Redo.Ops));
  EXPECT_EQ(d.Bytes(), after);
  // The fragment is valid texture metadata and differs from the loaded one in its id, which ends
  // in 2 instead of 1. A restore may replace the content but not turn the document into another
  // source.
  mutate::Op other = TexOp("texture-restore", "");
  other.Fragment = "meta version=1 {\n  id=\"7e100000000000000000000000000002\"\n  importer=\"texture\"\n}\n";
  EXPECT_EQ(Cause(d.Apply("x", std::vector{other}).error()).Text(), "restore cannot change source identity or importer");
}

// Linked channel textures are checked through the document's resolver: an unknown one is
// reported but never blocks, a known one of the wrong role blocks the transaction.
TEST(Texture, ChannelsAreValidatedThroughTheResolver) {
  const auto normal = *ids::ParseAssetID("7e100000000000000000000000000010");
  const auto albedo = *ids::ParseAssetID("7e100000000000000000000000000011");
  mutate::TextureEnv env;
  env.Width = 16;
  env.Height = 16;
  // Knows two textures of 16 by 16 that differ only in their role; for other ids it returns
  // nullopt, which the validation reports as unresolved. The ids are captured by reference and so
  // must outlive the document.
  env.Resolve = [&](const ids::AssetID& id) -> std::optional<asset::TextureSourceInfo> {
    asset::TextureSourceInfo info;
    info.ID = info.SourceID = id;
    info.Width = info.Height = 16;
    info.Pivot = {0.5f, 0.5f};
    if (id == normal) info.Role = "normal";
    else if (id == albedo) info.Role = "color";
    else return std::nullopt;
    return info;
  };
  auto loaded = mutate::TextureDocument::Load(kMeta, "assets/hero.png.meta", env);
  ASSERT_TRUE(loaded) << loaded.error().Text();
  auto& d = **loaded;
  const mutate::Op op = mutate::TextureChannel({}, "normal", normal);
  EXPECT_EQ(op.Kind, "texture-channel");
  // The zero id stands for the whole source and is written out as 32 zeros, not as an empty
  // string. The change made from the operation repeats that spelling.
  EXPECT_EQ(op.ID, std::string(32, '0'));
  EXPECT_EQ(op.Path, "normal");
  EXPECT_EQ(op.Asset, normal.String());
  auto good = d.Apply("link", std::vector{op});
  ASSERT_TRUE(good) << good.error().Text();
  EXPECT_TRUE(good->Problems.empty()) << good->Problems[0].Message;
  EXPECT_EQ(good->Changes[0].Node, op.ID) << "the change names the op's id as given";

  const std::string linked = d.Bytes();
  auto wrong = d.Apply("link", std::vector{mutate::TextureChannel({}, "normal", albedo)});
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().Text().find("incompatible color source for normal"), std::string::npos) << wrong.error().Text();
  EXPECT_EQ(d.Bytes(), linked);

  const auto unknown = *ids::ParseAssetID("7e1000000000000000000000000000ff");
  auto missing = d.Apply("link", std::vector{mutate::TextureChannel({}, "height", unknown)});
  ASSERT_TRUE(missing) << missing.error().Text();
  // Exactly one problem: the unresolved height link is reported, while the normal link made
  // earlier is still valid and adds none.
  ASSERT_EQ(missing->Problems.size(), 1u);
  EXPECT_TRUE(missing->Problems[0].Message.starts_with("TEX002: height: unresolved height AssetID")) << missing->Problems[0].Message;
}

// The frames builder writes every frame as a frame value the operation reads back to the
// same frames, pivots only where a frame has one.
TEST(Texture, FramesReplaceRoundTrips) {
  // The two 16 by 16 frames below lie side by side, from x 0 to 16 and from 16 to 32, and so just
  // fill the known size of 32 by 16.
  auto loaded = mutate::TextureDocument::Load(kMeta, "assets/hero.png.meta", mutate::TextureEnv{.Width = 32, .Height = 16, .Resolve = {}});
  ASSERT_TRUE(loaded) << loaded.error().Text();
  auto& d = **loaded;
  asset::SourceFrame a, b;
  a.ID = *ids::ParseAssetID(std::string(31, 'f') + "1");
  a.Name = "idle";
  a.Rect = {0, 0, 16, 16};
  a.Pivot = {0.5f, 0.25f};
  a.HasPivot = true;
  b.ID = *ids::ParseAssetID(std::string(31, 'f') + "2");
  b.Name = "run";
  b.Rect = {16, 0, 16, 16};
  // The order is the reverse of both the ids and the positions in the image, so sorting the frames
  // anywhere on the way would show.
  const std::vector<asset::SourceFrame> frames{b, a};
  const mutate::Op op = mutate::TextureFramesReplace(frames);
  EXPECT_EQ(op.Kind, "texture-frames");
  ASSERT_TRUE(op.HasValue);
  EXPECT_EQ(mutate::FormatValue(op.Value),
            "[{ id=asset(\"" + b.ID.String() + "\") name=\"run\" rect=[16, 0, 16, 16] }, { id=asset(\"" + a.ID.String() +
                "\") name=\"idle\" rect=[0, 0, 16, 16] pivot=[0.5, 0.25] }]");
  auto r = d.Apply("frames", std::vector{op});
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(d.Meta().Subs.size(), 2u);
  // Pivots are compared for the frame without one too: as none was written for it, it has to come
  // back with the default of a new SourceFrame.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(d.Meta().Subs[i].ID, frames[i].ID);
    EXPECT_EQ(d.Meta().Subs[i].Name, frames[i].Name);
    EXPECT_EQ(d.Meta().Subs[i].Rect, frames[i].Rect);
    EXPECT_EQ(d.Meta().Subs[i].HasPivot, frames[i].HasPivot);
    EXPECT_EQ(d.Meta().Subs[i].Pivot, frames[i].Pivot);
  }
  // The same frames again change nothing but are still one step.
  EXPECT_TRUE(d.Apply("frames", std::vector{mutate::TextureFramesReplace(d.Meta().Subs)}));
}

}  // namespace mutate_assetdocs_test
