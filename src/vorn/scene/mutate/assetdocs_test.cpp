#include "vorn/scene/mutate/assetdocs.hpp"

#include <gtest/gtest.h>

#include "vorn/scene/mutate/fixture_test.hpp"

namespace mutate_assetdocs_test {

namespace mutate = vorn::scene::mutate;
namespace vt = vorn::format::vntext;
using mutate_fixture::Shader;

vorn::core::errs::Error Cause(const vorn::core::errs::Error& e) {
  if (auto* op = e.As<mutate::OpError>()) return op->Err;
  return e;
}

constexpr std::string_view kMat = mutate_fixture::kMaterial;

mutate::Op MatOp(std::string kind, std::string path = "", std::string text = "") {
  mutate::Op o;
  o.Kind = std::move(kind);
  o.Path = std::move(path);
  o.Text = std::move(text);
  return o;
}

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
  auto r = d->Apply("x", std::vector{MatOp("material-set", "Velocity", "3")});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Changes[0].Path, "Velocity");
  EXPECT_EQ(r->Changes[0].Before, "");
  EXPECT_TRUE(d->Doc().Value("Speed"));
  EXPECT_FALSE(d->Doc().Value("Velocity"));
  ASSERT_TRUE(d->Apply("undo", r->Inverse.Ops));
  EXPECT_EQ(d->Bytes(), before);
  struct Case {
    mutate::Op op;
    std::string want;
  };
  mutate::Op blend = MatOp("material-blend");
  blend.Name = "Opaque";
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
  auto with = Mat(true);
  auto r = with->Apply("x", std::vector{MatOp("material-set", "Speed", "4")});
  ASSERT_TRUE(r);
  auto d = Mat(false);
  const std::string before = d->Bytes();
  auto f = d->Apply("x", std::vector{MatOp("material-reset", "Speed")});
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().Msg().starts_with("MAT004: the shader is missing"));
  EXPECT_FALSE(d->Apply("x", {}));
  // The in-process redo restores the text; the same restore read from outside is checked.
  ASSERT_TRUE(d->Apply("redo", r->Redo.Ops));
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

mutate::Op TexOp(std::string kind, std::string id, std::string text = "") {
  mutate::Op o;
  o.Kind = std::move(kind);
  o.ID = std::move(id);
  o.Text = std::move(text);
  return o;
}

TEST(Texture, Operations) {
  EXPECT_EQ(mutate::TextureDocument::Load("meta version=1 {\n  id=\"7e100000000000000000000000000001\"\n  importer=\"audio\"\n}\n", "a.meta")
                .error()
                .Msg(),
            "texture mutations require texture metadata");
  auto loaded = mutate::TextureDocument::Load(kMeta, "assets/hero.png.meta");
  ASSERT_TRUE(loaded) << loaded.error().Text();
  auto& d = **loaded;
  const std::string before = d.Bytes();
  const std::string frame = std::string(31, 'f') + "1";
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
    if (!c.want.empty()) {
      EXPECT_EQ(Cause(f.error()).Text(), c.want);
    }
    EXPECT_EQ(d.Bytes(), after);
  }
  // A duplicate frame id is refused by the validation after the transaction.
  EXPECT_FALSE(d.Apply("x", std::vector{TexOp("texture-frame-add", "", "{ id=asset(\"" + frame + "\") name=\"b\" rect=[0, 0, 8, 8] }")}));
  EXPECT_EQ(d.Bytes(), after);
  ASSERT_TRUE(d.Apply("undo", add->Inverse.Ops));
  EXPECT_EQ(d.Bytes(), before);
  ASSERT_TRUE(d.Apply("redo", add->Redo.Ops));
  EXPECT_EQ(d.Bytes(), after);
  mutate::Op other = TexOp("texture-restore", "");
  other.Fragment = "meta version=1 {\n  id=\"7e100000000000000000000000000002\"\n  importer=\"texture\"\n}\n";
  EXPECT_EQ(Cause(d.Apply("x", std::vector{other}).error()).Text(), "restore cannot change source identity or importer");
}

}  // namespace mutate_assetdocs_test
