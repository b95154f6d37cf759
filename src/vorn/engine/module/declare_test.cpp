/*
 * Tests how a module declares project sections, structures, enumerations and data types. Most
 * tests run their declarations through buildWith, which takes a registry, a module name and a
 * callback in the role of Register, and then inspect what the registry booked or which errors it
 * recorded. Section tests go on to call the stored callables with matching and foreign values.
 * Data-type tests look at the descriptor, the hook table and the builder's own error, including
 * after the schema is frozen. The game types at the top are each shaped for one outcome, such as a
 * field kind the codec refuses or a node reference.
 */
#include "vorn/engine/module/declare.hpp"

#include <gtest/gtest.h>

#include "vorn/engine/module/builder_test.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace game {
namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;

// Both field kinds are ones the schema codec can read and write, so a section over this type needs
// no callables once the type is registered.
struct Physics {
  double gravity;
  int32_t steps;
  static void vorn_fields(schema::FieldList<Physics>& f) {
    VORN_FIELD(gravity);
    VORN_FIELD(steps);
  }
};

// The field codec has no reading for a three-component vector.
struct Space3 {
  mathx::Vec3 up;
  static void vorn_fields(schema::FieldList<Space3>& f) { VORN_FIELD(up); }
};

// No test registers this type, so a section over it is accepted only with both Decode and Encode.
struct Unregistered {
  int32_t n;
  static void vorn_fields(schema::FieldList<Unregistered>& f) { VORN_FIELD(n); }
};

enum class Mode : int32_t { Off, On };
// Has no enumerators, to match the empty value list the schema must refuse.
enum class Empty : int16_t {};
// Kept for the attempt after the freeze, so that the refusal cannot be a duplicate.
enum class Late : int8_t {};

struct Item {
  int32_t price;
  std::string name;
  static void vorn_fields(schema::FieldList<Item>& f) {
    VORN_FIELD(price);
    VORN_FIELD(name);
  }
};

// Its node references sit in a list, so the refusal has to come from the field's element kind. The
// plain count before it must pass.
struct Spawner {
  int32_t count;
  std::vector<vorn::scene::NodeRef> targets;
  static void vorn_fields(schema::FieldList<Spawner>& f) {
    VORN_FIELD(count);
    VORN_FIELD(targets);
  }
};

// The single reference is caught by the field's own kind, the other half of the same check.
struct Follower {
  vorn::scene::NodeRef leader;
  static void vorn_fields(schema::FieldList<Follower>& f) { VORN_FIELD(leader); }
};

}  // namespace game

namespace errs = vorn::core::errs;
namespace mod = vorn::engine::module;
namespace problems = vorn::engine::problems;
namespace schema = vorn::schema;
namespace vntext = vorn::format::vntext;
using mod::testing::buildWith;
using mod::testing::field;
using mod::testing::recorded;

