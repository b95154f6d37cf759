/*
 * Tests project sections from parsing project text to loading, editing and storing values, with
 * one plain record type as the settings of every section. The fixture registers the record's type,
 * turns each sectionPlan into a section through makeSection, builds a manifest from them and loads
 * it against parsed text. The tests then compare values, exact error texts and the blocks written
 * back. A test must build its manifest before it loads, and each load replaces the parsed file
 * kept in the fixture.
 */
#include "vorn/engine/module/sections.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include <map>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/codec.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace phys {
namespace schema = vorn::schema;
struct Settings {
  double gravity;
  int32_t steps;
  std::string layers;  // comma-separated layer names
  static void vorn_fields(schema::FieldList<Settings>& f) {
    VORN_FIELD(gravity);
    VORN_FIELD(steps);
    VORN_FIELD(layers);
  }
};
}  // namespace phys

namespace errs = vorn::core::errs;
namespace mod = vorn::engine::module;
namespace schema = vorn::schema;
namespace strs = vorn::core::strs;
namespace vntext = vorn::format::vntext;
using mod::testing::msgs;

namespace {

// What a module's section declaration makes of a record type over the field codec.
struct sectionPlan {
  std::string id{};
  std::vector<std::string> former{};
  int64_t version = 1;
  // Steps are positive here because validate refuses 0 and below, and a section without a block
  // loads this default.
  phys::Settings def{-9.8, 4, "default"};
  std::function<errs::Status(vntext::Node&, int64_t, int64_t)> migrate{};
  bool withNames = true;
};

// Builds a section whose callables copy what they need from the plan, since they outlive the
// by-value argument. The id doubles as title and owner, which is why error texts in the tests name
// the module like the section.
std::shared_ptr<const mod::Section> makeSection(const schema::TypeDescriptor* t, sectionPlan plan) {
  auto s = std::make_shared<mod::Section>();
  s->ID = plan.id;
  s->Former = plan.former;
  s->Title = plan.id;
  s->Version = plan.version;
  s->Owner = plan.id;
  s->Type = t;
  phys::Settings def = plan.def;
  s->def = [def] { return mod::SectionValue(std::make_shared<phys::Settings>(def)); };
  s->decode = [t, def](const vntext::Node& n) -> errs::Result<mod::SectionValue> {
    // Decoding starts from the default, so a field absent from the block keeps its default value:
    // a block with only steps = 3 still has gravity -9.8.
    auto v = std::make_shared<phys::Settings>(def);
    if (auto ok = mod::decodeFields(*t, v.get(), n); !ok) return std::unexpected(ok.error());
    return mod::SectionValue(v);
  };
  std::string id = plan.id;
  int64_t version = plan.version;
  s->encode = [t, id, version](const mod::SectionValue& v) {
    vntext::Node n;
    n.Head = id;
    // Version 1 is what a missing attribute means on reading, so it is left out on writing.
    if (version > 1) n.Attrs.push_back(vntext::Field{"version", vntext::Int(version), {}});
    mod::encodeFields(*t, mod::SectionAs<phys::Settings>(v).get(), n);
    return n;
  };
  s->validate = [id](const mod::SectionValue& v) -> errs::Status {
    auto p = mod::SectionAs<phys::Settings>(v);
    if (!p) return std::unexpected(errs::New("project.bad_file", id + ": value has the wrong type", errs::F("section", id)));
    if (p->steps <= 0) return std::unexpected(errs::New("physics.bad_steps", "steps must be positive"));
    return {};
  };
  s->migrate = plan.migrate;
  if (plan.withNames)
    s->names = [](const mod::SectionValue& v, std::string_view list) -> std::vector<std::string> {
      if (list != "layers") return {};
      return strs::Split(mod::SectionAs<phys::Settings>(v)->layers, ",");
    };
  return s;
}

class Sections : public ::testing::Test {
 protected:
  // The descriptor must exist before manifest runs, because makeSection captures it in the codec
  // callables.
  void SetUp() override {
    auto t = schema::RegisterStruct<phys::Settings>(r->Schema());
    ASSERT_TRUE(t) << t.error().Text();
    desc = *t;
  }

