/*
 * Pins the results and exact error texts of origins, redirect resolution, deep links and package
 * paths. Most tests are tables: a row holds an input and the wanted value or error, and a loop
 * runs the function and adds the input to the failure message. Many rows break one rule only; a
 * few break two and so fix which check answers first. Changing an error text or the order of
 * checks in the code under test therefore shows up here.
 */
#include <gtest/gtest.h>

#include "vorn/project/remoteexample/internal.hpp"

namespace vorn::project::remoteexample {
namespace {

struct originCase {
  std::string in;
  std::string want;  // the origin, or the error's text
};

// Folds success and failure into one string so that a table row needs a single comparison.
std::string originOrError(std::string_view in) {
  auto o = Origin(in);
  return o ? *o : o.error().Text();
}

TEST(RemoteExampleAddress, OriginsAndTheirRefusals) {
  const std::string need = "an absolute HTTPS URL without credentials or fragment is required";
  // These sit on both sides of the DNS limit: a label of 63 characters passes, one of 64 does not.
  const std::string label63(63, 'a'), label64(64, 'a');
  const originCase cases[] = {
      {"HTTPS://Example.COM/a/b?q=1", "https://example.com"},
      {"https://example.com:443/x", "https://example.com"},
      {"https://example.com:8443/x", "https://example.com:8443"},
      {"https://example.com:0443/x", "https://example.com:0443"},
      {"https://example.com:1", "https://example.com:1"},
      {"https://example.com:65535", "https://example.com:65535"},
      {"https://[2001:DB8::1]:8443/p", "https://[2001:db8::1]:8443"},
      {"https://1.2.3.4/", "https://1.2.3.4"},
      {"https://example.com/x#", "https://example.com"},
      {"https://example.com", "https://example.com"},
      {"https://localhost/x", "https://localhost"},
      {"https://" + label63 + ".com/", "https://" + label63 + ".com"},
      {"http://example.com/", need},
      {"https://user@example.com/", need},
      {"https://@example.com/", need},
      {"https://example.com/#frag", need},
      {"https:///path", need},
      {"https:example.com", need},
      {"https://example.com:abc/", need},
      {"example.com/x", need},
      {"https://example.com./", "ambiguous HTTPS host"},
      {"https://exa%41mple.com/", "ambiguous HTTPS host"},
      {"https://[fe80::1%25eth0]/", "ambiguous HTTPS host"},
      {"https://exa\\mple.com/", "ambiguous HTTPS host"},
      {"https://" + label64 + ".com/", "invalid HTTPS hostname"},
      {"https://a_b.com/", "invalid HTTPS hostname"},
      {"https://-ab.com/", "invalid HTTPS hostname"},
      {"https://\xc3\xa9t\xc3\xa9.com/", "invalid HTTPS hostname"},
      {"https://example.com:/", "invalid HTTPS hostname"},
      {"https://a..b/", "invalid HTTPS hostname"},
      {"https://1.2.3.4:/", "empty HTTPS port"},
      {"https://[::1]:/", "empty HTTPS port"},
      {"https://example.com:0/", "invalid HTTPS port"},
      {"https://example.com:65536/", "invalid HTTPS port"},
  };
  for (const auto& c : cases) EXPECT_EQ(originOrError(c.in), c.want) << c.in;
}

TEST(RemoteExampleAddress, LengthBoundAndOriginIsIdempotent) {
  std::string at = "https://example.com/";
  // Filled up to exactly 8192 characters, the longest address accepted; one more is refused before
  // any parsing.
  std::string exact = at + std::string(8192 - at.size(), 'a');
  EXPECT_EQ(originOrError(exact), "https://example.com");
  EXPECT_EQ(originOrError(exact + "a"), "URL too long");
  // An origin must be a fixed point of Origin, because cli::Run accepts an approval only if Origin
  // returns it unchanged. "0443" is in the list since its leading zero has to survive.
  for (std::string o : {"https://example.com", "https://[::1]:9", "https://a.b:0443"}) EXPECT_EQ(originOrError(o), o);
}

TEST(RemoteExampleAddress, RedirectTargetsResolveAgainstTheRequest) {
  // The base query "x=1" appears in none of the wanted texts: a reference with a path of its own
  // drops it, and "?q=2" replaces it.
  auto base = internal::parseURL("https://h.example/a/b/c.json?x=1");
  ASSERT_TRUE(base);
  // "/x/./y/../z" loses its dot segments even though it is already absolute, and
  // "//other.example/p" takes only the scheme from the base. The last row shows that resolving
  // keeps a step down to http; refusing it is up to httpsURL.
  const std::pair<std::string, std::string> cases[] = {
      {"d.json", "https://h.example/a/b/d.json"},
      {"../d", "https://h.example/a/d"},
      {"/x/./y/../z", "https://h.example/x/z"},
      {"//other.example/p", "https://other.example/p"},
      {"?q=2", "https://h.example/a/b/c.json?q=2"},
      {"http://h.example/", "http://h.example/"},
  };
  for (const auto& [ref, want] : cases) {
    auto r = internal::parseURL(ref);
    ASSERT_TRUE(r) << ref;
    EXPECT_EQ(internal::format(internal::resolveReference(*base, *r)), want) << ref;
  }
}

// An empty err marks a link that must parse; manifest and mode are compared only then.
struct linkCase {
  std::string link;
  std::string manifest, mode, err;
};

TEST(RemoteExampleLinks, ParseTable) {
  // The manifest address in its escaped form; ParseLink must hand it back decoded.
  const std::string m = "https%3A%2F%2Fex.example%2Fm.json";
  const std::string need = "an absolute HTTPS URL without credentials or fragment is required";
  const linkCase cases[] = {
      {"vorn://example?manifest=" + m + "&mode=scene", "https://ex.example/m.json", "scene", ""},
      {"VORN://example?manifest=" + m, "https://ex.example/m.json", "project", ""},
      {"vorn://example?manifest=https://ex.example/m.json&mode=", "https://ex.example/m.json", "project", ""},
      {"vorn://example?&&manifest=" + m + "&mode&", "https://ex.example/m.json", "project", ""},
      {"vorn://example?manifest=" + m + "#", "https://ex.example/m.json", "project", ""},
      {"vorn://EXAMPLE?manifest=" + m, "", "", "invalid example deep link"},
      {"vorn://example/?manifest=" + m, "", "", "invalid example deep link"},
      {"vorn://example?manifest=" + m + "#top", "", "", "invalid example deep link"},
      {"vorn://u@example?manifest=" + m, "", "", "invalid example deep link"},
      {"vorn:example?manifest=" + m, "", "", "invalid example deep link"},
      {"https://example?manifest=" + m, "", "", "invalid example deep link"},
      {"vorn://example:1?manifest=" + m, "", "", "invalid example deep link"},
      {"vorn://example", "", "", need},
      {"vorn://example?manifest=", "", "", need},
      {"vorn://example?manifest=" + m + "&manifest=" + m, "", "", "unsupported or repeated deep-link parameter"},
      {"vorn://example?manifest=" + m + "&mode=scene&mode=scene", "", "", "unsupported or repeated deep-link parameter"},
      {"vorn://example?Manifest=" + m, "", "", "unsupported or repeated deep-link parameter"},
      {"vorn://example?manifest=" + m + "&x=1", "", "", "unsupported or repeated deep-link parameter"},
      {"vorn://example?manifest=http%3A%2F%2Fh%2F&mode=open", "", "", "unsupported example operation"},
      {"vorn://example?manifest=http%3A%2F%2Fex.example%2F", "", "", need},
      {"vorn://example?manifest=https%3A%2F%2Fu%40ex.example%2F", "", "", need},
      {"vorn://example?manifest=https%3A%2F%2Fex.example%2F%23f", "", "", need},
      {"vorn://example?manifest=" + m + ";x", "", "", "invalid semicolon separator in query"},
      {"vorn://example?manifest=%zz", "", "", "invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    auto l = ParseLink(c.link);
    if (c.err.empty()) {
      // An ASSERT leaves the test at the first failure, which keeps the lines below from reading a
      // value that is not there. The streamed l.error() is evaluated only when the assertion
      // fails.
      ASSERT_TRUE(l) << c.link << ": " << l.error().Text();
      EXPECT_EQ(l->Manifest, c.manifest) << c.link;
      EXPECT_EQ(l->Mode, c.mode) << c.link;
    } else {
      ASSERT_FALSE(l) << c.link;
      EXPECT_EQ(l.error().Text(), c.err) << c.link;
    }
  }
}

TEST(RemoteExampleLinks, LengthBoundAndRoundTrip) {
  const std::string head = "vorn://example?manifest=https://ex.example/";
  const std::string exact = head + std::string(8192 - head.size(), 'a');
  EXPECT_TRUE(ParseLink(exact));
  auto longer = ParseLink(exact + "a");
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().Text(), "deep link too long");

  // The space, '?', '=' and '&' would all break the link's own query if they were not escaped. The
  // blank is allowed in a path, as httpsURL refuses blanks only in the host.
  const std::string url = "https://ex.example:8443/a b/m.json?x=1&y=2";
  auto made = MakeLink(url, "scene");
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, "vorn://example?manifest=https%3A%2F%2Fex.example%3A8443%2Fa+b%2Fm.json%3Fx%3D1%26y%3D2&mode=scene");
  auto back = ParseLink(*made);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(back->Manifest, url);
  EXPECT_EQ(back->Mode, "scene");