namespace {

using PhysicsDesc = mod::SectionDesc<game::Physics>;

// Flattens a block into comparable lines, attributes first. The @ prefix keeps an attribute such
// as version apart from a field of that name.
std::vector<std::string> fieldsOf(const vntext::Node& n) {
  std::vector<std::string> out;
  for (const auto& f : n.Attrs) out.push_back("@" + f.Name + " " + vntext::FormatValue(f.Value));
  for (const auto& f : n.Fields) out.push_back(f.Name + " " + vntext::FormatValue(f.Value));
  return out;
}

// Wraps the value as a shared pointer to exactly the type that SectionAs asks for in the section's
// callables.
auto physicsValue(double gravity, int32_t steps) {
  return mod::SectionValue(std::make_shared<game::Physics>(game::Physics{gravity, steps}));
}

// Declares one section without codecs and one with only Decode, then checks the stored members and
// a round through the callables.
TEST(ProjectSection, MembersVersionAndTheSchemaCodec) {
  auto r = mod::testing::newRegistry();
  auto built = buildWith(*r, "physics", [](mod::Registry& reg) {
    // Has to come before the sections: each lacks at least one codec, so sectionOf looks for the
    // registered type and would refuse them without it.
    ASSERT_TRUE(mod::Struct<game::Physics>(reg));
    mod::ProjectSection<game::Physics>(reg, PhysicsDesc{
                                                .ID = "physics",
                                                .Former = {"phys"},
                                                .Order = 2,
                                                .Version = 0,
                                                .Default =
                                                    [] {
                                                      return game::Physics{-9.8, 4};
                                                    },
                                            });
    // The same value type may serve a second section, as nothing ties a type to one id.
    mod::ProjectSection<game::Physics>(reg, PhysicsDesc{
                                                .ID = "physics.extra",
                                                .Title = "Extra",
                                                .Version = 3,
                                                // Only Decode: writing goes through the schema codec.
                                                .Decode =
                                                    [](const vntext::Node&, game::Physics* p) {
                                                      // Sets steps alone, so that gravity later shows what
                                                      // the value held before Decode ran.
                                                      p->steps = 99;
                                                      return errs::Status{};
                                                    },
                                            });
  });
  ASSERT_TRUE(built) << built.error().Text();
  const auto& list = r->declared()->sections;
  ASSERT_EQ(list.size(), 2u);
  const mod::Section& s = *list[0];
  EXPECT_EQ(s.ID, "physics");
  EXPECT_EQ(s.Former, (std::vector<std::string>{"phys"}));
  // No Title was given, so the id stands in.
  EXPECT_EQ(s.Title, "physics");
  EXPECT_EQ(s.Order, 2);
  // Declared as 0 and raised to 1, the lowest version a section can have.
  EXPECT_EQ(s.Version, 1);
  EXPECT_EQ(s.Owner, "physics");
  EXPECT_EQ(s.Type, r->Schema().ByNativeType<game::Physics>());
  // Optional callables that were not given stay empty instead of getting a default, so a caller
  // must test them before use.
  EXPECT_EQ(s.migrate, nullptr);
  EXPECT_EQ(s.names, nullptr);
  // Version 1 writes no version attribute, hence no line with an @ here.
  EXPECT_EQ(fieldsOf(s.DefaultBlock()), (std::vector<std::string>{"gravity -9.8", "steps 4"}));
  EXPECT_EQ(s.DefaultBlock().Head, "physics");

  // Names steps only. Decoding starts from the Default value of -9.8 and 4, so steps becomes 8 and
  // gravity keeps -9.8.
  auto block = vntext::Parse("physics {\n  steps = 8\n}\n", "project.vorn");
  ASSERT_TRUE(block) << block.error().Text();
  auto v = s.decode(*block);
  ASSERT_TRUE(v) << v.error().Text();
  auto p = mod::SectionAs<game::Physics>(*v);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->gravity, -9.8);  // from the default
  EXPECT_EQ(p->steps, 8);

  const mod::Section& extra = *list[1];
  EXPECT_EQ(extra.Title, "Extra");
  EXPECT_EQ(extra.Version, 3);
  // Encode was not given, so the schema codec writes the fields; version 3 is above 1 and adds the
  // attribute.
  EXPECT_EQ(fieldsOf(extra.encode(physicsValue(1, 2))),
            (std::vector<std::string>{"@version 3", "gravity 1", "steps 2"}));
  // An empty block is enough because this section's Decode does not look at it.
  auto zero = extra.decode(vntext::Node{});
  ASSERT_TRUE(zero);
  EXPECT_EQ(mod::SectionAs<game::Physics>(*zero)->gravity, 0);  // no Default: the zero value
  EXPECT_EQ(mod::SectionAs<game::Physics>(*zero)->steps, 99);
}