  // A manifest whose only declarations are the given sections.
  std::shared_ptr<mod::Manifest> manifest(std::vector<sectionPlan> plans) {
    // Sections are declared in plan order, which is the order of loading and of reported errors.
    for (auto& s : plans) r->declared()->sections.push_back(makeSection(desc, s));
    auto m = r->Build();
    EXPECT_TRUE(m) << m.error().Text();
    return m ? *m : nullptr;
  }

  // Loads from a project file made of the given blocks.
  errs::Result<std::shared_ptr<mod::Sections>> load(const mod::Manifest& m, std::string_view project,
                                                    std::vector<std::string> reserved = {"window", "defaults"}) {
    auto parsed = vntext::Parse(project, "project.vorn");
    EXPECT_TRUE(parsed) << parsed.error().Text();
    // Kept in the fixture because the lookup returns pointers into it, and so that a test can
    // inspect the blocks after loading.
    file = std::move(*parsed);
    return m.LoadSections(
        [this](std::string_view head) -> const vntext::Node* {
          for (const auto& b : file.Blocks)
            if (b.Head == head) return &b;
          // Null tells LoadSections to try the next head and, after the last one, to use the
          // default.
          return nullptr;
        },
        reserved);
  }

  static std::shared_ptr<phys::Settings> value(const mod::SectionValue& v) { return mod::SectionAs<phys::Settings>(v); }

  std::unique_ptr<mod::Registry> r = mod::testing::newRegistry();
  const schema::TypeDescriptor* desc = nullptr;
  vntext::Node file;
};

// Former ids are tried in the order declared, not in file order: physics2d stands first in the
// text, yet phys wins with 3.
TEST_F(Sections, BlocksAreFoundUnderTheIdThenTheFormerIds) {
  auto m = manifest({{.id = "physics", .former = {"phys", "physics2d"}}, {.id = "audio"}, {.id = "input"}});
  auto s = load(*m,
                "project {\n"
                "  physics2d {\n    steps = 2\n  }\n"
                "  phys {\n    steps = 3\n  }\n"
                "  audio {\n    steps = 5\n  }\n"
                "  input {\n    steps = 6\n  }\n"
                "}\n");
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(value(*(*s)->Get("physics"))->steps, 3);  // the first former id with a block
  EXPECT_EQ(value(*(*s)->Get("physics"))->gravity, -9.8);
  EXPECT_EQ(value(*(*s)->Get("audio"))->steps, 5);
  ASSERT_EQ((*s)->List().size(), 3u);
  EXPECT_EQ((*s)->Desc("audio")->ID, "audio");
  EXPECT_EQ((*s)->Desc("missing"), nullptr);
  EXPECT_FALSE((*s)->Get("missing"));

  auto both = load(*m, "project {\n  phys {\n    steps = 3\n  }\n  physics {\n    steps = 8\n  }\n}\n");
  ASSERT_TRUE(both);
  EXPECT_EQ(value(*(*both)->Get("physics"))->steps, 8);

  auto none = load(*m, "project {\n}\n");
  ASSERT_TRUE(none);
  EXPECT_EQ(value(*(*none)->Get("physics"))->layers, "default");
}

// Version 2.7 is truncated to 2, so it migrates to 3 and iterations = 9 becomes steps = 9. Version
// 4 exceeds 3 and is refused, and audio has no migration, so both version 0 and version 1 fail.
TEST_F(Sections, VersionsAreReadFromTheHeadLine) {
  std::vector<std::pair<int64_t, int64_t>> migrations;
  auto migrate = [&](vntext::Node& n, int64_t from, int64_t to) -> errs::Status {
    migrations.emplace_back(from, to);
    // Version 2 called the steps "iterations".
    if (auto* it = n.Field("iterations")) {
      n.SetField("steps", *it);
      n.RemoveField("iterations");
    }
    return {};
  };
  // audio has version 3 and no migration, yet the physics cases pass: without a block its default
  // is used and no version is looked at.
  auto m = manifest({{.id = "physics", .version = 3, .migrate = migrate}, {.id = "audio", .version = 3}});
  struct Case {
    std::string block;
    std::string err;  // empty: loads
  } cases[] = {
      {"physics version=2.7 {\n    iterations = 9\n  }", ""},
      {"physics version=3 {\n    steps = 9\n  }", ""},
      {"physics version=4 {\n    steps = 9\n  }",
       "project.bad_file: physics: written by a newer engine, version 4, supported 3 section=physics"},
      {"audio version=\"x\" {\n  }", "project.bad_file: audio: version 0 has no migration to 3 section=audio"},
      {"audio {\n  }", "project.bad_file: audio: version 1 has no migration to 3 section=audio"},
  };
  for (const auto& c : cases) {
    migrations.clear();
    auto s = load(*m, "project {\n  " + c.block + "\n}\n");
    if (!c.err.empty()) {
      ASSERT_FALSE(s) << c.block;
      EXPECT_EQ(s.error().Text(), c.err);
      continue;
    }
    ASSERT_TRUE(s) << c.block << ": " << s.error().Text();
    EXPECT_EQ(value(*(*s)->Get("physics"))->steps, 9);
  }

  // A migration works on a copy: the project's block keeps its old field.
  migrations.clear();
  auto s = load(*m, "project {\n  physics version=2 {\n    iterations = 5\n  }\n  audio version=3 {\n  }\n}\n");
  ASSERT_TRUE(s) << s.error().Text();
  // One entry: physics goes from 2 to 3 in a single call. audio is already at 3 and needs no
  // migration, so its block loads.
  EXPECT_EQ(migrations, (std::vector<std::pair<int64_t, int64_t>>{{2, 3}}));
  EXPECT_NE(file.Blocks[0].Field("iterations"), nullptr);
  EXPECT_EQ(file.Blocks[0].Field("steps"), nullptr);
}

// window is in the reserved list, physics has text where a number belongs, and audio has no block
// but a default with steps 0. input is fine and adds no line to the joined error.
TEST_F(Sections, EveryFailingSectionIsReportedInManifestOrder) {
  auto m = manifest({{.id = "window"}, {.id = "physics"}, {.id = "audio", .def = {0, 0, ""}}, {.id = "input"}});
  auto s = load(*m, "project {\n  physics {\n    steps = \"many\"\n  }\n}\n");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(),
            "project.bad_file: window: collides with a core project block section=window\n"
            "project.bad_file: physics: steps: expected a number section=physics\n"
            "physics.bad_steps: steps must be positive");
}

