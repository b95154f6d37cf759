// The help of every script diagnostic code: what rule was broken and how to fix it, the
// tool-chain phase a code belongs to, and a worked example per code (a broken source
// that reports the code and the corrected source that does not). The tables are built
// once and only read afterwards, from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::script::diag {

struct Help {
  std::string_view What;  // one sentence stating the rule
  std::string_view Fix;   // one sentence saying what to change
};

// The help of a code; null for a code without help.
const Help* Explain(std::string_view code);
// What, " Fix: " and Fix as one line; empty for a code without help.
std::string HelpText(std::string_view code);

struct LocalizedHelp {
  std::string What;
  std::string Fix;
};
// What and Fix in the current language (message keys "diag.<code>" and
// "diag.<code>.fix", English as the default); none for a code without help.
std::optional<LocalizedHelp> Localized(std::string_view code);

// Every code with help, ascending.
std::vector<std::string> Codes();
// The tool-chain phase of a code ("Lexer", "Parser", …), or "Other".
std::string_view Phase(std::string_view code);

// A further file of an example project.
struct File {
  std::string Path;
  std::string Bad;
  std::string Good;
};

// The worked example of one code. A code that no short source can show has only Why.
struct Ex {
  std::string Name;  // path of the main file; empty means "demo/main.vns"
  std::string Bad;   // the main file's broken text, which reports the code
  std::string Good;  // the main file's corrected text, which does not
  std::vector<File> Files;
  std::string Why;

  std::string MainFile() const { return Name.empty() ? "demo/main.vns" : Name; }
  // Path to text of every file of the example, broken or corrected.
  std::map<std::string, std::string> Sources(bool corrected) const;
};

// The example of a code; null for a code without one.
const Ex* Example(std::string_view code);

// The broken text of the VNS1109 example: a constant nested deeper than the parser's
// nesting limit.
std::string deepConst();

}  // namespace vorn::script::diag