  // ParseLink reads an empty mode as "project", but MakeLink wants it named.
  auto noMode = MakeLink(url, "");
  ASSERT_FALSE(noMode);
  EXPECT_EQ(noMode.error().Text(), "unsupported example operation");
  auto http = MakeLink("http://ex.example/", "project");
  ASSERT_FALSE(http);
  EXPECT_EQ(http.error().Text(), "an absolute HTTPS URL without credentials or fragment is required");
  // MakeLink applies no bound of its own.
  EXPECT_TRUE(MakeLink("https://ex.example/" + std::string(8000, '/'), "project"));
}

struct pathCase {
  std::string path;
  std::string err;  // empty: allowed
};

// Fixes which kind of refusal answers for a path: its shape, its characters, one component, a
// reserved or forbidden name, or the file type.
TEST(RemoteExamplePaths, ResourcePathTable) {
  // The first two rows mark the length limit: 236 + 4 = 240 characters pass, 237 + 4 = 241 do not.
  // Device names count with an extension and in any case, so "con.txt" and "x/Aux.png" fail while
  // "console.txt" and "com10.png" pass. "remote-example.receipt.json" is refused at the top level
  // only. Backslash and tab appear escaped in the error text, and the accented letter appears as
  // it is.
  const pathCase cases[] = {
      {std::string(236, 'a') + ".png", ""},
      {std::string(237, 'a') + ".png", "unsafe package path \"" + std::string(237, 'a') + ".png\""},
      {"", "unsafe package path \"\""},
      {"a//b.png", "unsafe package path \"a//b.png\""},
      {"./a.png", "unsafe package path \"./a.png\""},
      {"a/../b.png", "unsafe package path \"a/../b.png\""},
      {"a/", "unsafe package path \"a/\""},
      {"/a.png", "unsafe package path \"/a.png\""},
      {"../a.png", "unsafe path component \"..\""},
      {"a\\b.png", "unsafe package path \"a\\\\b.png\""},
      {"c:x.png", "unsafe package path \"c:x.png\""},
      {"a.png:stream", "unsafe package path \"a.png:stream\""},
      {"a\tb.png", "non-portable package path \"a\\tb.png\""},
      {"caf\xc3\xa9.png", "non-portable package path \"café.png\""},
      {"notes./a.png", "unsafe path component \"notes.\""},
      {"a /b.png", "unsafe path component \"a \""},
      {" a.png", "unsafe path component \" a.png\""},
      {"CON", "reserved path component \"CON\""},
      {"con.txt", "reserved path component \"con.txt\""},
      {"x/Aux.png", "reserved path component \"Aux.png\""},
      {"LPT1.wav", "reserved path component \"LPT1.wav\""},
      {"COM9", "reserved path component \"COM9\""},
      {"console.txt", ""},
      {"com10.png", ""},
      {"lpt.txt", ""},
      {".git/config", "forbidden package directory/file \".git\""},
      {".GIT", "forbidden package directory/file \".GIT\""},
      {"node_modules/a.json", "forbidden package directory/file \"node_modules\""},
      {".vorn/x.json", "forbidden package directory/file \".vorn\""},
      {".env", "forbidden package directory/file \".env\""},
      {"a/.env.local", "forbidden package directory/file \".env.local\""},
      {".envrc", "not an allowed project resource: .envrc"},
      {".gitignore", "not an allowed project resource: .gitignore"},
      {"IMAGE.PNG", ""},
      {"docs/readme.MD", ""},
      {"LICENSE", ""},
      {"sub/notice", ""},
      {"LICENSE.rtf", "not an allowed project resource: LICENSE.rtf"},
      {"script.js", "not an allowed project resource: script.js"},
      {"tool.exe", "not an allowed project resource: tool.exe"},
      {"Makefile", "not an allowed project resource: Makefile"},
      {"remote-example.receipt.json", "not an allowed project resource: remote-example.receipt.json"},
      {"sub/remote-example.receipt.json", ""},
      {"data.d/README", "not an allowed project resource: data.d/README"},
  };
  for (const auto& c : cases) {
    auto ok = internal::validateResourcePath(c.path);
    // Success turns into an empty string, the same value that marks an allowed path in the table.
    EXPECT_EQ(ok ? std::string() : ok.error().Text(), c.err) << c.path;
  }
}

}  // namespace
}  // namespace vorn::project::remoteexample