TEST_F(Sections, StoringAValueEqualToTheDefaultLeavesNoBlock) {
  auto m = manifest({{.id = "physics", .version = 2}});
  auto s = load(*m, "project {\n}\n");
  ASSERT_TRUE(s) << s.error().Text();
  mod::Sections& secs = **s;

  auto same = secs.Node("physics", std::make_shared<phys::Settings>(phys::Settings{-9.8, 4, "default"}));
  ASSERT_TRUE(same) << same.error().Text();
  // Success with an empty optional: no error, but also nothing to store.
  EXPECT_FALSE(*same);

  auto changed = secs.Node("physics", std::make_shared<phys::Settings>(phys::Settings{-1, 4, "default"}));
  ASSERT_TRUE(changed);
  ASSERT_TRUE(*changed);
  EXPECT_EQ((*changed)->Head, "physics");
  ASSERT_NE((*changed)->Attr("version"), nullptr);
  EXPECT_EQ((*changed)->Attr("version")->Int(), 2);

  auto invalid = secs.Node("physics", std::make_shared<phys::Settings>(phys::Settings{-1, 0, ""}));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().Code(), "physics.bad_steps");
  // The type check in validate answers before encode would read the int as Settings.
  auto wrong = secs.Node("physics", std::make_shared<int>(1));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(), "project.bad_file: physics: value has the wrong type section=physics");

  // The project was empty, so the current value is the default and both blocks write the same
  // text.
  EXPECT_EQ(vntext::Write(m->Sections()[0]->DefaultBlock()), vntext::Write(*secs.Encode("physics")));
  EXPECT_EQ(m->Sections()[0]->Heads(), (std::vector<std::string>{"physics"}));
}

