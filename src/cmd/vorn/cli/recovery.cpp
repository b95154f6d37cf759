// "vorn source-recovery status [dir] | restore [dir] --confirm": reports and resolves a
// source transaction that a killed process or an edit conflict left behind in a project.
// Nothing is put back without --confirm: a user inspects the status first.
#include <sstream>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

errs::Status runSourceRecovery(Words words, std::ostream& out) {
  namespace pl = vorn::asset::pipeline;
  const errs::Error usage = errs::Plain(std::string(i18n::Lookup("cli.source_recovery.usage", sourceRecoveryUsageText)));
  const std::string what = words.empty() ? "" : words.front();
  if (what != "status" && what != "restore") return std::unexpected(usage);
  words = words.subspan(1);
  const std::string dir = takeFolder(words);
  // The parser's own messages would come before the usage error; they are not wanted.
  std::ostringstream discard;
  app::flags::Set fs("source-recovery " + what, discard);
  bool* confirm = fs.Bool("confirm", false,
                          i18n::Lookup("cli.source_recovery.flag.confirm", "explicitly resolve the interrupted transaction"));
  if (!fs.Parse(words) || !fs.Args().empty() || (what == "status" && *confirm)) return std::unexpected(usage);
  if (what == "restore" && !*confirm)
    return std::unexpected(errs::Plain(std::string(
        i18n::Lookup("cli.source_recovery.confirm_required", "recovery requires --confirm; inspect status first"))));
  auto p = openProject(dir);
  if (!p) return std::unexpected(p.error());
  auto st = pl::SourceRecoveryStatus(&*p);
  if (!st) return std::unexpected(st.error());
  if (!*st) {
    out << i18n::Lookup("cli.source_recovery.none", "No interrupted source transaction was found.") << '\n';
    return {};
  }
  const pl::SourceRecovery& r = **st;
  if (what == "status") {
    // A journal torn before its header was complete names no transaction.
    out << i18n::Tr("cli.source_recovery.status", "Source recovery {id}: {state}",
                    {i18n::Str("id", r.ID.empty() ? "-" : r.ID), i18n::Str("state", r.State)})
        << '\n';
    for (const auto& path : r.Paths) out << "  " << strs::Quote(path) << '\n';
    if (r.State == "prepared")
      out << i18n::Lookup("cli.source_recovery.prepared",
                          "Inspect these files and close the editor. Restore with --confirm only if you want the "
                          "previous source generation.")
          << '\n';
    else
      out << i18n::Lookup("cli.source_recovery.finished",
                          "The transaction was already resolved; restore --confirm only finishes recovery-file cleanup.")
          << '\n';
    return {};
  }
  if (auto ok = pl::RestoreSourceRecovery(&*p); !ok) return ok;
  out << i18n::Lookup("cli.source_recovery.resolved", "Source recovery was resolved.") << '\n';
  return {};
}

int cmdSourceRecovery(Words words, const Stdio& io) {
  auto ok = runSourceRecovery(words, io.Out);
  io.Out.flush();
  if (!ok) return errorLine(io, ok.error());
  return 0;
}

}  // namespace vorn::cmd
