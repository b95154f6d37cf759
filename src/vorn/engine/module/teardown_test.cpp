// The order in which an engine's modules and the services they declared are released:
// the reverse of initialisation, each module's services just before the module, so that
// nothing is released while something that may lean on it still lives.
#include <gtest/gtest.h>

#include <algorithm>

#include "vorn/core/log/log.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/engine/world.hpp"

namespace engine = vorn::engine;
namespace mod = vorn::engine::module;
namespace errs = vorn::core::errs;

namespace {

using Log = std::vector<std::string>;

struct loudService {
  Log* log;
  std::string name;
  ~loudService() { log->push_back("service " + name); }
};

// A module that declares one service (unless told not to), checks at Init that the
// services of the modules it requires are there, and logs its own end.
class loudModule final : public mod::Module {
 public:
  loudModule(std::string id, std::vector<std::string> reqs, bool service, Log* log)
      : id_(std::move(id)), reqs_(std::move(reqs)), service_(service), log_(log) {}
  ~loudModule() override { log_->push_back("module " + id_); }

  mod::Info Info() const override { return {.ID = id_, .Version = "1.0.0", .Requires = reqs_}; }
  errs::Status Register(mod::Registry& r) override {
    if (service_) r.Service(id_ + ".svc", std::shared_ptr<loudService>(new loudService{log_, id_}));
    return {};
  }
  errs::Status Init(mod::InitContext& ctx) override {
    for (const auto& q : reqs_)
      if (!ctx.Engine->MainWorld()->ServiceAny(q + ".svc"))
        return std::unexpected(errs::New("test.missing", "required service not published", errs::F("module", q)));
    log_->push_back("init " + id_);
    return {};
  }

 private:
  std::string id_;
  std::vector<std::string> reqs_;
  bool service_;
  Log* log_;
};

struct graphNode {
  std::string id;
  std::vector<std::string> requires_;
  bool service = true;
};

TEST(Teardown, ReverseOfInitialisationPerModule) {
  struct Case {
    std::string name;
    std::vector<graphNode> graph;  // in the order the modules are added
  } cases[] = {
      {"render requires gpu", {{"render", {"gpu"}}, {"gpu", {}}}},
      {"chain added in order", {{"gpu", {}}, {"render", {"gpu"}}, {"ui", {"render"}}}},
      {"diamond", {{"app", {"left", "right"}}, {"left", {"base"}}, {"right", {"base"}}, {"base", {}}}},
      {"a module without a service", {{"audio", {"mixer"}, false}, {"mixer", {}}}},
  };
  for (const auto& c : cases) {
    Log log;
    std::vector<std::shared_ptr<mod::Module>> mods;
    for (const auto& n : c.graph) mods.push_back(std::make_shared<loudModule>(n.id, n.requires_, n.service, &log));
    auto manifest = mod::Load(mod::testing::newTypes(), nullptr, std::move(mods));
    ASSERT_TRUE(manifest) << c.name << ": " << manifest.error().Text();
    auto b = engine::NewBuilder({.Headless = true, .Workers = 1});
    b->WithLogger(vorn::core::log::Nop()).Use((*manifest)->Engine());
    auto e = b->Build();
    ASSERT_TRUE(e) << c.name;
    mod::InitContext ctx{.Engine = e->get()};
    ASSERT_TRUE((*manifest)->Init(ctx)) << c.name;
    ASSERT_TRUE((*e)->Step(nullptr));
    (*manifest)->Shutdown();

    Log inits = log;
    log.clear();
    manifest->reset();
    b.reset();
    e->reset();

    Log want;
    for (auto it = inits.rbegin(); it != inits.rend(); ++it) {
      std::string id = it->substr(5);  // "init <id>"
      auto n = std::find_if(c.graph.begin(), c.graph.end(), [&](const graphNode& x) { return x.id == id; });
      if (n->service) want.push_back("service " + id);
      want.push_back("module " + id);
    }
    EXPECT_EQ(log, want) << c.name;
    // Whatever the order of adding, a required module outlives every module requiring it.
    auto at = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) - log.begin(); };
    for (const auto& n : c.graph)
      for (const auto& q : n.requires_) EXPECT_GT(at("module " + q), at("module " + n.id)) << c.name;
  }
}

}  // namespace
