// "vorn source-recovery status|restore [dir]": reports and resolves a source transaction
// that a killed process or an edit conflict left behind in a project.
#include "vorn/asset/pipeline/pipeline.hpp"
#include "cmd/vorn/cli/cli.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::cmd {

int cmdSourceRecovery(Words words, const Stdio& io) {
  namespace pl = vorn::asset::pipeline;
  const std::string what = words.empty() ? "" : words.front();
  if (what != "status" && what != "restore") {
    io.Err << i18n::Lookup("cli.source_recovery.usage", sourceRecoveryUsageText) << '\n';
    return 2;
  }
  words = words.subspan(1);
  auto p = openProject(takeFolder(words));
  if (!p) return errorLine(io, p.error());
  auto st = pl::SourceRecoveryStatus(&*p);
  if (!st) return errorLine(io, st.error());
  if (!*st) {
    io.Out << i18n::Lookup("cli.source_recovery.none", "no interrupted source transaction") << '\n';
    return 0;
  }
  const pl::SourceRecovery& r = **st;
  if (what == "status") {
    io.Out << i18n::Tr("cli.source_recovery.transaction", "transaction {id}: {state}",
                       {i18n::Str("id", r.ID.empty() ? "-" : r.ID), i18n::Str("state", r.State)})
           << '\n';
    for (const auto& path : r.Paths) io.Out << "  " << path << '\n';
    return 0;
  }
  if (auto ok = pl::RestoreSourceRecovery(&*p); !ok) return errorLine(io, ok.error());
  io.Out << (r.State == "prepared" ? i18n::Lookup("cli.source_recovery.restored", "source files restored")
                                   : i18n::Lookup("cli.source_recovery.cleaned", "recovery files removed"))
         << '\n';
  return 0;
}

}  // namespace vorn::cmd
