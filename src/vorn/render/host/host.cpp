/*
 * Connects the renderer to the engine's life cycle. Register installs two small systems that call
 * back into the module, Init builds the renderer and hooks the material cache's callbacks, and
 * each drawn frame then runs beginFrame and later endFrame. Failures arrive through shaderError
 * and are stored as diagnostics in a shared list with a revision counter; shaderReady removes a
 * shader's entries. ShaderProblems hands out readers of that same list.
 */
#include "vorn/render/host/host.hpp"

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/shader/shader.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::render::host {

namespace errs = core::errs;
namespace vlog = core::log;
namespace problems = engine::problems;

namespace {

// Borrows the module, which has to outlive the registry that runs this system.
class renderBeginSystem final : public engine::System {
 public:
  explicit renderBeginSystem(Module* m) : m_(m) {}
  void Run(engine::Context& ctx) override { m_->beginFrame(ctx); }

 private:
  Module* m_;
};

class renderEndSystem final : public engine::System {
 public:
  explicit renderEndSystem(Module* m) : m_(m) {}
  void Run(engine::Context&) override { m_->endFrame(); }

 private:
  Module* m_;
};

// The value of the first string field of that key of an engine error in the chain.
std::string hostErrField(const errs::Error& err, std::string_view key) {
  // Errors without a code are stepped over. The first coded one decides: if it lacks the key, the
  // result is empty and deeper errors are not searched.
  for (errs::Error e = err; e; e = e.Unwrap()) {
    auto* c = dynamic_cast<errs::Coded*>(e.node().get());
    if (c == nullptr) continue;
    for (const auto& f : c->Fields)
      if (f.Key == key && f.Val.kind() == vlog::Value::Kind::String) return f.Val.str();
    return {};
  }
  return {};
}

}  // namespace

std::shared_ptr<Module> New(const render::Options& opt) { return std::make_shared<Module>(opt); }

Module::~Module() { Close(); }

errs::Status Module::Register(engine::Registry& reg) {
  engine::SystemDesc begin;
  begin.ID = "render.begin";
  begin.Phase = engine::Phase::Render;
  begin.Scope = engine::ScopeEngine;
  begin.Before = {"app.render"};
  begin.System = std::make_shared<renderBeginSystem>(this);
  if (auto st = reg.Systems()->Register(std::move(begin)); !st) return st;
  engine::SystemDesc end;
  end.ID = "render.end";
  end.Phase = engine::Phase::RenderUI;
  end.Scope = engine::ScopeEngine;
  end.System = std::make_shared<renderEndSystem>(this);
  return reg.Systems()->Register(std::move(end));
}

errs::Status Module::Init(engine::Engine& e) {
  if (e.GPU() == nullptr) return std::unexpected(errs::New("gpu.resource", "the engine has no GPU device"));
  const gpu::Capabilities caps = e.Caps();
  // The renderer's built-in shaders and fonts come from the engine's "engine" tree.
  vfs::FS* files = e.VFS();
  if (files == nullptr) return std::unexpected(errs::New("gpu.resource", "the engine has no file system"));
  auto made = render::Renderer::New(*e.GPU(), files, e.Log(), caps, opt_);
  if (!made) return std::unexpected(made.error());
  r_ = std::move(*made);
  // The tracer has to be in place before the first BeginFrame, which creates the pass zones once
  // and keeps them.
  r_->SetTracer(e.Trace());
  eng_ = &e;
  // The renderer goes before the device it draws on.
  e.OnClose([this] { Close(); });
  // The hooks capture this; they are held by the cache of the renderer this module owns.
  r_->Materials().OnError = [this](const material::ShaderRef& sh, int variant, const errs::Error& err) {
    shaderError(sh, variant, err);
  };
  r_->Materials().OnReload = [this](const material::ShaderRef& sh) { shaderReady(sh); };
  return {};
}

// Reached from the engine's close callback and again from the destructor, so a released renderer
// makes it a no-op.
void Module::Close() {
  if (r_ == nullptr) return;
  r_->Close();
  r_.reset();
}

void Module::beginFrame(engine::Context& ctx) {
  if (r_ == nullptr || eng_ == nullptr) return;
  const platform::WindowMetrics m = eng_->Metrics();
  // Set before BeginFrame, while no frame is open, so the clock is only stored here and uploaded
  // once by BeginFrame.
  if (ctx.Time != nullptr) {
    r_->SetClock(ctx.Frame, float(ctx.Time->Span(core::clock::Game).Elapsed), float(ctx.Dt),
                 float(ctx.Time->Span(core::clock::Real).Elapsed));
  }
  // A display scale of 0 or less becomes 1.
  const float scale = m.DisplayScale > 0 ? m.DisplayScale : 1.0f;
  if (auto err = r_->BeginFrame(eng_->Frame(), m.PixelW, m.PixelH, scale))
    eng_->Log()->Log("render", vlog::Level::ERROR, "render begin frame failed", vlog::F("err", err.Text()));
}

void Module::endFrame() {
  if (r_ != nullptr) stats_ = r_->EndFrame();
}

// Drops a shader's diagnostics and tells whether there were any, so callers can leave the revision
// alone when nothing changed. A shader with an id is matched by it, which also catches entries
// placed in files it includes; one without an id is matched by its name.
bool Module::removeEntries(const material::Shader& sh) {
  auto& diags = shaders_->diags;
  const size_t before = diags.size();
  if (!sh.ID.IsZero()) {
    std::erase_if(diags, [&](const problems::Diagnostic& d) { return d.Subject.Asset == sh.ID; });
  } else {
    std::erase_if(diags, [&](const problems::Diagnostic& d) { return d.Subject.File == sh.Name; });
  }
  return diags.size() != before;
}

void Module::shaderError(const material::ShaderRef& shp, int variant, const errs::Error& err) {
  if (shp == nullptr) return;
  const material::Shader& sh = *shp;
  std::shared_ptr<vlog::Logger> logger = eng_ != nullptr ? eng_->Log() : vlog::Nop();
  // The mismatch is found inside wrapping errors too. It adds an entry and keeps the earlier ones,
  // unlike a compile failure, which first clears the shader's old entries.
  if (auto* mismatch = err.As<material::DomainMismatch>()) {
    const std::string text = "MAT004: " + std::string(shader::String(mismatch->Actual)) + " shader cannot draw " +
                             std::string(shader::String(mismatch->Required)) + " geometry";
    logger->Log("render", vlog::Level::ERROR, "material cannot be used on this geometry", vlog::F("code", "MAT004"),
                vlog::F("file", sh.Name), vlog::F("err", text), vlog::F("asset", sh.ID.String()));
    problems::Diagnostic d;
    d.Owner = "render";
    d.Code = "MAT004";
    d.Severity = problems::Error;
    d.Message = text;
    d.Subject.Kind = problems::SubjectAsset;
    d.Subject.Asset = sh.ID;
    d.Subject.File = sh.Name;
    shaders_->diags.push_back(std::move(d));
    ++shaders_->rev;
    return;
  }
  if (removeEntries(sh)) ++shaders_->rev;
  const bool essl = eng_ != nullptr && eng_->Caps().ESSL;
  const std::string backend = essl ? "WebGL2" : "GL33";
  const std::string stage = hostErrField(err, "stage");
  std::string variantText;
  if (variant >= 0 && size_t(variant) < sh.Variants.size()) {
    const uint32_t mask = sh.Variants[size_t(variant)].Mask;
    // Bit k of the mask stands for keyword k. With keywords A, B, C, mask 5 is binary 101 and
    // gives "A+C". The limit of 32 keeps the shift within the mask's width.
    for (size_t k = 0; k < sh.Keywords.size() && k < 32; ++k) {
      if ((mask & (uint32_t(1) << k)) == 0) continue;
      if (!variantText.empty()) variantText += "+";
      variantText += sh.Keywords[k];
    }
  }
  const std::string compilerLog = hostErrField(err, "log");
  // Picks one of four line maps: 0 and 1 for GL33, 2 and 3 for WebGL2, the odd one being the
  // fragment stage. A missing stage uses the even one.
  const size_t map = (essl ? 2 : 0) + (stage == "fragment" ? 1 : 0);
  std::vector<shader::Diag> found = shader::MapLog(compilerLog, sh.Maps[map], sh.Files, "SHD009");
  // A log that yields no diagnostics, or no log at all, still produces one entry: the full error
  // text on the shader's own file.
  if (found.empty()) {
    shader::Diag d;
    d.Code = "SHD009";
    d.File = sh.Name;
    d.Msg = err.Text();
    found.push_back(std::move(d));
  }
  for (const shader::Diag& d : found) {
    const std::string message = backend + " " + (stage.empty() ? std::string("link/layout") : stage) + " variant " +
                                (variantText.empty() ? std::string("default") : variantText) + ": " + d.Msg;
    logger->Log("render", vlog::Level::ERROR, "shader candidate failed, the previous version stays",
                vlog::F("code", d.Code), vlog::F("file", d.File), vlog::F("line", int64_t(d.Line)),
                vlog::F("err", message), vlog::F("compiler_log", compilerLog), vlog::F("asset", sh.ID.String()));
    problems::Diagnostic diag;
    diag.Owner = "vorn.render";
    diag.Code = d.Code;
    diag.Severity = problems::Error;
    diag.Message = message;
    diag.Subject.Kind = problems::SubjectFile;
    diag.Subject.Asset = sh.ID;
    diag.Subject.File = d.File;
    diag.Subject.Line = d.Line;
    shaders_->diags.push_back(std::move(diag));
  }
  ++shaders_->rev;
}

void Module::shaderReady(const material::ShaderRef& sh) {
  if (sh != nullptr && removeEntries(*sh)) ++shaders_->rev;
}

// The callbacks share ownership of the list, so a source stays usable after the module is gone and
// shows later changes without being fetched again.
problems::Source Module::ShaderProblems() {
  std::shared_ptr<shaderErrors> s = shaders_;
  problems::Source src;
  src.Revision = [s] { return s->rev; };
  src.Append = [s](std::vector<problems::Diagnostic> list) {
    list.insert(list.end(), s->diags.begin(), s->diags.end());
    return list;
  };
  return src;
}

}  // namespace vorn::render::host