// Covers a section whose callables are all supplied except Default, and what each does when handed
// a value that is not a Physics.
TEST(ProjectSection, CallablesTakeOnlyValuesOfTheirType) {
  auto r = mod::testing::newRegistry();
  errs::Error refused = errs::New("physics.bad_block", "no");
  int migrated = 0;
  auto built = buildWith(*r, "physics", [&](mod::Registry& reg) {
    mod::ProjectSection<game::Physics>(
        reg, PhysicsDesc{
                 .ID = "physics",
                 .Decode = [&](const vntext::Node& n, game::Physics*) -> errs::Status {
                   // The head of the block selects the failure, so one Decode serves both
                   // outcomes.
                   if (n.Head == "bad") return std::unexpected(refused);
                   return {};
                 },
                 .Encode =
                     [](game::Physics* p, vntext::Node& n) {
                       n.Fields.push_back(vntext::Field{"steps", vntext::Int(p->steps), {}});
                     },
                 .Validate = [](game::Physics* p) -> errs::Status {
                   if (p->steps <= 0) return std::unexpected(errs::New("physics.bad_steps", "steps must be positive"));
                   return {};
                 },
                 .Migrate =
                     [&](vntext::Node&, int64_t, int64_t) {
                       ++migrated;
                       return errs::Status{};
                     },
                 .Names =
                     [](game::Physics* p, std::string_view list) {
                       // Joins the list key and the value's steps, so the result shows that both
                       // arguments arrived.
                       return std::vector<std::string>{std::string(list) + std::to_string(p->steps)};
                     },
             });
  });
  ASSERT_TRUE(built) << built.error().Text();
  const mod::Section& s = *r->declared()->sections[0];
  EXPECT_EQ(s.Type, nullptr);  // both codecs given: no registered type needed

  vntext::Node bad;
  bad.Head = "bad";
  auto failed = s.decode(bad);
  ASSERT_FALSE(failed);
  // The error comes back as Decode returned it, with no wrapping by the section.
  EXPECT_EQ(failed.error(), refused);

  // The first three values give no Physics pointer, so they are refused before Validate runs. The
  // last two reach it: steps 0 fails its test and steps 3 passes, which is written as an empty
  // text.
  const struct {
    const char* what;
    mod::SectionValue v;
    std::string err;
  } cases[] = {
      {"another type", mod::SectionValue(std::make_shared<int>(1)),
       "project.bad_file: physics: value has the wrong type section=physics"},
      {"a null pointer", mod::SectionValue(std::shared_ptr<game::Physics>()),
       "project.bad_file: physics: value has the wrong type section=physics"},
      {"no value", mod::SectionValue(), "project.bad_file: physics: value has the wrong type section=physics"},
      {"a failing value", physicsValue(0, 0), "physics.bad_steps: steps must be positive"},
      {"a good value", physicsValue(0, 3), ""},
  };
  for (const auto& c : cases) {
    auto ok = s.validate(c.v);
    EXPECT_EQ(ok ? "" : ok.error().Text(), c.err) << c.what;
  }
  EXPECT_EQ(s.names(physicsValue(0, 3), "layers"), (std::vector<std::string>{"layers3"}));
  // For a foreign value the wrapper returns an empty list without calling Names, which would
  // otherwise be handed a null pointer.
  EXPECT_TRUE(s.names(mod::SectionValue(std::make_shared<int>(1)), "layers").empty());
  // A value of another type writes the head alone rather than reach Encode.
  EXPECT_TRUE(fieldsOf(s.encode(mod::SectionValue(std::make_shared<int>(1)))).empty());
  EXPECT_EQ(fieldsOf(s.encode(physicsValue(0, 3))), (std::vector<std::string>{"steps 3"}));
  vntext::Node n;
  // Migrate is stored as given, with no wrapper and no check of the versions, so calling it runs
  // the callback directly.
  ASSERT_TRUE(s.migrate(n, 1, 2));
  EXPECT_EQ(migrated, 1);
}

