// The worked examples of the diagnostic codes: for each code the smallest package that
// reports it and the same package corrected as the code's Fix says.
#include <string>
#include <unordered_map>

#include "vorn/script/diag/help.hpp"

namespace vorn::script::diag {

namespace {

// A struct of n int fields.
std::string wideStruct(const char* name, int n) {
  // wideStruct("Row", 2) gives the line "type Row struct {", one line each for F0 and F1, and "}".
  // The index keeps the field names distinct, and n = 0 leaves the body empty.
  std::string s = "type " + std::string(name) + " struct {\n";
  for (int i = 0; i < n; ++i) s += "\tF" + std::to_string(i) + " int\n";
  return s + "}\n";
}

// A signal whose one parameter takes n value slots.
std::string wideSignal(int n) {
  // The struct text already ends in a newline, so the newline before "script" makes the blank line
  // between the two. Changed takes a single State, whose field count is the one thing n varies.
  return "package demo\n\n" + wideStruct("State", n) + "\nscript Sender {\n\tsignal Changed(state State)\n}\n";
}

// A slice whose element takes n value slots.
std::string wideSlice(int n) {
  // Ready stores a slice with one Row in it, so the wide element type is used in code as well as
  // in the field's declaration.
  return "package demo\n\n" + wideStruct("Row", n) +
         "\nscript Table {\n\tvar rows []Row\n\n\tfunc Ready() {\n\t\trows = []Row{Row{}}\n\t}\n}\n";
}

// Texts that several examples share.
constexpr const char* k1103Good = "package demo\n"
        "\n"
        "script Mover {\n"
        "\t@export\n"
        "\tvar speed float = 3.0\n"
        "}\n";
// Shared by VNS1108 and VNS2028, whose bad texts both write the fields of this literal in a wrong
// form.
constexpr const char* k1108Good = "package demo\n"
        "\n"
        "func Corner() Vec2 {\n"
        "\treturn Vec2{X: 1.0, Y: 2.0}\n"
        "}\n";
// Shared by VNS1109, VNS4004 and VNS4008: the bad texts add parentheses or an import, and this is
// what remains without them.
constexpr const char* k1109Good = "package demo\n"
        "\n"
        "const Answer = 42\n";
// Cannot stand alone: it reads StartLives from game/rules, so each entry that uses it (VNS2009,
// VNS2030, VNS4005) also pushes rules/rules.vns.
constexpr const char* k2009Good = "package demo\n"
        "\n"
        "import \"game/rules\"\n"
        "\n"
        "func Lives() int {\n"
        "\treturn rules.StartLives\n"
        "}\n";
// Shared by VNS2050, VNS2051, VNS2053 and VNS2056, and has to satisfy all four at once: Ready is
// no coroutine, Later is one and belongs to a script, yield stands inside Later, and Ready
// launches it with start.
constexpr const char* k2050Good = "package demo\n"
        "\n"
        "script Blink {\n"
        "\tfunc Ready() {\n"
        "\t\tstart Later()\n"
        "\t}\n"
        "\n"
        "\tfunc Later() coroutine {\n"
        "\t\tyield wait(0.5)\n"
        "\t\tnode.Destroy()\n"
        "\t}\n"
        "}\n";
// Shared by VNS4003 and VNS5001, so it must import vorn/log once and call a function that exists
// there.
constexpr const char* k4003Good = "package demo\n"
        "\n"
        "import \"vorn/log\"\n"
        "\n"
        "func Hello() {\n"
        "\tlog.Info(\"hello\")\n"
        "}\n";

// Fills the table one code at a time, each in its own scope so that the name e can be used again.
// An entry sets either Bad and Good or, where no sample package can show the code, Why alone.
// Files is added when the package needs a second file, and Name when the path of the main text
// matters.
std::unordered_map<std::string, Ex> buildExamples() {
  // The [] operator inserts an entry on first use. A code listed twice would therefore write over
  // its earlier texts, and Files would gather the entries of both.
  std::unordered_map<std::string, Ex> t;
  {
    Ex& e = t["VNS1001"];
    e.Bad = "package demo\n"
        "\n"
        "func Both(a bool, b bool) bool {\n"
        "\treturn a & b\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Both(a bool, b bool) bool {\n"
        "\treturn a && b\n"
        "}\n";
  }
  {
    // The text stops right after hello, with neither a quote nor a newline; a newline inside the
    // string is the case of VNS1008.
    Ex& e = t["VNS1002"];
    e.Bad = "package demo\n"
        "\n"
        "const Greeting = \"hello";
    e.Good = "package demo\n"
        "\n"
        "const Greeting = \"hello\"\n";
  }
  {
    // Past the C++ escapes the script text reads C:\data, so its string contains the escape \d.
    // Good needs two backslashes in the script, which makes four here.
    Ex& e = t["VNS1003"];
    e.Bad = "package demo\n"
        "\n"
        "const Folder = \"C:\\data\"\n";
    e.Good = "package demo\n"
        "\n"
        "const Folder = \"C:\\\\data\"\n";
  }
  {
    // The name select is what is refused, so Good renames both uses and changes nothing else.
    Ex& e = t["VNS1004"];
    e.Bad = "package demo\n"
        "\n"
        "func Pick() int {\n"
        "\tselect := 2\n"
        "\treturn select\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Pick() int {\n"
        "\tchoice := 2\n"
        "\treturn choice\n"
        "}\n";
  }
  {
    // A float needs a digit after the point: 2. fails where 2.0 passes.
    Ex& e = t["VNS1005"];
    e.Bad = "package demo\n"
        "\n"
        "const Two = 2.\n";
    e.Good = "package demo\n"
        "\n"
        "const Two = 2.0\n";
  }
  {
    // The open comment swallows the constant up to the end of the text. Good closes it before the
    // const line.
    Ex& e = t["VNS1006"];
    e.Bad = "package demo\n"
        "\n"
        "/* The answer to everything.\n"
        "const Answer = 42\n";
    e.Good = "package demo\n"
        "\n"
        "/* The answer to everything.\n"
        "*/\n"
        "const Answer = 42\n";
  }
  {
    // The octal escape \351 puts the lone byte 0xE9 into the text, which is not valid UTF-8 before
    // a quote. Good writes é as its two UTF-8 bytes, \303\251.
    Ex& e = t["VNS1007"];
    e.Bad = "package demo\n"
        "\n"
        "const Drink = \"Caf\351\"\n";
    e.Good = "package demo\n"
        "\n"
        "const Drink = \"Caf\303\251\"\n";
  }
  {
    // The C++ \n breaks the script's string over two lines. In Good the doubled backslash leaves
    // \n as an escape for the script to read.
    Ex& e = t["VNS1008"];
    e.Bad = "package demo\n"
        "\n"
        "const Lines = \"first\n"
        "second\"\n";
    e.Good = "package demo\n"
        "\n"
        "const Lines = \"first\\nsecond\"\n";
  }
  {
    Ex& e = t["VNS1101"];
    e.Bad = "package demo\n"
        "\n"
        "func Add(a int, b int) int {\n"
        "\treturn (a + b\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Add(a int, b int) int {\n"
        "\treturn (a + b)\n"
        "}\n";
  }
  {
    // A comment may precede a declaration but does not replace the package clause, which Good puts
    // ahead of both.
    Ex& e = t["VNS1102"];
    e.Bad = "// The answer to everything.\n"
        "const Answer = 42\n";
    e.Good = "package demo\n"
        "\n"
        "// The answer to everything.\n"
        "const Answer = 42\n";
  }
  {
    // @export sits on a package constant; Good turns Speed into a script field, where the
    // attribute is accepted.
    Ex& e = t["VNS1103"];
    e.Bad = "package demo\n"
        "\n"
        "@export\n"
        "const Speed = 3.0\n";
    e.Good = k1103Good;
  }
  {
    // Order alone is at stake: Good moves the import above the constant and keeps every line.
    Ex& e = t["VNS1104"];
    e.Bad = "package demo\n"
        "\n"
        "const Greeting = \"hello\"\n"
        "\n"
        "import \"vorn/log\"\n"
        "\n"
        "func Hello() {\n"
        "\tlog.Info(Greeting)\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "import \"vorn/log\"\n"
        "\n"
        "const Greeting = \"hello\"\n"
        "\n"
        "func Hello() {\n"
        "\tlog.Info(Greeting)\n"
        "}\n";
  }
  {
    // A var is refused at package level, so it moves into a script. VNS1106 shows the reverse for
    // a const.
    Ex& e = t["VNS1105"];
    e.Bad = "package demo\n"
        "\n"
        "var score int = 0\n";
    e.Good = "package demo\n"
        "\n"
        "script Game {\n"
        "\tvar score int = 0\n"
        "}\n";
  }
  {
    Ex& e = t["VNS1106"];
    e.Bad = "package demo\n"
        "\n"
        "func Area(w int, h int) int {\n"
        "\tconst scale = 2\n"
        "\treturn w * h * scale\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "const Scale = 2\n"
        "\n"
        "func Area(w int, h int) int {\n"
        "\treturn w * h * Scale\n"
        "}\n";
  }
  {
    // := declares a new name, but p.X is part of an existing value and takes a plain =.
    Ex& e = t["VNS1107"];
    e.Bad = "package demo\n"
        "\n"
        "func Shift(p Vec2) Vec2 {\n"
        "\tp.X := 1.0\n"
        "\treturn p\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Shift(p Vec2) Vec2 {\n"
        "\tp.X = 1.0\n"
        "\treturn p\n"
        "}\n";
  }
  {
    // Field names in a struct literal are written bare; in quotes they are strings.
    Ex& e = t["VNS1108"];
    e.Bad = "package demo\n"
        "\n"
        "func Corner() Vec2 {\n"
        "\treturn Vec2{\"X\": 1.0, \"Y\": 2.0}\n"
        "}\n";
    e.Good = k1108Good;
  }
  {
    Ex& e = t["VNS1109"];
    // Both texts give Answer the value 42; the nesting around it is the only difference.
    e.Bad = deepConst();
    e.Good = k1109Good;
  }
  {
    // The single part of this for header has to be a condition, and n = 10 is an assignment.
    Ex& e = t["VNS1110"];
    e.Bad = "package demo\n"
        "\n"
        "func Count() int {\n"
        "\tn := 0\n"
        "\tfor n = 10 {\n"
        "\t\tn++\n"
        "\t}\n"
        "\treturn n\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Count() int {\n"
        "\tn := 0\n"
        "\tfor n < 10 {\n"
        "\t\tn++\n"
        "\t}\n"
        "\treturn n\n"
        "}\n";
  }
  {
    // []int alone names a type; the braces make it a value, here an empty slice.
    Ex& e = t["VNS1111"];
    e.Bad = "package demo\n"
        "\n"
        "func Empty() []int {\n"
        "\treturn []int\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Empty() []int {\n"
        "\treturn []int{}\n"
        "}\n";
  }
  {
    // An assignment takes one target. Good saves a in t before a = b overwrites it: from a = 1, b
    // = 2 it reaches a = 2, b = 1 and returns 1.
    Ex& e = t["VNS1112"];
    e.Bad = "package demo\n"
        "\n"
        "func Swap(a int, b int) int {\n"
        "\ta, b = b, a\n"
        "\treturn a - b\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Swap(a int, b int) int {\n"
        "\tt := a\n"
        "\ta = b\n"
        "\tb = t\n"
        "\treturn a - b\n"
        "}\n";
  }
  {
    // else has to follow the closing brace on the same line. Good needs no return after the if,
    // since both branches return; compare VNS2013.
    Ex& e = t["VNS1113"];
    e.Bad = "package demo\n"
        "\n"
        "func Sign(x int) int {\n"
        "\tif x < 0 {\n"
        "\t\treturn -1\n"
        "\t}\n"
        "\telse {\n"
        "\t\treturn 1\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Sign(x int) int {\n"
        "\tif x < 0 {\n"
        "\t\treturn -1\n"
        "\t} else {\n"
        "\t\treturn 1\n"
        "\t}\n"
        "}\n";
  }
  {
    Ex& e = t["VNS2001"];
    e.Bad = "package demo\n"
        "\n"
        "func Double(x int) int {\n"
        "\treturn x * Factor\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "const Factor = 2\n"
        "\n"
        "func Double(x int) int {\n"
        "\treturn x * Factor\n"
        "}\n";
  }
  {
    // Size is a constant and cannot serve as a parameter type. Good takes an int and uses Size as
    // a value.
    Ex& e = t["VNS2002"];
    e.Bad = "package demo\n"
        "\n"
        "const Size = 3\n"
        "\n"
        "func Grow(s Size) int {\n"
        "\treturn s\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "const Size = 3\n"
        "\n"
        "func Grow(s int) int {\n"
        "\treturn s * Size\n"
        "}\n";
  }
  {
    // An int result is not turned into a float on return. Good converts x first, so the division
    // itself works on floats.
    Ex& e = t["VNS2003"];
    e.Bad = "package demo\n"
        "\n"
        "func Half(x int) float {\n"
        "\treturn x / 2\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Half(x int) float {\n"
        "\treturn float(x) / 2.0\n"
        "}\n";
  }
  {
    // ! does not apply to an int; Good uses the minus sign, which does.
    Ex& e = t["VNS2004"];
    e.Bad = "package demo\n"
        "\n"
        "func Flip(n int) int {\n"
        "\treturn !n\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Flip(n int) int {\n"
        "\treturn -n\n"
        "}\n";
  }
  {
    // The argument types fit, so the count is what fails: three values for two parameters.
    Ex& e = t["VNS2005"];
    e.Bad = "package demo\n"
        "\n"
        "func Add(a int, b int) int {\n"
        "\treturn a + b\n"
        "}\n"
        "\n"
        "func Three() int {\n"
        "\treturn Add(1, 2, 3)\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Add(a int, b int) int {\n"
        "\treturn a + b\n"
        "}\n"
        "\n"
        "func Three() int {\n"
        "\treturn Add(1, 2)\n"
        "}\n";
  }
  {
    // Speed is a number, so the parentheses try to call something that is no function. VNS2024 is
    // the mirror case.
    Ex& e = t["VNS2006"];
    e.Bad = "package demo\n"
        "\n"
        "const Speed = 3\n"
        "\n"
        "func Fast() int {\n"
        "\treturn Speed()\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "const Speed = 3\n"
        "\n"
        "func Fast() int {\n"
        "\treturn Speed * 2\n"
        "}\n";
  }
  {
    // Constants cannot be assigned. Good keeps the value in a script field, and Lose moves into
    // the script with it to reach that field.
    Ex& e = t["VNS2007"];
    e.Bad = "package demo\n"
        "\n"
        "const Lives = 3\n"
        "\n"
        "func Lose() {\n"
        "\tLives = 2\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Player {\n"
        "\tvar lives int = 3\n"
        "\n"
        "\tfunc Lose() {\n"
        "\t\tlives = 2\n"
        "\t}\n"
        "}\n";
  }
  {
    Ex& e = t["VNS2008"];
    e.Bad = "package demo\n"
        "\n"
        "func Depth(v Vec2) float {\n"
        "\treturn v.Z\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Depth(v Vec2) float {\n"
        "\treturn v.Y\n"
        "}\n";
  }
  {
    // The constant exists in the other package, but its lower-case name cannot be used from
    // outside.
    Ex& e = t["VNS2009"];
    e.Bad = "package demo\n"
        "\n"
        "import \"game/rules\"\n"
        "\n"
        "func Lives() int {\n"
        "\treturn rules.startLives\n"
        "}\n";
    e.Good = k2009Good;
    // After the path come two texts, the first to go with Bad and the second with Good.
    // Declaration and use must change together: rules.StartLives would find nothing in the first
    // text.
    e.Files.push_back(File{"rules/rules.vns", "package rules\n"
        "\n"
        "const startLives = 3\n", "package rules\n"
        "\n"
        "const StartLives = 3\n"});
  }
  {
    // A constant may not depend on a function call, even of one that returns a fixed 3.
    Ex& e = t["VNS2010"];
    e.Bad = "package demo\n"
        "\n"
        "func Three() int {\n"
        "\treturn 3\n"
        "}\n"
        "\n"
        "const Lives = Three()\n";
    e.Good = "package demo\n"
        "\n"
        "func Three() int {\n"
        "\treturn 3\n"
        "}\n"
        "\n"
        "const Lives = 3\n";
  }
  {
    // The divisor is a literal zero, so this is found without running anything. In VNS6006 the
    // divisor is a field.
    Ex& e = t["VNS2011"];
    e.Bad = "package demo\n"
        "\n"
        "const Half = 10 / 0\n";
    e.Good = "package demo\n"
        "\n"
        "const Half = 10 / 2\n";
  }
  {
    // The largest 64-bit signed value is 9223372036854775807, or 2^63 - 1. Good sits exactly on it
    // and Bad one above.
    Ex& e = t["VNS2012"];
    e.Bad = "package demo\n"
        "\n"
        "const Big = 9223372036854775808\n";
    e.Good = "package demo\n"
        "\n"
        "const Big = 9223372036854775807\n";
  }
  {
    // With x = 0 or more the if is skipped and the end is reached without a value; the added
    // return covers that path.
    Ex& e = t["VNS2013"];
    e.Bad = "package demo\n"
        "\n"
        "func Sign(x int) int {\n"
        "\tif x < 0 {\n"
        "\t\treturn -1\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Sign(x int) int {\n"
        "\tif x < 0 {\n"
        "\t\treturn -1\n"
        "\t}\n"
        "\treturn 1\n"
        "}\n";
  }
  {
    Ex& e = t["VNS2014"];
    e.Bad = "package demo\n"
        "\n"
        "func Stop() {\n"
        "\tbreak\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Stop() {\n"
        "\tfor {\n"
        "\t\tbreak\n"
        "\t}\n"
        "}\n";
  }
  {
    // Dir.Right has no case. The return 0 below the switch stands in both texts, so it does not
    // make up for the gap.
    Ex& e = t["VNS2015"];
    e.Bad = "package demo\n"
        "\n"
        "enum Dir {\n"
        "\tLeft\n"
        "\tRight\n"
        "}\n"
        "\n"
        "func Sign(d Dir) int {\n"
        "\tswitch d {\n"
        "\tcase Dir.Left:\n"
        "\t\treturn -1\n"
        "\t}\n"
        "\treturn 0\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "enum Dir {\n"
        "\tLeft\n"
        "\tRight\n"
        "}\n"
        "\n"
        "func Sign(d Dir) int {\n"
        "\tswitch d {\n"
        "\tcase Dir.Left:\n"
        "\t\treturn -1\n"
        "\tcase Dir.Right:\n"
        "\t\treturn 1\n"
        "\t}\n"
        "\treturn 0\n"
        "}\n";
  }
  {
    // The second case 1 could never be chosen, as the first already takes that value.
    Ex& e = t["VNS2016"];
    e.Bad = "package demo\n"
        "\n"
        "func Name(n int) string {\n"
        "\tswitch n {\n"
        "\tcase 1:\n"
        "\t\treturn \"one\"\n"
        "\tcase 1:\n"
        "\t\treturn \"uno\"\n"
        "\t}\n"
        "\treturn \"many\"\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Name(n int) string {\n"
        "\tswitch n {\n"
        "\tcase 1:\n"
        "\t\treturn \"one\"\n"
        "\tcase 2:\n"
        "\t\treturn \"two\"\n"
        "\t}\n"
        "\treturn \"many\"\n"
        "}\n";
  }
  {
    // A Link that holds a Link by value would have no finite size. A slice may be empty, which
    // ends the chain.
    Ex& e = t["VNS2017"];
    e.Bad = "package demo\n"
        "\n"
        "type Link struct {\n"
        "\tValue int\n"
        "\tNext Link\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "type Link struct {\n"
        "\tValue int\n"
        "\tNext []Link\n"
        "}\n";
  }
  {
    // The second := declares sum again in the same scope, whereas = assigns to the variable
    // already there.
    Ex& e = t["VNS2018"];
    e.Bad = "package demo\n"
        "\n"
        "func Total() int {\n"
        "\tsum := 1\n"
        "\tsum := 2\n"
        "\treturn sum\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Total() int {\n"
        "\tsum := 1\n"
        "\tsum = 2\n"
        "\treturn sum\n"
        "}\n";
  }
  {
    Ex& e = t["VNS2019"];
    e.Bad = "package demo\n"
        "\n"
        "func Reset() {\n"
        "\treturn 0\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Reset() {\n"
        "\treturn\n"
        "}\n";
  }
  {
    // nil alone gives := no type to work from, so Good declares the variable with its type spelled
    // out.
    Ex& e = t["VNS2020"];
    e.Bad = "package demo\n"
        "\n"
        "script Follower {\n"
        "\tfunc Ready() {\n"
        "\t\ttarget := nil\n"
        "\t\tif target == nil {\n"
        "\t\t\treturn\n"
        "\t\t}\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Follower {\n"
        "\tfunc Ready() {\n"
        "\t\tvar target NodeRef = nil\n"
        "\t\tif target == nil {\n"
        "\t\t\treturn\n"
        "\t\t}\n"
        "\t}\n"
        "}\n";
  }
  {
    // The reference has to name the kind of asset it holds, here Texture.
    Ex& e = t["VNS2021"];
    e.Bad = "package demo\n"
        "\n"
        "script Player {\n"
        "\tvar sprite AssetRef\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Player {\n"
        "\tvar sprite AssetRef<Texture>\n"
        "}\n";
  }
  {
    // The parameter is required although the body does not read it.
    Ex& e = t["VNS2022"];
    e.Bad = "package demo\n"
        "\n"
        "script Mover {\n"
        "\tfunc Update() {\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Mover {\n"
        "\tfunc Update(dt float) {\n"
        "\t}\n"
        "}\n";
  }
  {
    // int() does not accept a bool, so Good spells out both results with an if.
    Ex& e = t["VNS2023"];
    e.Bad = "package demo\n"
        "\n"
        "func Flag(on bool) int {\n"
        "\treturn int(on)\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Flag(on bool) int {\n"
        "\tif on {\n"
        "\t\treturn 1\n"
        "\t}\n"
        "\treturn 0\n"
        "}\n";
  }
  {
    // Without parentheses Answer means the function itself, not the 42 it returns.
    Ex& e = t["VNS2024"];
    e.Bad = "package demo\n"
        "\n"
        "func Answer() int {\n"
        "\treturn 42\n"
        "}\n"
        "\n"
        "func Twice() int {\n"
        "\treturn Answer * 2\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Answer() int {\n"
        "\treturn 42\n"
        "}\n"
        "\n"
        "func Twice() int {\n"
        "\treturn Answer() * 2\n"
        "}\n";
  }
  {
    // len does nothing beyond giving its result, so a line that drops the result has no use.
    Ex& e = t["VNS2025"];
    e.Bad = "package demo\n"
        "\n"
        "func Size(items []int) int {\n"
        "\tlen(items)\n"
        "\treturn 0\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Size(items []int) int {\n"
        "\treturn len(items)\n"
        "}\n";
  }
  {
    // Each constant needs the other first. Good gives A its own value, from which B becomes 2.
    Ex& e = t["VNS2026"];
    e.Bad = "package demo\n"
        "\n"
        "const A = B + 1\n"
        "const B = A + 1\n";
    e.Good = "package demo\n"
        "\n"
        "const A = 1\n"
        "const B = A + 1\n";
  }
  {
    // Has a reason in place of a sample, so code that reads the table must not expect Bad and Good
    // to be filled for every entry.
    Ex& e = t["VNS2027"];
    e.Why = "Every other constant type is rejected earlier as VNS2010 or VNS2003.";
  }
  {
    // One literal mixes a value given by position with one given by name; Good names both.
    Ex& e = t["VNS2028"];
    e.Bad = "package demo\n"
        "\n"
        "func Corner() Vec2 {\n"
        "\treturn Vec2{1.0, Y: 2.0}\n"
        "}\n";
    e.Good = k1108Good;
  }
  {
    // State has 256 int fields in Bad and 16 in Good, the rest being equal. The pair shows a width
    // that fails and one that passes, not where the limit lies.
    Ex& e = t["VNS2029"];
    e.Bad = wideSignal(256);
    e.Good = wideSignal(16);
  }
  {
    // The main text is the same on both sides because the mistake sits in the imported package.
    Ex& e = t["VNS2030"];
    e.Bad = k2009Good;
    e.Good = k2009Good;
    // A string times a number leaves StartLives without a usable value in the first text; the
    // second sets it to 3.
    e.Files.push_back(File{"rules/rules.vns", "package rules\n"
        "\n"
        "const StartLives = \"three\" * 3\n", "package rules\n"
        "\n"
        "const StartLives = 3\n"});
  }
  {
    // bonus is set but not read. Good uses it rather than removing it, so the result changes from
    // 5 to 15.
    Ex& e = t["VNS2031"];
    e.Bad = "package demo\n"
        "\n"
        "func Score() int {\n"
        "\tbonus := 10\n"
        "\treturn 5\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Score() int {\n"
        "\tbonus := 10\n"
        "\treturn 5 + bonus\n"
        "}\n";
  }
  {
    // Only the element width differs: Row has 33 int fields in Bad and 8 in Good.
    Ex& e = t["VNS2032"];
    e.Bad = wideSlice(33);
    e.Good = wideSlice(8);
  }
  {
    // Ready is an ordinary method, so it cannot yield. Good moves both lines into Later and starts
    // that.
    Ex& e = t["VNS2050"];
    e.Bad = "package demo\n"
        "\n"
        "script Blink {\n"
        "\tfunc Ready() {\n"
        "\t\tyield wait(0.5)\n"
        "\t\tnode.Destroy()\n"
        "\t}\n"
        "}\n";
    e.Good = k2050Good;
  }
  {
    // A coroutine cannot be called like a function; the word start is all that Good adds.
    Ex& e = t["VNS2051"];
    e.Bad = "package demo\n"
        "\n"
        "script Blink {\n"
        "\tfunc Ready() {\n"
        "\t\tLater()\n"
        "\t}\n"
        "\n"
        "\tfunc Later() coroutine {\n"
        "\t\tyield wait(0.5)\n"
        "\t\tnode.Destroy()\n"
        "\t}\n"
        "}\n";
    e.Good = k2050Good;
  }
  {
    // The reverse of VNS2051: Vanish is no coroutine, so start is refused and a plain call is
    // right.
    Ex& e = t["VNS2052"];
    e.Bad = "package demo\n"
        "\n"
        "script Blink {\n"
        "\tfunc Ready() {\n"
        "\t\tstart Vanish()\n"
        "\t}\n"
        "\n"
        "\tfunc Vanish() {\n"
        "\t\tnode.Destroy()\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Blink {\n"
        "\tfunc Ready() {\n"
        "\t\tVanish()\n"
        "\t}\n"
        "\n"
        "\tfunc Vanish() {\n"
        "\t\tnode.Destroy()\n"
        "\t}\n"
        "}\n";
  }
  {
    // This coroutine stands at package level; Good makes it a method of a script.
    Ex& e = t["VNS2053"];
    e.Bad = "package demo\n"
        "\n"
        "func Later() coroutine {\n"
        "\tyield wait(0.5)\n"
        "}\n";
    e.Good = k2050Good;
  }
  {
    // A handler has to take what the signal passes, even when it ignores the value as Mourn does.
    Ex& e = t["VNS2054"];
    e.Bad = "package demo\n"
        "\n"
        "script Health {\n"
        "\tsignal Died(cause string)\n"
        "\n"
        "\tfunc Ready() {\n"
        "\t\tDied.Connect(Mourn)\n"
        "\t}\n"
        "\n"
        "\tfunc Mourn() {\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Health {\n"
        "\tsignal Died(cause string)\n"
        "\n"
        "\tfunc Ready() {\n"
        "\t\tDied.Connect(Mourn)\n"
        "\t}\n"
        "\n"
        "\tfunc Mourn(cause string) {\n"
        "\t}\n"
        "}\n";
  }
  {
    // The parameter lists agree here, so the refusal concerns Ready itself as a handler. Good
    // connects a method of its own.
    Ex& e = t["VNS2055"];
    e.Bad = "package demo\n"
        "\n"
        "script Health {\n"
        "\tsignal Died()\n"
        "\n"
        "\tfunc Ready() {\n"
        "\t\tDied.Connect(Ready)\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Health {\n"
        "\tsignal Died()\n"
        "\n"
        "\tfunc Ready() {\n"
        "\t\tDied.Connect(Mourn)\n"
        "\t}\n"
        "\n"
        "\tfunc Mourn() {\n"
        "\t}\n"
        "}\n";
  }
  {
    // Ready may not be a coroutine itself, but it may start one, so its body moves into Later.
    Ex& e = t["VNS2056"];
    e.Bad = "package demo\n"
        "\n"
        "script Blink {\n"
        "\tfunc Ready() coroutine {\n"
        "\t\tyield wait(0.5)\n"
        "\t\tnode.Destroy()\n"
        "\t}\n"
        "}\n";
    e.Good = k2050Good;
  }
  {
    // wait does not accept an int. The coroutine and its start are correct, so Good changes just
    // the argument to float(n).
    Ex& e = t["VNS2057"];
    e.Bad = "package demo\n"
        "\n"
        "script Blink {\n"
        "\tfunc Ready() {\n"
        "\t\tstart Later(2)\n"
        "\t}\n"
        "\n"
        "\tfunc Later(n int) coroutine {\n"
        "\t\tyield wait(n)\n"
        "\t\tnode.Destroy()\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Blink {\n"
        "\tfunc Ready() {\n"
        "\t\tstart Later(2)\n"
        "\t}\n"
        "\n"
        "\tfunc Later(n int) coroutine {\n"
        "\t\tyield wait(float(n))\n"
        "\t\tnode.Destroy()\n"
        "\t}\n"
        "}\n";
  }
  {
    // The type in the brackets must be a script. Good also shows that a script may refer to its
    // own type.
    Ex& e = t["VNS2058"];
    e.Bad = "package demo\n"
        "\n"
        "script Door {\n"
        "\tvar partner ScriptRef<Vec2>\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Door {\n"
        "\tvar partner ScriptRef<Door>\n"
        "}\n";
  }
  {
    // Ready cannot be called through a script reference, while a method such as Unlock can.
    Ex& e = t["VNS2059"];
    e.Bad = "package demo\n"
        "\n"
        "script Door {\n"
        "\tvar partner ScriptRef<Door>\n"
        "\n"
        "\tfunc Ready() {\n"
        "\t}\n"
        "\n"
        "\tfunc Open() {\n"
        "\t\tpartner.Ready()\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Door {\n"
        "\tvar partner ScriptRef<Door>\n"
        "\n"
        "\tfunc Ready() {\n"
        "\t}\n"
        "\n"
        "\tfunc Open() {\n"
        "\t\tpartner.Unlock()\n"
        "\t}\n"
        "\n"
        "\tfunc Unlock() {\n"
        "\t}\n"
        "}\n";
  }
  {
    // As with Update in VNS2022, the parameter has to be declared even though the body ignores it.
    Ex& e = t["VNS2060"];
    e.Bad = "package demo\n"
        "\n"
        "script Coin {\n"
        "\tfunc OnTriggerEnter() {\n"
        "\t\tnode.Destroy()\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Coin {\n"
        "\tfunc OnTriggerEnter(other NodeRef) {\n"
        "\t\tnode.Destroy()\n"
        "\t}\n"
        "}\n";
  }
  {
    // Script code may not call OnTriggerEnter. Good puts the common work into Collect, which both
    // methods call.
    Ex& e = t["VNS2061"];
    e.Bad = "package demo\n"
        "\n"
        "script Coin {\n"
        "\tfunc Ready() {\n"
        "\t\tOnTriggerEnter(node)\n"
        "\t}\n"
        "\n"
        "\tfunc OnTriggerEnter(other NodeRef) {\n"
        "\t\tnode.Destroy()\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Coin {\n"
        "\tfunc Ready() {\n"
        "\t\tCollect()\n"
        "\t}\n"
        "\n"
        "\tfunc OnTriggerEnter(other NodeRef) {\n"
        "\t\tCollect()\n"
        "\t}\n"
        "\n"
        "\tfunc Collect() {\n"
        "\t\tnode.Destroy()\n"
        "\t}\n"
        "}\n";
  }
  {
    // A slice field cannot carry @export; Good gives up the attribute and keeps the slice.
    Ex& e = t["VNS3001"];
    e.Bad = "package demo\n"
        "\n"
        "script Inventory {\n"
        "\t@export\n"
        "\tvar items []int\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Inventory {\n"
        "\tvar items []int\n"
        "}\n";
  }
  {
    Ex& e = t["VNS3002"];
    e.Bad = "package demo\n"
        "\n"
        "script Mover {\n"
        "\t@exported\n"
        "\tvar speed float = 3.0\n"
        "}\n";
    e.Good = k1103Good;
  }
  {
    // The lower bound lies above the upper one. With the two swapped, the default 3.0 falls inside
    // 0 to 10.
    Ex& e = t["VNS3003"];
    e.Bad = "package demo\n"
        "\n"
        "script Mover {\n"
        "\t@export(min = 10, max = 0)\n"
        "\tvar speed float = 3.0\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Mover {\n"
        "\t@export(min = 0, max = 10)\n"
        "\tvar speed float = 3.0\n"
        "}\n";
  }
  {
    Ex& e = t["VNS3004"];
    e.Bad = "package demo\n"
        "\n"
        "script Mover {\n"
        "\t@export\n"
        "\t@export\n"
        "\tvar speed float = 3.0\n"
        "}\n";
    e.Good = k1103Good;
  }
  {
    // The attribute is on the script as a whole; it belongs on the field, as in VNS1103.
    Ex& e = t["VNS3005"];
    e.Bad = "package demo\n"
        "\n"
        "@export\n"
        "script Mover {\n"
        "\tvar speed float = 3.0\n"
        "}\n";
    e.Good = k1103Good;
  }
  {
    // Title is within reach of the initialiser, but calling it there is refused although it
    // returns a fixed text.
    Ex& e = t["VNS3006"];
    // Field initialisers see the package's names, not the script's own (node included).
    e.Bad = "package demo\n"
        "\n"
        "func Title() string {\n"
        "\treturn \"label\"\n"
        "}\n"
        "\n"
        "script Label {\n"
        "\tvar title string = Title()\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Title() string {\n"
        "\treturn \"label\"\n"
        "}\n"
        "\n"
        "script Label {\n"
        "\tvar title string = \"label\"\n"
        "}\n";
  }
  {
    // @persist refuses a slice just as @export does in VNS3001. Here Good keeps the attribute and
    // changes the field to an int.
    Ex& e = t["VNS3007"];
    e.Bad = "package demo\n"
        "\n"
        "script Inventory {\n"
        "\t@persist\n"
        "\tvar items []int\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Inventory {\n"
        "\t@persist\n"
        "\tvar count int\n"
        "}\n";
  }
  {
    Ex& e = t["VNS4001"];
    // The path matters for this code: a file in the directory level has to declare package level,
    // so the entry sets its own Name.
    e.Name = "level/main.vns";
    e.Bad = "package demo\n"
        "\n"
        "const Width = 20\n";
    e.Good = "package level\n"
        "\n"
        "const Width = 20\n";
  }
  {
    // The entry supplies no game/utils, so the import finds nothing. Twice does not use it, and
    // Good drops the line.
    Ex& e = t["VNS4002"];
    e.Bad = "package demo\n"
        "\n"
        "import \"game/utils\"\n"
        "\n"
        "func Twice(x int) int {\n"
        "\treturn x * 2\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "func Twice(x int) int {\n"
        "\treturn x * 2\n"
        "}\n";
  }
  {
    Ex& e = t["VNS4003"];
    e.Bad = "package demo\n"
        "\n"
        "import (\n"
        "\t\"vorn/log\"\n"
        "\t\"vorn/log\"\n"
        ")\n"
        "\n"
        "func Hello() {\n"
        "\tlog.Info(\"hello\")\n"
        "}\n";
    e.Good = k4003Good;
  }
  {
    // game/demo is the package this text belongs to, so it imports itself.
    Ex& e = t["VNS4004"];
    e.Bad = "package demo\n"
        "\n"
        "import \"game/demo\"\n"
        "\n"
        "const Answer = 42\n";
    e.Good = k1109Good;
  }
  {
    Ex& e = t["VNS4005"];
    e.Bad = k2009Good;
    e.Good = k2009Good;
    // The main text imports rules, and the first text here imports demo back, which closes a
    // circle. rules makes no use of demo, so the second text just leaves the import out.
    e.Files.push_back(File{"rules/rules.vns", "package rules\n"
        "\n"
        "import \"game/demo\"\n"
        "\n"
        "const StartLives = 3\n", "package rules\n"
        "\n"
        "const StartLives = 3\n"});
  }
  {
    // Two constants of one package share a name; renaming one keeps both values.
    Ex& e = t["VNS4006"];
    e.Bad = "package demo\n"
        "\n"
        "const Speed = 3\n"
        "const Speed = 4\n";
    e.Good = "package demo\n"
        "\n"
        "const Speed = 3\n"
        "const MaxSpeed = 4\n";
  }
  {
    // The constant takes the name log, by which the function refers to the import. Good renames
    // the constant and leaves the import alone.
    Ex& e = t["VNS4007"];
    e.Bad = "package demo\n"
        "\n"
        "import \"vorn/log\"\n"
        "\n"
        "const log = \"debug\"\n"
        "\n"
        "func Hello() {\n"
        "\tlog.Info(\"hello\")\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "import \"vorn/log\"\n"
        "\n"
        "const level = \"debug\"\n"
        "\n"
        "func Hello() {\n"
        "\tlog.Info(\"hello \" + level)\n"
        "}\n";
  }
  {
    // Unlike in VNS4002 the import can be found, but nothing uses it.
    Ex& e = t["VNS4008"];
    e.Bad = "package demo\n"
        "\n"
        "import \"vorn/log\"\n"
        "\n"
        "const Answer = 42\n";
    e.Good = k1109Good;
  }
  {
    Ex& e = t["VNS4009"];
    e.Why = "Needs a project whose module path starts with vorn/; projects use their own module.";
  }
  {
    Ex& e = t["VNS4010"];
    e.Why = "Needs a native module in the project with the same path as a script directory.";
  }
  {
    // The module is found but has no Print, so the import stays and just the function name
    // changes.
    Ex& e = t["VNS5001"];
    e.Bad = "package demo\n"
        "\n"
        "import \"vorn/log\"\n"
        "\n"
        "func Hello() {\n"
        "\tlog.Print(\"hello\")\n"
        "}\n";
    e.Good = k4003Good;
  }
  {
    // The loop has no condition and nothing in its body leaves it, so Ready would not return. Good
    // ends after 100 passes.
    Ex& e = t["VNS6001"];
    e.Bad = "package demo\n"
        "\n"
        "script Spinner {\n"
        "\tfunc Ready() {\n"
        "\t\tn := 0\n"
        "\t\tfor {\n"
        "\t\t\tn++\n"
        "\t\t}\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Spinner {\n"
        "\tfunc Ready() {\n"
        "\t\tn := 0\n"
        "\t\tfor n < 100 {\n"
        "\t\t\tn++\n"
        "\t\t}\n"
        "\t}\n"
        "}\n";
  }
  {
    Ex& e = t["VNS6002"];
    e.Why = "Raised when the native code behind an engine binding fails while a script calls it, not by script code itself.";
  }
  {
    // Count calls itself without end. Good stops when n reaches 10, after eleven calls counted
    // from n = 0.
    Ex& e = t["VNS6003"];
    e.Bad = "package demo\n"
        "\n"
        "script Counter {\n"
        "\tfunc Ready() {\n"
        "\t\tCount(0)\n"
        "\t}\n"
        "\n"
        "\tfunc Count(n int) int {\n"
        "\t\treturn Count(n + 1)\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Counter {\n"
        "\tfunc Ready() {\n"
        "\t\tCount(0)\n"
        "\t}\n"
        "\n"
        "\tfunc Count(n int) int {\n"
        "\t\tif n >= 10 {\n"
        "\t\t\treturn n\n"
        "\t\t}\n"
        "\t\treturn Count(n + 1)\n"
        "\t}\n"
        "}\n";
  }
  {
    // partner is never set, so other has no script behind it when Open is called. Good tests
    // partner before it looks for the script.
    Ex& e = t["VNS6004"];
    e.Bad = "package demo\n"
        "\n"
        "script Door {\n"
        "\tvar partner NodeRef\n"
        "\n"
        "\tfunc Ready() {\n"
        "\t\tother := partner.GetScript<Door>()\n"
        "\t\tother.Open()\n"
        "\t}\n"
        "\n"
        "\tfunc Open() {\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Door {\n"
        "\tvar partner NodeRef\n"
        "\n"
        "\tfunc Ready() {\n"
        "\t\tif partner != nil {\n"
        "\t\t\tother := partner.GetScript<Door>()\n"
        "\t\t\tother.Open()\n"
        "\t\t}\n"
        "\t}\n"
        "\n"
        "\tfunc Open() {\n"
        "\t}\n"
        "}\n";
  }
  {
    // Three elements have the indices 0 to 2: 3 is one past the end, and 2 is the last that works.
    Ex& e = t["VNS6005"];
    e.Bad = "package demo\n"
        "\n"
        "script Picker {\n"
        "\tfunc Ready() {\n"
        "\t\titems := []int{1, 2, 3}\n"
        "\t\titems[3] = 4\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Picker {\n"
        "\tfunc Ready() {\n"
        "\t\titems := []int{1, 2, 3}\n"
        "\t\titems[2] = 4\n"
        "\t}\n"
        "}\n";
  }
  {
    // parts has no initial value and is 0 when Ready divides by it. With 4 the result is 25.
    Ex& e = t["VNS6006"];
    e.Bad = "package demo\n"
        "\n"
        "script Splitter {\n"
        "\tvar parts int\n"
        "\n"
        "\tfunc Ready() {\n"
        "\t\tparts = 100 / parts\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Splitter {\n"
        "\tvar parts int = 4\n"
        "\n"
        "\tfunc Ready() {\n"
        "\t\tparts = 100 / parts\n"
        "\t}\n"
        "}\n";
  }
  {
    Ex& e = t["VNS6007"];
    e.Why = "Means the engine passed a damaged string or slice handle; report it as a bug.";
  }
  {
    Ex& e = t["VNS6008"];
    e.Why = "The compiler reports a missing return as VNS2013 before the code can run.";
  }
  {
    Ex& e = t["VNS6009"];
    e.Why = "Raised when compiled scripts do not match the engine or native code they were built against.";
  }
  {
    // An unset NodeRef is nil, and here the call goes to it directly. The test in Good has to
    // enclose the call, since target may still be nil when Ready runs.
    Ex& e = t["VNS6010"];
    e.Bad = "package demo\n"
        "\n"
        "script Door {\n"
        "\tvar target NodeRef\n"
        "\n"
        "\tfunc Ready() {\n"
        "\t\ttarget.Destroy()\n"
        "\t}\n"
        "}\n";
    e.Good = "package demo\n"
        "\n"
        "script Door {\n"
        "\tvar target NodeRef\n"
        "\n"
        "\tfunc Ready() {\n"
        "\t\tif target != nil {\n"
        "\t\t\ttarget.Destroy()\n"
        "\t\t}\n"
        "\t}\n"
        "}\n";
  }
  {
    Ex& e = t["VNS6100"];
    e.Why = "Reported when a compiled artifact on disk is damaged, not by source code.";
  }
  // The map is built in place or moved out, so the entries are not copied on the way to the
  // caller.
  return t;
}

}  // namespace

// Puts 520 parentheses on each side of 42. They balance, so the text is well formed apart from its
// depth, and 520 stays above the limit by 8; a higher limit in the parser would need a larger
// number here.
std::string deepConst() {
  // Deeper than the parser's nesting limit of 512.
  return "package demo\n\nconst Answer = " + std::string(520, '(') + "42" + std::string(520, ')') + "\n";
}

const Ex* Example(std::string_view code) {
  // Built on the first call and kept until the program ends. The language makes this
  // initialisation happen once even when several threads call at the same time, and the table is
  // const afterwards, so lookups need no lock.
  static const std::unordered_map<std::string, Ex> table = buildExamples();
  // The map's keys are strings and its plain find takes no string_view, hence the temporary copy
  // of code.
  auto it = table.find(std::string(code));
  // An unknown code gives null, which the caller has to check. Otherwise the pointer leads into
  // the static table: it stays valid because entries are not added or removed later, and the
  // caller must not delete it.
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace vorn::script::diag
