#include <map>

#include <gtest/gtest.h>

#include "vorn/render/shaderx/internal.hpp"
#include "vorn/render/shaderx/shaderx.hpp"

namespace vorn::render::shaderx {
namespace {

using shader::Diag;
using shader::Kind;

std::string src(std::string_view body) { return "#pragma vorn abi 1\n" + std::string(body); }
const std::string kFrag = "void fragment() {\n    vorn_out = vec4(1.0);\n}\n";

std::vector<std::string> messages(const std::vector<Diag>& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.push_back(d.Code + " " + d.Msg);
  return out;
}

TEST(ShaderxLexer, CommentsAndQuotes) {
  bool open = false;
  auto ls = detail::lexicalLines({"a = \"//x\"; // note", "b /* start", "", "end */ c", "'/*' d"}, open);
  EXPECT_FALSE(open);
  EXPECT_EQ(ls[0].code, "a = \"//x\";        ");
  EXPECT_EQ(ls[0].comment, " note");
  EXPECT_EQ(ls[1].code, "b         ");
  EXPECT_EQ(ls[2].code, "");
  EXPECT_EQ(ls[3].code, "       c");
  EXPECT_EQ(ls[4].code, "'/*' d");
  for (size_t i = 0; i < ls.size(); ++i) EXPECT_TRUE(ls[i].comment.empty() || i == 0);
}

TEST(ShaderxLexer, Tokens) {
  auto ts = detail::tokens("uniform vec4 Tint;\n x=1.5 \"a\nb\" y");
  std::vector<std::string> texts;
  for (const auto& t : ts) texts.emplace_back(t.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"uniform", "vec4", "Tint", ";", "x", "=", "1", ".", "5", "\"a\nb\"", "y"}));
  EXPECT_EQ(ts[4].line, 2);
  EXPECT_EQ(ts[10].line, 3);
}

TEST(ShaderxLexer, ReservedNames) {
  for (const char* n : {"tex3", "ub0", "vorn_x", "VORN_Y", "gl_Foo", "a__b", "main", "fragment", "vertex", "uniform",
                        "varying", "texture2D", "sampler2DArrayShadow"})
    EXPECT_TRUE(detail::reserved(n)) << n;
  for (const char* n : {"tex", "texA", "ub", "Tint", "ub1x", "_x"}) EXPECT_FALSE(detail::reserved(n)) << n;
}

TEST(ShaderxLexer, EntryRangeSkipsPreprocessorAndNesting) {
  const std::string text =
      "#define F(x) { void fragment() { \\\n  }\n"
      "struct S { int a; };\n"
      "void fragment(void) {\n  if (true) { }\n}\n";
  auto r = detail::entryRange(text, "fragment");
  ASSERT_TRUE(r.found);
  EXPECT_EQ(text.substr(r.begin, r.end - r.begin), "void fragment(void) {\n  if (true) { }\n}");
  EXPECT_FALSE(detail::entryRange("void fragment() {\n", "fragment").found);
  EXPECT_FALSE(detail::entryRange("// void fragment() {}\n", "fragment").found);
}

TEST(ShaderxLexer, Unquote) {
  EXPECT_EQ(detail::unquote("\"speed\""), "speed");
  EXPECT_EQ(detail::unquote("\"a\\tb\""), "a\tb");
  EXPECT_EQ(detail::unquote("`raw\\n`"), "raw\\n");
  EXPECT_EQ(detail::unquote("'x'"), "x");
  EXPECT_EQ(detail::unquote("'xy'"), "'xy'");
  EXPECT_EQ(detail::unquote("m/s"), "m/s");
  EXPECT_EQ(detail::unquote("\"bad\\q\""), "\"bad\\q\"");
}