// Each refused declaration records one error and books nothing, and the declarations after it
// still run.
TEST(ProjectSection, RefusalsLeaveNoSection) {
  auto r = mod::testing::newRegistry();
  auto built = buildWith(*r, "game", [](mod::Registry& reg) {
    // Registered on purpose: the lookup then succeeds and game.space fails later, at the check of
    // its field kinds.
    ASSERT_TRUE(mod::Struct<game::Space3>(reg));
    // Physics is not registered in this test either, but the missing id is found first and is the
    // only error.
    mod::ProjectSection<game::Physics>(reg, {.ID = ""});
    mod::ProjectSection<game::Unregistered>(reg, {.ID = "game.plain"});
    // One codec of two is not enough, since the missing Encode would need the registered type.
    mod::ProjectSection<game::Unregistered>(
        reg, {.ID = "game.half", .Decode = [](const vntext::Node&, game::Unregistered*) { return errs::Status{}; }});
    mod::ProjectSection<game::Space3>(reg, {.ID = "game.space"});
    // With both callables an unregistered type is fine.
    mod::ProjectSection<game::Unregistered>(
        reg, {.ID = "game.own",
              .Decode = [](const vntext::Node&, game::Unregistered*) { return errs::Status{}; },
              .Encode = [](game::Unregistered*, vntext::Node&) {}});
    // No module is current while a finaliser runs, so this is refused as outside a module before
    // its empty id is looked at. The recorded error has an empty module field for the same reason.
    reg.Finalize([](mod::Registry& late) {
      mod::ProjectSection<game::Physics>(late, {.ID = ""});
      return errs::Status{};
    });
  });
  ASSERT_FALSE(built);
  EXPECT_EQ(recorded(*r),
            (std::vector<std::string>{
                "engine.module: project section needs an id module=game",
                "engine.module: project section game.plain needs Decode and Encode or a type registered with "
                "module.Struct module=game",
                "engine.module: project section game.half needs Decode and Encode or a type registered with "
                "module.Struct module=game",
                "engine.module: project section game.space cannot use the schema codec module=game: "
                "engine.module: field game.Space3.up of kind vec3 needs a custom section codec",
                "engine.module: project section  is registered outside a module module=",
            }));
  // Only the section with both codecs was booked out of the six declared.
  ASSERT_EQ(r->declared()->sections.size(), 1u);
  EXPECT_EQ(r->declared()->sections[0]->ID, "game.own");
}

// Checks that a failure reaches the module's code as a return value and the registry's error list
// as the same error.
TEST(Declare, StructAndEnumRecordAndReturnTheirFailure) {
  auto r = mod::testing::newRegistry();
  auto built = buildWith(*r, "game", [](mod::Registry& reg) {
    ASSERT_TRUE(mod::Struct<game::Physics>(reg, schema::Doc("physics settings")));
    ASSERT_TRUE((mod::Enum<game::Mode>(reg, "game.Mode", {{"Off", 0}, {"On", 1}})));
    // The repeated registration is refused by the schema; the first one stays in force, as the
    // lookups further down show.
    auto twice = mod::Struct<game::Physics>(reg);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), reg.errors().back());
    // The name is new but the enumeration type is not, so it is the type that counts as the
    // duplicate.
    auto again = mod::Enum<game::Mode>(reg, "game.Mode2", {{"Off", 0}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), reg.errors().back());
    EXPECT_FALSE(mod::Enum<game::Empty>(reg, "game.Empty", {}));
  });
  ASSERT_FALSE(built);
  EXPECT_EQ(recorded(*r),
            (std::vector<std::string>{
                "engine.module: struct game.Physics registration failed module=game: schema.duplicate: type name is "
                "already registered name=game.Physics existing=game.Physics",
                "engine.module: enum game.Mode2 registration failed module=game: schema.duplicate: enum type is "
                "already registered enum=game.Mode2",
                "engine.module: enum game.Empty registration failed module=game: schema.bad_value: enum needs at "
                "least one value enum=game.Empty",
            }));
  // A structure is not booked to the module.
  EXPECT_TRUE(r->Components().empty());
  EXPECT_TRUE(r->DataTypes().empty());
  EXPECT_EQ(r->Schema().ByNativeType<game::Physics>()->Owner, "");
  // The refused second name has not replaced the first.
  EXPECT_EQ(r->Schema().EnumOf(schema::NativeOf<game::Mode>())->name, "game.Mode");

  // Freezing comes last because the schema takes no registration afterwards.
  ASSERT_TRUE(r->Schema().Freeze());
  auto frozen = mod::Enum<game::Late>(*r, "game.Late", {{"A", 0}});
  ASSERT_FALSE(frozen);
  // The recorded error only says that the registration of the enumeration failed; Unwrap reaches
  // the schema's reason beneath it.
  EXPECT_EQ(frozen.error().Unwrap().Text(), "schema.frozen: registry is frozen enum=game.Late");
}

