// The command-line option parser that every command uses: one or two leading dashes, a
// value after "=" or as the next word, a boolean option by its bare name or with "=true"
// or "=false"; options end at the first word that is not an option or after "--". A
// parse error writes its message and the option list to the set's output; "-h" and
// "-help" write the option list alone, to the help output when one is given. Errors are
// returned to the caller, never acted on.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::app::flags {

// What Parse found.
enum class Outcome : uint8_t {
  ok = 0,
  help = 1,   // "-h" or "-help" was asked for and not defined
  error = 2,  // the message has been written
};

struct Parsed {
  flags::Outcome Outcome = Outcome::ok;
  std::string Message;  // the error's text, empty otherwise
  explicit operator bool() const { return Outcome == Outcome::ok; }
};

class Set {
 public:
  // name is shown in the usage heading ("Usage of <name>:"); out receives messages.
  Set(std::string name, std::ostream& out);
  ~Set();
  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;

  // Defining an option returns a pointer to its value, valid for the set's life. Names
  // are unique; defining one twice is a programming error.
  bool* Bool(std::string_view name, bool def, std::string_view usage);
  int64_t* Int(std::string_view name, int64_t def, std::string_view usage);
  uint64_t* Uint(std::string_view name, uint64_t def, std::string_view usage);
  double* Float(std::string_view name, double def, std::string_view usage);
  std::string* String(std::string_view name, std::string_view def, std::string_view usage);

  // Parses the words; the words after the options are Args afterwards.
  Parsed Parse(std::span<const std::string> words);
  const std::vector<std::string>& Args() const { return args_; }
  // Whether the option was given on the command line.
  bool Given(std::string_view name) const;

  // "Usage of <name>:" and the option list.
  void Usage() const;
  // The option list, sorted by name: "  -name type" and the help text on the next line
  // after four spaces and a tab (a one-letter boolean keeps its text on the same line),
  // with " (default …)" when the default is not the type's zero value.
  void PrintDefaults() const;
  std::ostream& Output() const { return out_; }
  // Where the option list goes when help is asked for (a user who asked reads it on
  // standard output); the set's output until this is called.
  void HelpTo(std::ostream& w) { help_ = &w; }

 private:
  struct option;
  option* find(std::string_view name) const;
  option& define(std::string_view name, uint8_t kind, std::string_view usage);
  Parsed fail(std::string msg);
  void usageTo(std::ostream& w) const;
  void defaultsTo(std::ostream& w) const;

  std::string name_;
  std::ostream& out_;
  std::ostream* help_ = nullptr;
  std::vector<std::unique_ptr<option>> opts_;
  std::vector<std::string> args_;
};

}  // namespace vorn::app::flags
