// The documentation system behind the command line: the docs tool word, the check
// command's explanations and the MCP server's documentation tools, all answered from a
// registry the docs tool builds.
#include "cmd/vorn/cli/docs.hpp"

#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/app/docstool/docstool.hpp"
#include "vorn/app/subsystems.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;
namespace docs = vorn::engine::docs;
namespace mcp = vorn::app::agent::mcp;

namespace {

// The fields are filled by position, so their order here must follow mcp::DocEntry. Kind crosses
// as a plain int, which ties its numbers to what the MCP side expects.
mcp::DocEntry docsEntry(const docs::Entry& e) {
  return mcp::DocEntry{e.ID, e.Parent, int(e.Kind), e.Title, e.Summary, e.Body};
}

// The registry as the MCP server reads it.
class mcpDocs final : public mcp::DocRegistry {
 public:
  explicit mcpDocs(std::shared_ptr<const docs::Registry> reg) : reg_(std::move(reg)) {}

  std::vector<mcp::DocEntry> Search(std::string_view query, int64_t limit) const override {
    // The scratch belongs to this one call, so the const method keeps nothing between searches.
    // Rank leaves its result in sc.Hits, whose Index values point into Entries(); the loop keeps
    // their order.
    docs::SearchScratch sc;
    reg_->Rank(query, limit, sc);
    std::vector<mcp::DocEntry> out;
    out.reserve(sc.Hits.size());
    for (const auto& h : sc.Hits) out.push_back(docsEntry(reg_->Entries()[h.Index]));
    return out;
  }
  std::optional<mcp::DocEntry> Resolve(std::string_view ref) const override {
    if (auto e = reg_->Resolve(ref)) return docsEntry(*e);
    return std::nullopt;
  }
  std::string Compose(std::string_view id) const override { return reg_->Compose(id); }
  std::vector<mcp::DocGroup> Groups() const override {
    std::vector<mcp::DocGroup> out;
    for (const auto& g : reg_->Groups()) out.push_back(mcp::DocGroup{g.ID, g.Title});
    return out;
  }
  std::vector<mcp::DocEntry> GroupRoots(std::string_view group) const override {
    std::vector<mcp::DocEntry> out;
    for (const auto& e : reg_->GroupRoots(group)) out.push_back(docsEntry(e));
    return out;
  }

 private:
  std::shared_ptr<const docs::Registry> reg_;
};

}  // namespace

// Nothing is built until the returned function is called, and a failure comes back as its Result.
// The closure holds its own copy of p, so the caller's project may be gone by then.
std::function<errs::Result<std::shared_ptr<const mcp::DocRegistry>>()> McpDocs(const project::Project& p) {
  return [p]() -> errs::Result<std::shared_ptr<const mcp::DocRegistry>> {
    auto reg = app::docstool::Registry(&p, {});
    if (!reg) return std::unexpected(reg.error());
    // The adapter shares ownership of the registry, which therefore lives as long as any holder of
    // the returned pointer.
    return std::shared_ptr<const mcp::DocRegistry>(std::make_shared<mcpDocs>(*reg));
  };
}

void FillDocs(app::Subsystems& s) {
  s.DocsTool = [](const project::Project* p, std::span<const std::string> words, std::ostream& out, std::ostream& err,
                  std::span<const std::shared_ptr<engine::module::Module>> extra) {
    return app::docstool::Tool(p, words, out, err, extra);
  };
  s.Explain = [](std::ostream& out, std::span<const script::diag::Diagnostic> list) -> errs::Status {
    // A null project asks for the registry without one, so "check --explain" gets its explanations
    // from the engine's documentation. The registry is requested when Explain runs, not when
    // FillDocs sets it.
    auto reg = app::docstool::Registry(nullptr, {});
    if (!reg) return std::unexpected(reg.error());
    app::docstool::Explain(out, **reg, list);
    return {};
  };
}

}  // namespace vorn::cmd