// Follows one accepted data type through the whole builder chain and then reads the results from
// the descriptor and the hook table.
TEST(DataType, DescribesTheTypeAndBooksIt) {
  auto r = mod::testing::newRegistry();
  schema::TypeDescriptor* d = nullptr;
  auto built = buildWith(*r, "shop", [&](mod::Registry& reg) {
    auto b = mod::DataType<game::Item>(reg, schema::Doc("A thing to buy"));
    // The empty checks around the two real ones must neither count as a check nor clear one
    // already set.
    b.Validate(nullptr)
        .Validate([](game::Item*) { return std::vector<problems::Diagnostic>{{.Code = "FIRST"}}; })
        .Validate([](game::Item* it) {
          problems::Diagnostic dg;
          dg.Code = it->price < 0 ? "NEGATIVE" : "OK";
          return std::vector<problems::Diagnostic>{dg};
        })
        .Validate(nullptr)
        .Default([] {
          return game::Item{5, "apple"};
        })
        .Category("Shop")
        .Display("Item");
    EXPECT_FALSE(b.Err());
    d = b.Descriptor();
  });
  ASSERT_TRUE(built) << built.error().Text();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Owner, "shop");
  EXPECT_FALSE(d->Builtin);
  EXPECT_EQ(d->Kind, schema::TypeKind::Data);
  EXPECT_EQ(r->DataTypes(), (std::vector<schema::TypeDescriptor*>{d}));
  EXPECT_EQ(d->Category, "Shop");
  EXPECT_EQ(d->DisplayName, "Item");
  // def keeps the default value alive while its name is read through the untyped pointer.
  auto def = d->Default();
  EXPECT_EQ(static_cast<game::Item*>(def.get())->name, "apple");
  const mod::dataValidate* check = r->Hooks().DataCheck(d->ID);
  ASSERT_NE(check, nullptr);
  // A price of -1 makes the second check answer NEGATIVE. FIRST here would mean that the later
  // check had not replaced the earlier one.
  game::Item neg{-1, "debt"};
  EXPECT_EQ(check->fn(&neg).at(0).Code, "NEGATIVE");
}

