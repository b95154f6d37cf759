// Translation of user-visible texts: every text is written at its call site as a message
// key and its English text, and Tr gives the text to show. Catalogues of other languages
// are not loaded yet, so the English text is what Tr gives; placeholders are filled.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vorn::i18n {

// A named placeholder argument: "{name}" in a text is replaced by its value.
struct Arg {
  std::string name;
  std::string s;
};
// A text argument.
Arg Str(std::string_view name, std::string_view text);

// The text of key in the current language, or en when there is no translation; with
// arguments, or when the text holds "{", each "{name}" is filled from the argument of
// that name. A brace group that is not a name with a value (such as "{}") stays as
// written. Never fails.
std::string Tr(std::string_view key, std::string_view en, std::span<const Arg> args = {});
inline std::string Tr(std::string_view key, std::string_view en, std::initializer_list<Arg> args) {
  return Tr(key, en, std::span<const Arg>(args.begin(), args.size()));
}

}  // namespace vorn::i18n
