// The service core: the latest snapshot, request generations, delivery to the main
// thread, and the three background requests (analysis with semantic tokens, diagnostics,
// completion).
#include "vorn/script/langsvc/internal.hpp"

namespace vorn::script::langsvc {

namespace manifest = vorn::script::bind::manifest;

std::shared_ptr<const manifest::Manifest> WithKeywords(std::shared_ptr<const manifest::Manifest> docs,
                                                       const KeywordPages& pages) {
  auto m = docs ? std::make_shared<manifest::Manifest>(*docs) : std::make_shared<manifest::Manifest>();
  m->Keywords.clear();
  for (auto& [k, v] : pages.Keywords()) m->Keywords.emplace(k, v);
  return m;
}

std::string_view String(SymbolKind k) {
  switch (k) {
    case SymConst: return "const";
    case SymStruct: return "struct";
    case SymField: return "field";
    case SymEnum: return "enum";
    case SymMember: return "member";
    case SymFunc: return "func";
    case SymScript: return "script";
    case SymSignal: return "signal";
    default: return "method";
  }
}

std::shared_ptr<Service> Service::New(std::shared_ptr<workspace::Workspace> ws, Jobs* jobs) {
  return std::shared_ptr<Service>(new Service(std::move(ws), jobs));
}

Service::Service(std::shared_ptr<workspace::Workspace> ws, Jobs* jobs) : ws_(std::move(ws)), jobs_(jobs) {}

Snap Service::Refresh() {
  Snap s = ws_->Snapshot();
  std::lock_guard lk(mu_);
  if (!last_ || s->Gen >= last_->Gen) last_ = s;
  return s;
}

Snap Service::Latest() const {
  std::lock_guard lk(mu_);
  return last_;
}

void Service::deliver(uint64_t gen, Action fn) {
  // The generation is read when the posted action runs on the main thread, not now: an
  // Invalidate between the job's end and the next frame still drops the answer.
  auto run = [self = shared_from_this(), gen, fn = std::move(fn)]() mutable {
    if (self->gen_.load() == gen) fn();
  };
  if (jobs_ != nullptr) {
    jobs_->OnMain(std::move(run));
  } else {
    run();
  }
}

void Service::submit(Action fn) {
  if (jobs_ != nullptr) {
    jobs_->Submit(std::move(fn));
  } else {
    fn();
  }
}

void Service::Analyze(uint64_t gen, source::FileID file, AnalyzeFn fn) {
  submit([self = shared_from_this(), gen, file, fn = std::move(fn)]() mutable {
    Snap s = self->Refresh();
    // The tokens and diagnostics come from the one snapshot delivered with them.
    std::vector<Token> toks = semanticTokens(*s, file);
    std::vector<diag::Diagnostic> diags = s->Diagnostics;
    self->deliver(gen, [fn = std::move(fn), s = std::move(s), diags = std::move(diags), toks = std::move(toks)]() mutable {
      fn(std::move(s), std::move(diags), std::move(toks));
    });
  });
}

void Service::Diagnostics(uint64_t gen, DiagnosticsFn fn) {
  submit([self = shared_from_this(), gen, fn = std::move(fn)]() mutable {
    Snap s = self->Refresh();
    self->deliver(gen, [fn = std::move(fn), diags = s->Diagnostics]() mutable { fn(std::move(diags)); });
  });
}

void Service::Complete(uint64_t gen, source::FileID file, uint32_t off, CompleteFn fn) {
  submit([self = shared_from_this(), gen, file, off, fn = std::move(fn)]() mutable {
    Snap s = self->Refresh();
    Completion c = self->complete(s, file, off);
    self->deliver(gen, [fn = std::move(fn), c = std::move(c)]() mutable { fn(std::move(c)); });
  });
}

Completion Service::CompleteNow(source::FileID file, uint32_t off) { return complete(Refresh(), file, off); }

void Service::SetNativeRoot(std::string dir) {
  std::lock_guard lk(smu_);
  native_ = std::move(dir);
}

std::string Service::nativeRoot() const {
  std::lock_guard lk(smu_);
  return native_;
}

}  // namespace vorn::script::langsvc
