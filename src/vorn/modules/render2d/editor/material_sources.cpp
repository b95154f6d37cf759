// New shader includes, shaders and materials: a dialog asks for the project path (and,
// for a material of an existing shader, the shader's identifier), the extension is
// checked, the file is written from its template through the editor's asset creation,
// and the result is opened or revealed. A material with its own shader is created with
// that shader in one step of the asset history.
#include <cctype>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/material.hpp"

namespace vorn::modules::render2d::editor {

namespace ctxns = vorn::editor::core::context;
namespace strs = vorn::core::strs;

const std::string_view kShaderIncludeTemplate = "// Shared shader functions.\n";
// Starting text for a shader made alone and for the one made along with a new material. Opacity
// declares a default of 1, and a factor of 1 leaves the result of vorn_sample() as it is.
const std::string_view kShaderTemplate =
    "#pragma vorn abi 1\n"
    "#pragma domain sprite\n"
    "#include \"engine/sprite.glsl\"\n"
    "\n"
    "#pragma material\n"
    "uniform float Opacity; // @instance @default(1) @range(0, 1)\n"
    "#pragma end\n"
    "\n"
    "void fragment() {\n"
    "    vorn_out = vorn_sample() * Opacity;\n"
    "}\n";

// Writes the shader reference and an empty params block, so a new material sets no value of its
// own and drawMaterial shows its parameters as inherited.
std::string materialTemplate(AssetID shader) {
  return "material version=1 shader=asset(\"" + shader.String() + "\") {\n  params {}\n}\n";
}

namespace {

// The extension from the last "." after the last "/", or "".
std::string_view sourceExtension(std::string_view path) {
  // A dot counts only behind the last slash: "a.b/file" has its dot at 1 and its slash at 3, which
  // gives "". The case is kept, so "x/Fog.GLSL" gives ".GLSL" and the caller decides whether that
  // matters.
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string lastPathElement(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The caller adds Fields and Values in matching order; the Submit handlers rely on that order when
// they read index 0 as the path and index 1 as the shader identifier.
ctxns::Question creationQuestion(std::string title) {
  ctxns::Question q;
  q.Title = std::move(title);
  q.Buttons = {i18n::Tr("editor.material.create", "Create"), i18n::Tr("editor.material.cancel", "Cancel")};
  return q;
}

void openAtFirstLine(EditorCtx& ed, std::string_view path) {
  ctxns::Location loc;
  loc.Path = std::string(path);
  loc.Line = 1;
  ed.Open(loc);
}

}  // namespace

// The dialogs write their files through this call. It hands the error back without reporting it,
// because createMaterialIn has to return it from inside a transaction while the other callers
// report it directly.
errs::Result<AssetID> materialsEditor::createSource(std::string_view path, std::string_view bytes) {
  if (ctx == nullptr || ctx->Creation == nullptr)
    return std::unexpected(errs::Plain(
        i18n::Tr("editor.material.creation_history", "asset creation requires an editor Assets history")));
  auto made = ctx->Creation->CreateFile(path, bytes);
  if (made.Err) return std::unexpected(made.Err);
  return made.Value;
}

// The Submit closure holds this, so the object has to outlive the question it asks.
void materialsEditor::createShaderInclude(std::string_view folder) {
  if (ctx == nullptr || ctx->Pipeline == nullptr) return;
  auto q = creationQuestion(i18n::Tr("editor.assets.shader_include", "Shader Include (.glsl)\u2026"));
  q.Fields = {i18n::Tr("editor.material.project_path", "Project path")};
  q.Values = {vorn::editor::core::assetops::UniqueFile(*ctx, folder, "include", ".glsl")};
  q.Submit = [this](const std::vector<std::string>& vals) {
    if (vals.empty()) return;
    const std::string path(strs::TrimSpace(vals[0]));
    // The extension is lowered for the comparison alone: "Noise.GLSL" passes and the file keeps
    // the name as typed. The shader and material dialogs compare the exact case instead.
    const std::string ext = strs::LowerASCII(sourceExtension(path));
    if (ext != ".glsl") {
      report(errs::Plain(i18n::Tr("editor.assets.glsl_extension", "include path must end with .glsl")));
      return;
    }
    auto id = createSource(path, kShaderIncludeTemplate);
    if (!id) {
      report(id.error());
      return;
    }
    openAtFirstLine(*ctx, path);
  };
  ctx->Ask(std::move(q));
}

void materialsEditor::createShaderIn(std::string_view folder) {
  if (ctx == nullptr || ctx->Pipeline == nullptr) return;
  auto q = creationQuestion(i18n::Tr("editor.material.create_shader", "Create Shader"));
  q.Fields = {i18n::Tr("editor.material.project_path", "Project path")};
  // The unique name is just a suggestion in an editable field, which is why Submit trims the path
  // and tests its extension again.
  q.Values = {vorn::editor::core::assetops::UniqueFile(*ctx, folder, "material", ".vnshader")};
  q.Submit = [this](const std::vector<std::string>& vals) {
    if (vals.empty()) return;
    const std::string path(strs::TrimSpace(vals[0]));
    if (sourceExtension(path) != ".vnshader") {
      report(errs::Plain(i18n::Tr("editor.material.shader_extension", "shader path must end with .vnshader")));
      return;
    }
    auto id = createSource(path, kShaderTemplate);
    if (!id) {
      report(id.error());
      return;
    }
    // Remembered so that a following createMaterialIn(true) offers this shader in its identifier
    // field.
    currentShader = *id;
    openAtFirstLine(*ctx, path);
  };
  ctx->Ask(std::move(q));
}

// With existingShader the dialog has a second field and the material refers to that shader;
// without it a new shader is written first and the material refers to the new one.
void materialsEditor::createMaterialIn(bool existingShader, std::string_view folder) {
  if (ctx == nullptr || ctx->Pipeline == nullptr) return;
  auto q = creationQuestion(i18n::Tr("editor.material.create_material", "Create Material"));
  q.Fields = {i18n::Tr("editor.material.project_path", "Project path")};
  q.Values = {vorn::editor::core::assetops::UniqueFile(*ctx, folder, "material", ".vnmat")};
  if (existingShader) {
    q.Fields.push_back(i18n::Tr("editor.material.shader_id", "Shader AssetID"));
    // With no shader remembered, the field starts empty instead of showing a zero identifier.
    q.Values.push_back(currentShader.IsZero() ? std::string() : currentShader.String());
  }
  q.Submit = [this, existingShader](const std::vector<std::string>& vals) {
    if (vals.empty()) return;
    const std::string path(strs::TrimSpace(vals[0]));
    if (sourceExtension(path) != ".vnmat") {
      report(errs::Plain(i18n::Tr("editor.material.material_extension", "material path must end with .vnmat")));
      return;
    }
    AssetID shader{};
    // The identifier is parsed and its schema checked before anything is written, so a wrong one
    // ends the submission with no file created.
    if (existingShader) {
      if (vals.size() < 2) return;
      auto id = vorn::core::ids::ParseAssetID(strs::TrimSpace(vals[1]));
      if (!id) {
        report(id.error());
        return;
      }
      if (!schema(*id).second) {
        report(errs::Plain(i18n::Tr("editor.material.choose_shader", "choose an existing, valid shader asset")));
        return;
      }
      shader = *id;
    }
    // createSource makes the same test, but it would come too late here, since Transaction is
    // called through this pointer first.
    if (ctx->Creation == nullptr) {
      report(errs::Plain(
          i18n::Tr("editor.material.creation_history", "asset creation requires an editor Assets history")));
      return;
    }
    AssetID created{};
    // The lambda fills shader and created, which are read after Transaction returns. An error from
    // either file leaves through the status, so the steps after a failure are skipped.
    auto st = ctx->Creation->Transaction([&]() -> errs::Status {
      if (!existingShader) {
        std::string base = lastPathElement(path);
        // Six is the length of ".vnmat": "rock.vnmat" has ten characters and shrinks to "rock",
        // the base name for the shader under assets/shaders.
        if (base.ends_with(".vnmat")) base.resize(base.size() - 6);
        const std::string shaderPath =
            vorn::editor::core::assetops::UniqueFile(*ctx, "assets/shaders", base, ".vnshader");
        auto id = createSource(shaderPath, kShaderTemplate);
        if (!id) return std::unexpected(id.error());
        // Must be set before the material text is built, because materialTemplate writes this
        // identifier into it.
        shader = *id;
      }
      auto id = createSource(path, materialTemplate(shader));
      if (!id) return std::unexpected(id.error());
      created = *id;
      return {};
    });
    if (!st) {
      report(st.error());
      return;
    }
    // Set after success alone, so a failed creation keeps the shader remembered before.
    currentShader = shader;
    ctxns::Location loc;
    loc.Path = path;
    loc.Target = ctxns::TargetReveal;
    ctx->Open(loc);
    ctx->Links->InspectAsset(created);
    (void)open(created);
  };
  ctx->Ask(std::move(q));
}

}  // namespace vorn::modules::render2d::editor
