/*
 * Maps diagnostic codes such as VNS1002 to an explanation and a suggested fix, and sorts the codes
 * into phases. The texts sit in one constant array, and a hash index built from it on first use
 * serves the lookups. Explain does the lookup, and the plain-text and localized forms are both
 * built on its result, so they agree on which codes are known. Listing the codes reads the array
 * directly, while the phase comes from a separate table of code ranges that never consults the
 * help texts. Sources stands apart: it assembles an example's files in either their faulty or
 * their corrected form.
 */
#include "vorn/script/diag/help.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "vorn/i18n/i18n.hpp"

namespace vorn::script::diag {

namespace i18n = vorn::i18n;

namespace {

// One row of the help table. The row owns its Help by value, and the rows have static storage, so
// the address of a row's help stays valid for the whole program run. The index and the pointers
// handed to callers depend on that.
struct Entry {
  // Both the lookup key and the sort key. It has to be the exact text callers pass in, upper-case
  // prefix included, because lookups compare it character by character.
  std::string_view code;
  // Filled by nested braces in the table, explanation first and fix second. Swapping the two
  // strings would still compile, but HelpText would then print the remedy before the "Fix:" label
  // and the cause after it.
  Help help;
};

// In code order.
constexpr Entry kHelp[] = {
    {"VNS1001", {"This character cannot appear here.",
                 "Use ASCII letters for names, put other text inside a string, and use && or || instead of & or |."}},
    {"VNS1002", {"The string literal has no closing quote.", "Add \" at the end of the string."}},
    {"VNS1003", {"The escape sequence after \\ is not supported.", "Use \\n, \\t, \\\", \\\\ or \\uXXXX."}},
    {"VNS1004", {"The word is reserved for a future version of the language.", "Rename the identifier."}},
    {"VNS1005", {"The number literal is malformed.",
                 "Write digits after the point (1.0, not 1.) and separate digits with _ only between digits."}},
    {"VNS1006", {"The block comment has no closing */.", "Add */ where the comment should end."}},
    {"VNS1007", {"The file contains bytes that are not valid UTF-8.", "Save the file as UTF-8."}},
    {"VNS1008", {"A string literal cannot span lines.", "Close the string on the same line or use \\n."}},
    {"VNS1101", {"The parser expected something else at this point.",
                 "Check for a missing bracket, comma or operator right before this position."}},
    {"VNS1102", {"Every script file starts with a package clause.",
                 "Add `package <directory name>` as the first line."}},
    {"VNS1103", {"Attributes are allowed only on scripts and script fields.",
                 "Move the attribute above a script or a `var` inside a script, or remove it."}},
    {"VNS1104", {"Imports must come before any declaration.",
                 "Move the import to the top of the file, after the package clause."}},
    {"VNS1105", {"Packages cannot hold mutable state.",
                 "Use const for fixed values, or move the variable into a script as a field."}},
    {"VNS1106", {"Types, functions and constants are declared at package level.",
                 "Move the declaration out of the function body."}},
    {"VNS1107", {"The left side of := must be one new name.",
                 "Write `name := value`, or use = to assign to an existing field or element."}},
    {"VNS1108", {"A composite literal key must be a field name.", "Write `Type{Field: value}`."}},
    {"VNS1109", {"The code is nested too deeply.", "Split the expression or block into helper functions."}},
    {"VNS1110", {"The single part of a for loop must be a condition.",
                 "Write `for cond {}` or `for init; cond; post {}`."}},
    {"VNS1111", {"A slice type here must be followed by a literal.", "Write `[]T{...}`."}},
    {"VNS1112", {"Only one value can be assigned per statement.", "Split the assignment into several statements."}},
    {"VNS1113", {"else must follow the closing brace on the same line.", "Write `} else {`."}},
    {"VNS2001", {"The name is not declared in this scope or in the package.",
                 "Declare the name, correct its spelling, or import the package that declares it."}},
    {"VNS2002", {"The name is used as a type but does not name a type.",
                 "Use a type such as int, float, Vec2 or one declared with `type Name struct {...}` or `enum Name {...}`."}},
    {"VNS2003", {"The value's type does not match the type needed here; values are never converted implicitly.",
                 "Convert the value explicitly, for example float(n) or int(x), or change the declared type."}},
    {"VNS2004", {"The operation is not defined for values of this type.",
                 "Use operands the operator supports, such as numbers for arithmetic and bools for ! and &&, or convert them first."}},
    {"VNS2005", {"The call passes a different number of arguments than the function takes.",
                 "Pass exactly one argument for each parameter the function declares."}},
    {"VNS2006", {"Only functions and methods can be called.",
                 "Remove the parentheses to read a constant, variable or field, or call a function or method instead."}},
    {"VNS2007", {"Only variables, fields and slice elements can be assigned to or changed with ++ and --.",
                 "Assign to a variable, a field such as p.X, or an element such as items[i]."}},
    {"VNS2008", {"The type has no field, method or member of that name.",
                 "Check the name against the type's declaration; names are case-sensitive."}},
    {"VNS2009", {"Names that start with a lower-case letter are private to their package.",
                 "Rename the declaration so that it starts with an upper-case letter to use it from another package."}},
    {"VNS2010", {"A constant's value must be computable before the script runs.",
                 "Build the const from literals and other constants only, or make it a script field with var."}},
    {"VNS2011", {"Integer division or remainder by zero is not allowed.",
                 "Divide by a value that is not zero, or check the divisor with if before dividing."}},
    {"VNS2012", {"The constant does not fit its type.",
                 "Use a smaller value, or a float for a number beyond the int range."}},
    {"VNS2013", {"The function can reach its end without returning a value.", "Add a return statement on every path."}},
    {"VNS2014", {"break works only inside a for loop or a switch, and continue only inside a for loop.",
                 "Move the statement into a for loop or switch, or leave the function with return."}},
    {"VNS2015", {"A switch on an enum without a default must have a case for every member.",
                 "Add a case for each missing member, or a default clause."}},
    {"VNS2016", {"A switch lists the same case value twice or has more than one default.",
                 "Remove the repeated case value or the second default."}},
    {"VNS2017", {"A struct cannot contain itself by value.",
                 "Hold the nested values in a slice such as `[]Link` instead of a field of the struct's own type."}},
    {"VNS2018", {"The name is already declared in the same block or parameter list.",
                 "Rename one of them, or use = instead of := to assign to the existing variable."}},
    {"VNS2019", {"The return statement does not match the function's result.",
                 "Return a value of the result type, or use a bare return in a function without a result."}},
    {"VNS2020", {"nil has no type of its own, so it cannot start a variable or be switched on.",
                 "Declare the variable with its type, for example `var target NodeRef = nil`."}},
    {"VNS2021", {"The type arguments between < and > are missing or do not fit this type or call.",
                 "Write one type argument of the right kind, for example `AssetRef<Texture>` or `Get<SpriteRenderer>()`."}},
    {"VNS2022", {"A lifecycle method has the wrong signature.",
                 "Use func Ready(), func Update(dt float), func FixedUpdate(dt float), func Reloaded()."}},
    {"VNS2023", {"The value cannot be converted to that type.",
                 "Convert only between int and float, from numbers and bools to string, and between int and enums."}},
    {"VNS2024", {"The expression is not a value that can be used here.",
                 "Call the function or method with (), or use a value instead of a type, package or signal name."}},
    {"VNS2025", {"The result of the expression is computed and then thrown away.",
                 "Store the result with := or use it, or remove the statement."}},
    {"VNS2026", {"A constant cannot be defined in terms of itself.", "Give one of the constants a literal value."}},
    {"VNS2027", {"Constants can only be bool, int, float, string or an enum.",
                 "Make the value a script field with var instead of a const."}},
    {"VNS2028", {"The composite literal does not fit its type.",
                 "List either all values in field order or all as `Field: value`, each field once, and plain values in a slice literal."}},
    {"VNS2029", {"A function, signal or struct exceeds a limit of compiled code, such as 255 registers, 255 value slots or 65535 slots for a struct.",
                 "Split the function into smaller helper functions, pass fewer values with the signal, or keep large data in slices instead of nested structs."}},
    {"VNS2030", {"The package was not built because a dependency has errors.", "Fix the errors in the named package."}},
    {"VNS2031", {"A local variable is declared but never used.", "Use the variable or remove its declaration."}},
    {"VNS2032", {"The element type of a slice is larger than 32 value slots.",
                 "Use a smaller struct as the slice element, or split it into several slices."}},
    {"VNS2050", {"yield suspends a coroutine, so it is allowed only inside a function declared as coroutine.",
                 "Declare the method as func Name() coroutine and start it with start Name()."}},
    {"VNS2051", {"A coroutine runs over several frames, so it must be started instead of called.",
                 "Write `start Name(...)` instead of `Name(...)`."}},
    {"VNS2052", {"start runs only coroutine methods of the same script.",
                 "Declare the method as `func Name() coroutine` in this script, or call a plain method without start."}},
    {"VNS2053", {"Only script methods without a result can be coroutines.",
                 "Move the function into a script and remove its result type."}},
    {"VNS2054", {"A signal handler must take the signal's parameters and return nothing.",
                 "Give the handler method exactly the signal's parameter types and no result."}},
    {"VNS2055", {"The signal cannot be connected to this handler or emitted from here.",
                 "Connect plain methods with `Signal.Connect(Method)` and emit only your script's own signals with `Signal.Emit(...)`."}},
    {"VNS2056", {"Lifecycle methods and engine event handlers cannot be coroutines.",
                 "Remove coroutine from the method and start a separate coroutine from it with start."}},
    {"VNS2057", {"wait and waitUnscaled take seconds as float, frames and fixed take a count as int, a bare yield value must be a Coroutine.",
                 "Convert the value, for example yield wait(float(n)) or yield frames(int(t))."}},
    {"VNS2058", {"The type argument of ScriptRef or GetScript must name a script.",
                 "Write the name of a script, for example `GetScript<Enemy>()`, and import the package that declares it."}},
    {"VNS2059", {"Lifecycle methods and coroutines of another script run only on their own instance.",
                 "Call a plain method of the other script, which can start its coroutine itself."}},
    {"VNS2060", {"A method named after an engine event must have that event's signature.",
                 "Declare the handler with exactly the event's parameters and no result, or rename the method."}},
    {"VNS2061", {"Engine event handlers are called only by the engine.",
                 "Move the shared code into a plain method and call that from the handler and from your code."}},
    {"VNS3001", {"The field's type cannot be shown and edited in the inspector.",
                 "Remove @export, or use bool, int, float, string, a vector, Color, Rect, NodeRef, AssetRef, ComponentRef or an enum."}},
    {"VNS3002", {"The attribute is not known.", "Use @export, @former, @hide or @pause."}},
    {"VNS3003", {"An attribute argument is missing, of the wrong kind or out of range.",
                 "Give the arguments the attribute expects, for example `@export(min = 0, max = 10)` or `@pause(\"always\")`."}},
    {"VNS3004", {"The same attribute or @export argument is given twice.", "Remove the repeated attribute or argument."}},
    {"VNS3005", {"The attribute does not apply to this kind of declaration.",
                 "Put @export and @persist on script fields, @hide and @pause on scripts, and no attribute on functions."}},
    {"VNS3006", {"A script field's initial value must be a constant.",
                 "Initialise the field with literals and constants, and compute other values in Ready()."}},
    {"VNS3007", {"The field's type cannot be stored in a saved game.",
                 "Remove @persist from the field and save what it points at in OnSave instead."}},
    {"VNS4001", {"All files of a package declare the same package name, the name of their directory.",
                 "Write `package` followed by the directory's name at the top of every file."}},
    {"VNS4002", {"No script package or engine module has the imported path.",
                 "Correct the import path: the project's module name, a slash and the folder under scripts/, or an engine library such as \"vorn/log\"."}},
    {"VNS4003", {"Two imports of the file give the same package name.",
                 "Remove the duplicate import, or rename one of the script directories."}},
    {"VNS4004", {"A package cannot import itself.", "Remove the import; names of the same package need no import."}},
    {"VNS4005", {"Packages import each other in a cycle.", "Move the shared code into a third package."}},
    {"VNS4006", {"The name is declared twice in the same package, script, struct or enum.",
                 "Rename or remove one of the declarations."}},
    {"VNS4007", {"An import has the same name as a declaration of the package.",
                 "Rename the declaration so that it differs from the imported package's name."}},
    {"VNS4008", {"A package is imported but never used.", "Remove the import or use the package."}},
    {"VNS4009", {"Package paths under vorn/ belong to the engine.", "Change the project module."}},
    {"VNS4010", {"A script directory has the same path as an engine or native module.", "Rename the script directory."}},
    {"VNS5001", {"The engine module or component has no member of that name.",
                 "Check the name against the module's documentation; names are case-sensitive."}},
    {"VNS6001", {"The callback ran more instructions than its budget, usually an endless loop.",
                 "Make sure every loop ends within one frame."}},
    {"VNS6002", {"The native code behind an engine binding failed while the script called it.",
                 "Report the failure with its details, and check the values the script passes meanwhile."}},
    {"VNS6003", {"Calls nested more than 256 levels, usually endless recursion or re-emitting a signal from its handler.",
                 "Add a stopping condition."}},
    {"VNS6004", {"A reference to a node, component or script was nil, or its target no longer exists.",
                 "Check the reference with `if ref != nil` before using it, and look the target up again after it may have gone."}},
    {"VNS6005", {"A slice index was negative or not below the slice's length.",
                 "Check the index against len(items) before indexing."}},
    {"VNS6006", {"An integer was divided by zero while the script ran.", "Check the divisor with if before dividing."}},
    {"VNS6007", {"The engine passed a damaged string or slice to the script.", "Report it as a bug."}},
    {"VNS6008", {"A function reached its end without returning its result while it ran.",
                 "Add a return statement on every path."}},
    {"VNS6009", {"The compiled scripts do not match the engine or native code they run with.",
                 "Reimport the scripts (Assets → Reimport)."}},
    {"VNS6010", {"An engine function called by the script reported an error.",
                 "Read the error message and check the values and references passed to the call."}},
    {"VNS6100", {"A compiled artifact is corrupt.", "Reimport the scripts (Assets → Reimport)."}},
};

// Hash index over kHelp, so that a lookup does not scan the whole array. It holds only views and
// pointers into the array and copies no text. The keys are hashed by content, so a view of any
// buffer holding the same characters finds the row.
const std::unordered_map<std::string_view, const Help*>& helpTable() {
  // A function-local static is initialized once, on the first call, and the language makes
  // concurrent first calls wait for that to finish. Afterwards the map is const and only read, so
  // lookups need no lock.
  static const auto table = [] {
    std::unordered_map<std::string_view, const Help*> m;
    // The loop variable must stay a reference: with a copy, &e.help would point at a local that
    // dies on each pass. emplace does not overwrite, so if a code were entered twice the earlier
    // row would win here, while Codes() would list the code twice.
    for (const Entry& e : kHelp) m.emplace(e.code, &e.help);
    return m;
  }();
  return table;
}

// A span of codes that share a phase name, with both ends inclusive. All three members have the
// same type, so the order of the values in each row is what gives them their meaning.
struct PhaseRange {
  std::string_view from, to, phase;
};
// The spans do not overlap, so their order does not affect the result. They do leave gaps: VNS2100
// to VNS3000, for instance, belong to none. A new help entry numbered inside a gap is still found
// by Explain, but its phase is "Other" until a span here covers it.
constexpr PhaseRange kPhases[] = {
    {"VNS1001", "VNS1099", "Lexer"},
    {"VNS1100", "VNS1199", "Parser"},
    {"VNS2001", "VNS2049", "Types"},
    {"VNS2050", "VNS2099", "Coroutines, signals and events"},
    {"VNS3001", "VNS3999", "Attributes"},
    {"VNS4001", "VNS4999", "Packages and imports"},
    {"VNS5001", "VNS5999", "Engine bindings"},
    {"VNS6001", "VNS6099", "Runtime faults"},
    {"VNS6100", "VNS6999", "Compiled code"},
};

}  // namespace

// Exact, case-sensitive lookup: "vns1002" or a code with a trailing space is not found. The
// pointer refers to static data, so callers may keep it but must not delete it, and it does not
// depend on the lifetime of the code argument.
const Help* Explain(std::string_view code) {
  const auto& t = helpTable();
  auto it = t.find(code);
  // Null is the ordinary answer for an unknown or empty code, so each caller has to test it before
  // reading the help. The iterator's second member is already the pointer into kHelp, hence no
  // address is taken here.
  return it == t.end() ? nullptr : it->second;
}

// Joins explanation and fix into one line of English, bypassing translation. VNS2013 gives "The
// function can reach its end without returning a value. Fix: Add a return statement on every
// path."
std::string HelpText(std::string_view code) {
  const Help* h = Explain(code);
  // An empty string signals an unknown code. It cannot be confused with a known one, whose result
  // contains at least the " Fix: " label.
  if (h == nullptr) return {};
  std::string out(h->What);
  out += " Fix: ";
  out += h->Fix;
  return out;
}

// Translated counterpart of HelpText that keeps the two parts separate, so the caller decides how
// to lay them out. An unknown code gives nullopt before any translation key is built.
std::optional<LocalizedHelp> Localized(std::string_view code) {
  const Help* h = Explain(code);
  if (h == nullptr) return std::nullopt;
  // The translation keys derive from the code: VNS2031 uses "diag.VNS2031" for the explanation and
  // "diag.VNS2031.fix" for the fix. Renumbering a code or changing this pattern therefore means
  // changing the translation entries as well. The explicit std::string is needed because a literal
  // and a string_view cannot be joined with +.
  std::string key = "diag." + std::string(code);
  // The English text from the table goes along with each key. key + ".fix" makes a new string and
  // leaves key itself unchanged.
  return LocalizedHelp{i18n::Tr(key, h->What), i18n::Tr(key + ".fix", h->Fix)};
}

// Returns owned copies, so the caller may change or keep the list freely. It reads kHelp rather
// than the hash index, whose iteration order is unspecified.
std::vector<std::string> Codes() {
  std::vector<std::string> out;
  out.reserve(std::size(kHelp));
  for (const Entry& e : kHelp) out.emplace_back(e.code);
  // Makes the order independent of how the table is arranged, so an entry added in the wrong place
  // does not disturb callers. Text order equals numeric order here because each code is VNS
  // followed by exactly four digits.
  std::sort(out.begin(), out.end());
  return out;
}

// Classifies by number range alone and does not check that the code has a help entry: VNS1100
// gives "Parser" although Explain returns null for it. The returned view refers to a string
// literal and stays valid after the argument is gone.
std::string_view Phase(std::string_view code) {
  for (const PhaseRange& r : kPhases) {
    // This is a character-wise text comparison, which matches numeric order only while codes have
    // equal length. VNS2055 is past VNS2049 because '5' > '4' at the sixth character, so it skips
    // "Types" and lands in the next span. A longer string such as "VNS10015" would also fall
    // between VNS1001 and VNS1099 and count as "Lexer".
    if (r.from <= code && code <= r.to) return r.phase;
  }
  // Reached for codes in a gap between spans, for an empty string and for text without the VNS
  // prefix.
  return "Other";
}

// Builds a map from path to source text for one example, with the one flag choosing the same
// variant for the main file and all extra files. The result holds its own copies and is ordered by
// path, not by the order in Files.
std::map<std::string, std::string> Ex::Sources(bool corrected) const {
  std::map<std::string, std::string> out;
  out[MainFile()] = corrected ? Good : Bad;
  // Assignment through [] replaces an existing entry, so an extra file whose path equals
  // MainFile() would take the main file's place, and of two extra files with the same path the
  // later one stays.
  for (const File& f : Files) out[f.Path] = corrected ? f.Good : f.Bad;
  return out;
}

}  // namespace vorn::script::diag