TEST(ShaderxParse, SmallestShader) {
  auto p = Parse(src(kFrag), "s.vnshader");
  EXPECT_TRUE(p.diags.empty()) << messages(p.diags)[0];
  const Unit& u = p.unit;
  EXPECT_EQ(u.Combos, std::vector<uint32_t>{0});
  EXPECT_EQ(u.Size, 0);
  EXPECT_EQ(u.Lanes, 0);
  EXPECT_EQ(u.Blend, shader::Blend::Premultiplied);
  EXPECT_EQ(u.Domain, shader::Domain::Sprite);
  EXPECT_EQ(u.Features, shader::FeatureAffineStream);
  EXPECT_FALSE(u.Vertex);
  ASSERT_EQ(u.Dependencies.size(), 1u);
  EXPECT_EQ(u.Dependencies[0].Path, "s.vnshader");
  EXPECT_EQ(u.Dependencies[0].Hash, shader::Sha256(src(kFrag)));
  EXPECT_EQ(u.Variant(0), 0);
  EXPECT_EQ(u.Variant(1), -1);
}

// Each case: a source and the diagnostics it must give, in order.
struct DiagCase {
  const char* name;
  std::string source;
  std::vector<std::string> want;
};

TEST(ShaderxParse, Diagnostics) {
  const std::vector<DiagCase> cases = {
      {"abi two", "#pragma vorn abi 2\n" + kFrag,
       {"SHD001 this engine reads shader ABI 1, the file asks for 2",
        "SHD001 the shader must start with #pragma vorn abi 1"}},
      {"abi missing number", "#pragma vorn abi\n" + kFrag,
       {"SHD001 expected #pragma vorn abi 1", "SHD001 the shader must start with #pragma vorn abi 1"}},
      {"two domains", src("#pragma domain postfx\n#pragma postfx\n" + kFrag),
       {"SHD001 use exactly one domain declaration"}},
      {"two blends", src("#pragma blend opaque\n#pragma blend additive\n" + kFrag),
       {"SHD001 #pragma blend is declared twice"}},
      {"unknown blend", src("#pragma blend alpha\n" + kFrag),
       {"SHD001 unknown blend \"alpha\": premultiplied, opaque or additive"}},
      {"unknown domain", src("#pragma domain\n" + kFrag), {"SHD001 unknown domain \"\": sprite, mesh2d or postfx"}},
      {"material in conditional", src("#ifdef X\n#pragma material\n#endif\n" + kFrag),
       {"SHD003 Vorn metadata must be unconditional and at global scope"}},
      {"no fragment", src("void fragment() {\n"),
       {"SHD001 the shader has no void fragment()", "SHD001 unbalanced shader scopes"}},
      {"unportable", src("void fragment() {\n    vorn_out = texture2D(vorn_main, vorn_uv);\n}\n"),
       {"SHD008 texture2D is outside the portable GLSL 330 / ESSL 300 profile"}},
      {"version directive", src("#version 330\n" + kFrag), {"SHD008 #version is outside the portable Vorn profile"}},
      {"uniform outside block", src("uniform float X;\n" + kFrag),
       {"SHD003 declare parameters between #pragma material and #pragma end"}},
      {"unclosed material", src("#pragma material\nuniform float X;\n" + kFrag.substr(0, 0)),
       {"SHD001 #pragma material has no #pragma end", "SHD001 the shader has no void fragment()"}},
      {"end without material", src("#pragma end\n" + kFrag), {"SHD001 #pragma end without #pragma material"}},
      {"conditional in material", src("#pragma material\n#if 1\n#endif\n#pragma end\n" + kFrag),
       {"SHD003 material declarations cannot be conditional",
        "SHD003 preprocessor directives cannot change material schema",
        "SHD003 preprocessor directives cannot change material schema"}},
      {"unmatched endif", src("#endif\n" + kFrag), {"SHD001 unmatched #endif"}},
      {"unterminated conditional", src("#if 1\n" + kFrag), {"SHD001 unterminated conditional directive"}},
      {"unterminated comment", src(kFrag + "/* open\n"), {"SHD001 unterminated block comment"}},
      {"include without resolver", src("#include \"a.glsl\"\n" + kFrag), {"SHD002 includes are not available here"}},
      {"include malformed", src("#include <a.glsl>\n" + kFrag), {"SHD002 expected #include \"path\""}},
      {"coverage needs unlit sprite", src("#pragma pixel_coverage\n#pragma lighting forward2d\n" + kFrag),
       {"SHD007 pixel coverage needs an unlit sprite shader without a vertex override"}},
      {"postfx features",
       src("#pragma postfx scene_linear\n#pragma blend opaque\n#pragma material\n"
           "uniform float MainTex;\n#pragma end\n" + kFrag),
       {"SHD007 postfx supplies the full-screen vertex, blend and output stages; surface lighting is unavailable",
        "SHD007 invalid surface binding or reserved MainTex in postfx"}},
      {"bad postfx pragma", src("#pragma postfx hdr\n" + kFrag),
       {"SHD001 expected #pragma postfx [scene_linear|display_linear]"}},
      {"six keywords", src("#pragma variant A B C D E F\n" + kFrag),
       {"SHD006 6 variant keywords make 64 variants; list the ones in use with #pragma variants"}},
      {"bad keywords", src("#pragma variant A A tex1 B C D E F G H I\n" + kFrag),
       {"SHD006 variant keyword A is declared twice", "SHD006 \"tex1\" is not a valid variant keyword",
        "SHD006 a shader has at most 8 variant keywords",
        "SHD006 8 variant keywords make 256 variants; list the ones in use with #pragma variants"}},
      {"variants unknown", src("#pragma variant A\n#pragma variants A+Z\n" + kFrag),
       {"SHD006 #pragma variants names Z, which no #pragma variant declares"}},
      {"parameter is keyword", src("#pragma variant Glow\n#pragma material\nuniform float Glow;\n#pragma end\n" + kFrag),
       {"SHD003 Glow is both a parameter and a variant keyword"}},
      {"unfinished declaration", src("#pragma material\nuniform float X\n#pragma end\n" + kFrag),
       {"SHD001 unfinished material declaration"}},
      {"empty directive", src("#\n" + kFrag), {"SHD001 empty preprocessor directive"}},
  };
  for (const auto& c : cases) {
    auto p = Parse(c.source, "s.vnshader");
    EXPECT_EQ(messages(p.diags), c.want) << c.name;
  }
}