// The block sets only layers, so steps starts at the default 4. The draft's 12 reaches the current
// value only through Set.
TEST_F(Sections, EditingCopiesAndTheCurrentValue) {
  auto m = manifest({{.id = "physics"}, {.id = "audio", .withNames = false}});
  auto s = load(*m, "project {\n  physics {\n    layers = \"ground,air\"\n  }\n}\n");
  ASSERT_TRUE(s) << s.error().Text();
  mod::Sections& secs = **s;

  auto draft = secs.Draft("physics");
  ASSERT_TRUE(draft);
  value(*draft)->steps = 12;  // independent of the current value
  EXPECT_EQ(value(*secs.Get("physics"))->steps, 4);
  EXPECT_FALSE(secs.Same("physics", *draft, *secs.Get("physics")));
  auto copy = secs.Copy("physics", *draft);
  ASSERT_TRUE(copy);
  // Different objects with equal text: Same compares what the values write, not their identity.
  EXPECT_NE(value(*copy), value(*draft));
  EXPECT_TRUE(secs.Same("physics", *copy, *draft));
  EXPECT_FALSE(secs.Same("nothing", *copy, *draft));

  auto bad = std::make_shared<phys::Settings>(phys::Settings{0, -1, ""});
  // A steps value of -1 fails validation, so the current value must stay as it was.
  EXPECT_FALSE(secs.Set("physics", bad));
  EXPECT_EQ(value(*secs.Get("physics"))->steps, 4);
  ASSERT_TRUE(secs.Set("physics", *draft));
  EXPECT_EQ(value(*secs.Get("physics"))->steps, 12);
  auto enc = secs.Encode("physics");
  ASSERT_TRUE(enc);
  EXPECT_EQ(vntext::FormatValue(*enc->Field("steps")), "12");

  auto decoded = secs.Decode("physics", nullptr);
  EXPECT_FALSE(decoded.Err);
  EXPECT_EQ(value(decoded.Value)->steps, 4);  // the default; the current value stays
  EXPECT_EQ(value(*secs.Get("physics"))->steps, 12);

  EXPECT_EQ(secs.Names("physics", "layers"), (std::vector<std::string>{"ground", "air"}));
  EXPECT_TRUE(secs.Names("physics", "other").empty());
  // audio has no names callable, which gives the same empty answer as an unknown list or id.
  EXPECT_TRUE(secs.Names("audio", "layers").empty());
  EXPECT_TRUE(secs.Names("missing", "layers").empty());
}

// The seven calls share one error text. The value passed is never looked at, as the id lookup
// fails first.
TEST_F(Sections, AnUnknownIdIsNoSuchSection) {
  auto m = manifest({{.id = "physics"}});
  auto s = load(*m, "project {\n}\n");
  ASSERT_TRUE(s);
  mod::Sections& secs = **s;
  auto v = std::make_shared<phys::Settings>();
  const std::string want = "project.bad_file: ghost: no such project section section=ghost";
  EXPECT_EQ(secs.Draft("ghost").error().Text(), want);
  EXPECT_EQ(secs.Copy("ghost", v).error().Text(), want);
  EXPECT_EQ(secs.Check("ghost", v).error().Text(), want);
  EXPECT_EQ(secs.Set("ghost", v).error().Text(), want);
  EXPECT_EQ(secs.Node("ghost", v).error().Text(), want);
  EXPECT_EQ(secs.Decode("ghost", nullptr).Err.Text(), want);
  EXPECT_EQ(secs.Encode("ghost").error().Text(), want);
}

TEST_F(Sections, ModulesReadTheirSectionAtInitialisation) {
  auto m = manifest({{.id = "physics"}});
  auto s = load(*m, "project {\n  physics {\n    steps = 7\n  }\n}\n");
  ASSERT_TRUE(s);
  mod::InitContext ctx;
  // Before Sections is assigned, the context answers with an empty value, as it does for an
  // unknown id afterwards.
  EXPECT_FALSE(ctx.Section("physics").has_value());
  ctx.Sections = *s;
  EXPECT_EQ(value(ctx.Section("physics"))->steps, 7);
  EXPECT_FALSE(ctx.Section("audio").has_value());
}

// The physics block has no version and counts as 1, below 2, so the throwing migration runs.
// LoadSections catches the exception and wraps it with the owner; audio loads, but the whole
// result is still an error.
TEST_F(Sections, ASectionWhoseCodeThrowsFailsNamingItsModule) {
  auto m = manifest({{.id = "physics",
                      .version = 2,
                      .migrate = [](vntext::Node&, int64_t, int64_t) -> errs::Status {
                        throw std::runtime_error("bad block");
                      }},
                     {.id = "audio"}});
  auto s = load(*m, "project {\n  physics {\n    steps = 2\n  }\n  audio {\n    steps = 5\n  }\n}\n");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(),
            "engine.module: project section physics of module physics failed to load module=physics: panic: bad block");
}

}  // namespace
