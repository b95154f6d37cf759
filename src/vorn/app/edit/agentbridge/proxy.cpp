// The outside-agent proxy: a second endpoint for the agent command line and the MCP
// relay, whose address and token the editor publishes in its lock file. Its writes are
// proposals named after the outside agent; they wait for the user or are applied at once
// as the user's preference says, and no conversation's cancellation refuses them.
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/agentbridge/internal.hpp"
#include "vorn/app/edit/agentbridge/proposals.hpp"

namespace vorn::app::edit::agentbridge {

namespace mcp = vorn::app::agent::mcp;

namespace {

class proxySource final : public mcp::Source {
 public:
  explicit proxySource(Bridge* b) : b_(b) {}
  errs::Result<std::vector<std::string>> Paths() override { return b_->Paths(); }
  const project::Project& Project() override { return b_->Project(); }
  errs::Result<std::string> Rel(std::string_view path) override { return b_->Rel(path); }
  errs::Result<std::shared_ptr<Output>> Run(std::string_view name, const Args& a) override {
    Args args = a;
    std::string via = args.Str("_via");
    args.Erase("_via");
    if (via.empty()) via = "via CLI";
    const bool now = !b_->ProxyConfirmed();
    return b_->RunVia(std::move(via), now, name, args);
  }

 private:
  Bridge* b_;
};

}  // namespace

errs::Result<std::pair<std::string, std::string>> Bridge::StartProxy() {
  if (!proxy_) {
    mcp::Options o;
    o.Docs = cfg_.Docs;
    o.Version = cfg_.Version;
    // The proxy's request threads may outlive the bridge: they reach it through the gate.
    proxySource_ = gated(std::make_shared<proxySource>(this), Project(), gate_);
    o.Source = proxySource_;
    auto h = mcp::ListenHTTP(std::move(o));
    if (!h) return std::unexpected(h.error());
    proxy_ = std::move(*h);
  }
  return std::pair{proxy_->URL, proxy_->Token()};
}

errs::Result<std::shared_ptr<Output>> Bridge::RunVia(std::string via, bool now, std::string_view name, const Args& a) {
  const agent::Command* c = agent::Find(name);
  if (c != nullptr && cfg_.OnExternal) {
    const std::string tool = c->Tool(), args = agent::JSONText(a.Raw());
    (void)main([&] { cfg_.OnExternal(tool, args); });
  }
  if (name == "scene.run" && cfg_.Run) return sceneRun(a);
  if (c != nullptr && c->Write && !a.Bool("dry-run")) return cards_->Propose(*c, a, std::move(via), now, 0);
  errs::Result<std::shared_ptr<Output>> out = std::unexpected(errs::Error());
  if (auto ok = main([&] { out = run(name, a); }); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace vorn::app::edit::agentbridge