TEST(ShaderxParse, OrdinaryPragmaAndDirectivesStayInBody) {
  auto p = Parse(src("#pragma optimize(off)\n#define K 2\n" + kFrag), "s.vnshader");
  EXPECT_TRUE(p.diags.empty());
  ASSERT_GE(p.unit.body.size(), 2u);
  EXPECT_EQ(p.unit.body[0].text, "#pragma optimize(off)");
  EXPECT_EQ(p.unit.body[0].loc, (shader::Loc{0, 2}));
  EXPECT_EQ(p.unit.body[1].text, "#define K 2");
}

TEST(ShaderxParse, VariantLists) {
  auto p = Parse(src("#pragma variant A B C\n#pragma variants A+B, C | A\n" + kFrag), "s.vnshader");
  EXPECT_TRUE(p.diags.empty());
  EXPECT_EQ(p.unit.Combos, (std::vector<uint32_t>{0, 3, 4, 1}));
  auto q = Parse(src("#pragma variant A B\n" + kFrag), "s.vnshader");
  EXPECT_EQ(q.unit.Combos, (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(ShaderxParse, DiagnosticsAreCapped) {
  std::string s = src("");
  for (int i = 0; i < 70; ++i) s += "#version 330\n";
  auto p = Parse(s + kFrag, "s.vnshader");
  EXPECT_EQ(p.diags.size(), 64u);
}

TEST(ShaderxParse, LinesAndCRLF) {
  auto p = Parse("#pragma vorn abi 1\r\n/* a\r\nb\r\n*/\r\n#version 1\r\n" + kFrag, "s.vnshader");
  ASSERT_EQ(p.diags.size(), 1u);
  EXPECT_EQ(p.diags[0].Line, 5);
  EXPECT_EQ(p.diags[0].File, "s.vnshader");
  EXPECT_EQ(p.diags[0].Error(), "s.vnshader:5: SHD008: #version is outside the portable Vorn profile");
}

// An in-memory include tree.
class ShaderxIncludes : public ::testing::Test {
 protected:
  Resolver resolver() {
    return [this](std::string_view from, std::string_view path) -> core::errs::Result<Included> {
      calls.emplace_back(std::string(from) + ">" + std::string(path));
      auto it = files.find(std::string(path));
      if (it == files.end()) return std::unexpected(core::errs::New("vfs.not_found", "no such file"));
      return Included{"inc/" + std::string(path), it->second};
    };
  }
  std::map<std::string, std::string> files;
  std::vector<std::string> calls;
};

TEST_F(ShaderxIncludes, ReadOnceAndRecordDependencies) {
  files["a.glsl"] = "#include \"b.glsl\"\nfloat a() { return 1.0; }\n";
  files["b.glsl"] = "float b() { return 2.0; }\n";
  auto p = ParseWithIncludes(src("#include \"a.glsl\"\n#include \"b.glsl\"\n" + kFrag), "s.vnshader", resolver());
  EXPECT_TRUE(p.diags.empty()) << messages(p.diags)[0];
  EXPECT_EQ(p.unit.Files, (std::vector<std::string>{"s.vnshader", "inc/a.glsl", "inc/b.glsl"}));
  ASSERT_EQ(p.unit.Dependencies.size(), 3u);
  EXPECT_EQ(p.unit.Dependencies[2].Path, "inc/b.glsl");
  EXPECT_EQ(calls, (std::vector<std::string>{"s.vnshader>a.glsl", "inc/a.glsl>b.glsl", "s.vnshader>b.glsl"}));
  EXPECT_EQ(p.unit.body[0].text, "float b() { return 2.0; }");
  EXPECT_EQ(p.unit.body[0].loc, (shader::Loc{2, 1}));
}

TEST_F(ShaderxIncludes, Problems) {
  files["self.glsl"] = "#include \"self.glsl\"\n";
  files["meta.glsl"] = "#pragma blend opaque\nvoid x() {\n";
  files["deep0.glsl"] = "#include \"deep1.glsl\"\n";
  for (int i = 1; i < 10; ++i)
    files["deep" + std::to_string(i) + ".glsl"] = "#include \"deep" + std::to_string(i + 1) + ".glsl\"\n";
  struct Case {
    std::string include;
    std::vector<std::string> want;
    std::string file;
  };
  const Case cases[] = {
      {"self.glsl", {"SHD005 include cycle: s.vnshader → inc/self.glsl → inc/self.glsl"}, "inc/self.glsl"},
      {"missing.glsl", {"SHD002 cannot include missing.glsl: vfs.not_found: no such file"}, "s.vnshader"},
      {"meta.glsl",
       {"SHD002 #pragma blend belongs in the shader file, not in an include",
        "SHD001 the shader has no void fragment()", "SHD001 unbalanced shader scopes"},
       "inc/meta.glsl"},
      {"deep0.glsl", {"SHD002 includes nest deeper than 8"}, "inc/deep7.glsl"},
  };
  for (const auto& c : cases) {
    auto p = ParseWithIncludes(src("#include \"" + c.include + "\"\n" + kFrag), "s.vnshader", resolver());
    EXPECT_EQ(messages(p.diags), c.want) << c.include;
    ASSERT_FALSE(p.diags.empty());
    EXPECT_EQ(p.diags[0].File, c.file) << c.include;
  }
}

TEST_F(ShaderxIncludes, ChangedWhileResolving) {
  int n = 0;
  Resolver r = [&](std::string_view, std::string_view) -> core::errs::Result<Included> {
    return Included{"inc/x.glsl", "// version " + std::to_string(n++) + "\n"};
  };
  auto p = ParseWithIncludes(src("#include \"x.glsl\"\n#include \"x.glsl\"\n" + kFrag), "s.vnshader", r);
  EXPECT_EQ(messages(p.diags),
            std::vector<std::string>{"SHD002 source changed while resolving includes; retry import"});
}

TEST_F(ShaderxIncludes, SizeLimitCountsAllFiles) {
  files["big.glsl"] = std::string(MaxSourceBytes, '\n');
  auto p = ParseWithIncludes(src("#include \"big.glsl\"\n" + kFrag), "s.vnshader", resolver());
  ASSERT_EQ(p.diags.size(), 1u);
  EXPECT_EQ(p.diags[0].Msg, "expanded shader exceeds 1048576 bytes");
  EXPECT_EQ(p.diags[0].File, "inc/big.glsl");
  EXPECT_EQ(p.diags[0].Line, 1);
}

// ---- material declarations ----------------------------------------------------------

Parsed material(std::string_view decls, std::string_view pragmas = "") {
  return Parse(src(std::string(pragmas) + "#pragma material\n" + std::string(decls) + "#pragma end\n" + kFrag),
               "s.vnshader");
}

TEST(ShaderxMaterial, AnnotationsFillParams) {
  auto p = material(
      "uniform vec3 Tint; // @color\n"
      "uniform vec3 Glow; // @color @default(0.5)\n"
      "uniform int Mode; // @enum(Off, On, Off) @default(1)\n"
      "uniform float Speed; // @range(0, 10) @doc(\"speed\") @unit(m/s) @display(\"Speed\") @hidden\n"
      "uniform float Old; // @former(Older, \"Oldest\")\n"
      "uniform bool Flag; // @default(true) @instance\n");
  EXPECT_EQ(messages(p.diags), std::vector<std::string>{"SHD003 invalid or duplicate enum name \"Off\""});
  const auto& ps = p.unit.Params;
  ASSERT_EQ(ps.size(), 6u);
  EXPECT_TRUE(ps[0].Color);
  EXPECT_EQ(ps[0].Default, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(ps[1].Default, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0}));
  EXPECT_EQ(ps[2].Enum, (std::vector<std::string>{"Off", "On"}));
  EXPECT_EQ(ps[2].IntDefault, 1);
  EXPECT_EQ(ps[2].Default[0], 1.0f);
  EXPECT_TRUE(ps[3].HasRange);
  EXPECT_EQ(ps[3].Max, 10.0f);
  EXPECT_EQ(ps[3].Doc, "speed");
  EXPECT_EQ(ps[3].Unit, "m/s");
  EXPECT_EQ(ps[3].Display, "Speed");
  EXPECT_TRUE(ps[3].Hidden);
  EXPECT_EQ(ps[4].Former, (std::vector<std::string>{"Older", "Oldest"}));
  EXPECT_TRUE(ps[5].Instance);
  EXPECT_EQ(ps[5].Default[0], 1.0f);
  EXPECT_EQ(ps[5].Line, 8);
}

TEST(ShaderxMaterial, DeclarationProblems) {
  const std::vector<DiagCase> cases = {
      {"initialiser", "uniform float X = 1.0;\n",
       {"SHD001 expected uniform <type> <Name>; // @annotations (no arrays, structures or initializers)"}},
      {"array", "uniform float X[2];\n",
       {"SHD001 expected uniform <type> <Name>; // @annotations (no arrays, structures or initializers)"}},
      {"bad type", "uniform mat4 M;\n",
       {"SHD003 M has type mat4; parameters are float, int, bool, vec2, vec3, vec4 or sampler2D"}},
      {"reserved", "uniform float tex3;\n", {"SHD003 tex3 is a reserved name"}},
      {"twice", "uniform float X;\nuniform int X;\n", {"SHD003 parameter X is declared twice"}},
      {"long name", "uniform float A23456789012345678901234567890123;\n",
       {"SHD004 parameter name A23456789012345678901234567890123 is longer than 32 characters"}},
      {"default count", "uniform vec2 V; // @default(1, 2, 3)\n", {"SHD003 @default of V needs 1 or 2 number(s)"}},
      {"default int", "uniform int I; // @default(2.5)\n", {"SHD003 @default of I requires an exact int32"}},
      {"default bool", "uniform bool B; // @default(yes)\n", {"SHD003 @default of B requires true or false"}},
      {"texture default", "uniform sampler2D T; // @default(1)\n", {"SHD003 texture defaults are material asset references"}},
      {"range order", "uniform float R; // @range(2, 1)\n", {"SHD003 @range of R needs min and max"}},
      {"range inf", "uniform float R; // @range(0, inf)\n", {"SHD003 @range of R needs min and max"}},
      {"color on float", "uniform float C; // @color\n", {"SHD003 @color applies to vec3 and vec4"}},
      {"enum on float", "uniform float E; // @enum(A)\n", {"SHD003 @enum applies to int"}},
      {"enum with space", "uniform int E; // @enum(Two Words)\n", {"SHD003 invalid or duplicate enum name \"Two Words\""}},
      {"former own", "uniform float F; // @former(F, G, G)\n",
       {"SHD003 invalid former parameter name \"F\"", "SHD003 invalid former parameter name \"G\""}},
      {"instance sampler", "uniform sampler2D T; // @instance\n",
       {"SHD003 @instance applies to numeric and boolean parameters"}},
      {"normal on float", "uniform float N; // @normal\n",
       {"SHD003 @normal applies to sampler2D and takes no arguments"}},
      {"texture on int", "uniform int T; // @texture\n", {"SHD003 @texture applies to sampler2D"}},
      {"unknown", "uniform float U; // @wobble\n", {"SHD003 unknown annotation @wobble"}},
      {"duplicate", "uniform float U; // @hidden @hidden\n", {"SHD003 duplicate annotation @hidden"}},
      {"malformed", "uniform float U; // mail @ home\n", {"SHD003 malformed parameter annotation"}},
      {"unclosed", "uniform float U; // @doc(open\n", {"SHD003 malformed parameter annotation"}},
      {"too long", "uniform float " + std::string(240, 'x') + "\n" + std::string(10, 'y') + ";\n",
       {"SHD004 material declaration is too long"}},
      {"normal unlit", "uniform sampler2D N; // @normal\n", {"SHD004 a forward2d shader may declare one @normal sampler"}},
      {"seven textures",
       "uniform sampler2D A;\nuniform sampler2D B;\nuniform sampler2D C;\nuniform sampler2D D;\n"
       "uniform sampler2D E;\nuniform sampler2D F;\nuniform sampler2D G;\n",
       {"SHD004 a shader has at most 6 textures besides the sprite"}},
  };
  for (const auto& c : cases) {
    auto p = material(c.source);
    EXPECT_EQ(messages(p.diags), c.want) << c.name;
  }
}

TEST(ShaderxMaterial, MalformedCommentKeepsParameter) {
  auto p = material("uniform float U; // @range(0, 1) @\n");
  ASSERT_EQ(p.unit.Params.size(), 1u);
  EXPECT_FALSE(p.unit.Params[0].HasRange);
}

TEST(ShaderxMaterial, DeclarationsOverLinesAndSharedLines) {
  auto p = material(
      "uniform float A; uniform float B; // @range(0, 1)\n"
      "uniform\n  vec2 C; // @default(3)\n");
  EXPECT_TRUE(p.diags.empty());
  ASSERT_EQ(p.unit.Params.size(), 3u);
  EXPECT_FALSE(p.unit.Params[0].HasRange);
  EXPECT_TRUE(p.unit.Params[1].HasRange);
  EXPECT_EQ(p.unit.Params[2].Line, 4);
  EXPECT_EQ(p.unit.Params[2].Default, (std::array<float, 4>{3, 3, 0, 0}));
}

TEST(ShaderxMaterial, FormerNameConflicts) {
  auto p = material("uniform float A; // @former(B)\nuniform float B;\nuniform float C; // @former(D)\n"
                    "uniform float E; // @former(D)\n");
  EXPECT_EQ(messages(p.diags), (std::vector<std::string>{"SHD003 former name B conflicts with parameter B",
                                                         "SHD003 former name D conflicts with parameter C"}));
}

TEST(ShaderxLayout, InstanceLanesAndUniformOffsets) {
  auto p = material(
      "uniform float A; // @instance\nuniform vec3 B; // @instance\nuniform vec2 C; // @instance\n"
      "uniform vec4 D; // @instance\n"
      "uniform float U1;\nuniform vec3 U2;\nuniform float U3;\nuniform vec2 U4;\n");
  EXPECT_TRUE(p.diags.empty());
  const auto& ps = p.unit.Params;
  EXPECT_EQ((std::pair{ps[0].Lane, ps[0].Comp}), (std::pair{0, 0}));
  EXPECT_EQ((std::pair{ps[1].Lane, ps[1].Comp}), (std::pair{0, 1}));
  EXPECT_EQ((std::pair{ps[2].Lane, ps[2].Comp}), (std::pair{1, 0}));
  EXPECT_EQ((std::pair{ps[3].Lane, ps[3].Comp}), (std::pair{2, 0}));
  EXPECT_EQ(p.unit.Lanes, 3);
  EXPECT_EQ(ps[4].Offset, 0);
  EXPECT_EQ(ps[5].Offset, 16);
  EXPECT_EQ(ps[6].Offset, 28);
  EXPECT_EQ(ps[7].Offset, 32);
  EXPECT_EQ(p.unit.Size, 48);
}

TEST(ShaderxLayout, TooManyInstanceLanes) {
  std::string decls;
  for (int i = 0; i < 9; ++i) decls += "uniform vec3 I" + std::to_string(i) + "; // @instance\n";
  auto p = material(decls);
  EXPECT_EQ(messages(p.diags), (std::vector<std::string>{"SHD004 at most 8 parameters allow instance overrides",
                                                         "SHD004 @instance parameters take 9 vec4 lanes, at most 4 fit"}));
  EXPECT_EQ(p.unit.Lanes, 9);
}

TEST(ShaderxLayout, TextureSlots) {
  const std::string decls =
      "uniform sampler2D A;\nuniform sampler2D N; // @normal\nuniform sampler2D B;\n"
      "uniform sampler2D E; // @emission\n";
  auto lit = material(decls, "#pragma lighting forward2d\n");
  EXPECT_TRUE(lit.diags.empty());
  const auto& ps = lit.unit.Params;
  EXPECT_EQ(ps[0].Slot, 2);
  EXPECT_EQ(ps[1].Slot, 1);
  EXPECT_EQ(ps[2].Slot, 3);
  EXPECT_EQ(ps[3].Slot, 10);
  EXPECT_EQ(lit.unit.Features, shader::FeatureLighting | shader::FeatureAffineStream | shader::FeatureSurfaceChannels);

  auto both = material("uniform sampler2D X; // @normal @emission\n", "#pragma lighting forward2d\n");
  EXPECT_EQ(messages(both.diags), std::vector<std::string>{"SHD004 a sampler cannot be both @normal and @emission"});
  EXPECT_EQ(both.unit.Params[0].Slot, 10);
}

}  // namespace
}  // namespace vorn::render::shaderx