// Runs each refused declaration in a fresh registry, so that a type left registered by one case
// cannot disturb the next.
TEST(DataType, Refusals) {
  struct Case {
    const char* what;
    // Returns the builder's descriptor and hands its error out through the second parameter, as
    // the builder itself does not outlive the call.
    std::function<schema::TypeDescriptor*(mod::Registry&, errs::Error&)> declare;
    std::string msg;
  };
  // Hides the differing builder types behind one signature. The Category call after the failure
  // must change nothing and add no second error.
  auto refused = [](auto declare) {
    return [declare](mod::Registry& reg, errs::Error& err) -> schema::TypeDescriptor* {
      auto b = declare(reg);
      b.Category("changed");
      err = b.Err();
      return b.Descriptor();
    };
  };
  const Case cases[] = {
      {"a list of node references", refused([](mod::Registry& reg) { return mod::DataType<game::Spawner>(reg); }),
       "data type game.Spawner field targets is a node reference; data assets live outside scenes"},
      {"a node reference", refused([](mod::Registry& reg) { return mod::DataType<game::Follower>(reg); }),
       "data type game.Follower field leader is a node reference; data assets live outside scenes"},
      {"a refused registration", refused([](mod::Registry& reg) { return mod::DataType<game::Twice>(reg); }),
       "data type game.Twice registration failed"},
  };
  for (const auto& c : cases) {
    auto r = mod::testing::newRegistry();
    errs::Error err;
    // Starts as a non-null marker that is never dereferenced, so a null afterwards proves that the
    // declaration ran and gave back null.
    schema::TypeDescriptor* d = reinterpret_cast<schema::TypeDescriptor*>(1);
    (void)buildWith(*r, "game", [&](mod::Registry& reg) { d = c.declare(reg, err); });
    EXPECT_EQ(d, nullptr) << c.what;
    // Exactly one error, although Category was called on the failed builder as well.
    ASSERT_EQ(r->errors().size(), 1u) << c.what;
    EXPECT_EQ(r->errors()[0].Msg(), c.msg) << c.what;
    EXPECT_EQ(field(r->errors()[0], "module"), "game") << c.what;
    // The builder keeps the same error that the registry recorded.
    EXPECT_EQ(err, r->errors()[0]) << c.what;
    EXPECT_TRUE(r->DataTypes().empty()) << c.what;
  }
  // The refused type stays registered, unchanged.
  auto r = mod::testing::newRegistry();
  (void)buildWith(*r, "game", [](mod::Registry& reg) { (void)mod::DataType<game::Spawner>(reg).Category("x"); });
  // The schema registration precedes the search for node references, and the refusal does not take
  // it back.
  ASSERT_NE(r->Schema().ByNativeType<game::Spawner>(), nullptr);
  // The builder never took over the descriptor, so its Category call did not reach the type.
  EXPECT_EQ(r->Schema().ByNativeType<game::Spawner>()->Category, "");
}

// Contrasts two late failures: one while the module registers, which the registry records, and one
// after the freeze, which only the builder keeps.
TEST(DataType, NilDefaultAndTheFrozenGate) {
  auto r = mod::testing::newRegistry();
  // Optional because the builder can only be made inside the callback but is examined after
  // buildWith has returned.
  std::optional<mod::DataBuilder<game::Item>> b;
  auto built = buildWith(*r, "shop", [&](mod::Registry& reg) {
    b.emplace(mod::DataType<game::Item>(reg));
    // An empty Default is an error, unlike an empty Validate, which is passed over.
    b->Default(nullptr);
  });
  ASSERT_FALSE(built);
  EXPECT_EQ(recorded(*r),
            (std::vector<std::string>{"engine.module: data type game.Item has a nil default module=shop"}));
  EXPECT_EQ(b->Err(), r->errors()[0]);

  // A second registry is needed: the first already holds an error, and the frozen case must show
  // that none is added.
  auto fresh = mod::testing::newRegistry();
  std::optional<mod::DataBuilder<game::Item>> late;
  ASSERT_TRUE(buildWith(*fresh, "shop", [&](mod::Registry& reg) { late.emplace(mod::DataType<game::Item>(reg)); }));
  ASSERT_TRUE(fresh->Schema().Freeze());
  late->Display("late").Category("late");
  // The module field is empty because no module is registering any more when the builder is used.
  EXPECT_EQ(late->Err().Text(),
            "engine.registry.frozen: data type game.Item is changed after the schema was frozen module=");
  // The descriptor can still be read after the refused change and holds its old value.
  EXPECT_EQ(late->Descriptor()->DisplayName, "");
  EXPECT_TRUE(fresh->errors().empty());
}

}  // namespace
