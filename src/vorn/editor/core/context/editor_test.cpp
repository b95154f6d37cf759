/*
 * Exercises the editor hub, Editor, as the point where notices, render hooks, asset reloads,
 * navigation, script problems, selection and component add hooks meet. Fakes for the loader,
 * pipeline, script editor and script host are plugged into the hub's pointer fields, and they log
 * their calls or count how often a list is handed out, so a test can check order and caching as
 * well as results. The Nav fixture sends document opens, panel links and code jumps into one
 * shared log, which shows which route a location took. Tests that need scene content open a
 * temporary project or a prepared scene document instead.
 */
#include "vorn/editor/core/context/editor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/editor/core/document/handlers.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/editor/core/history/commands/fixture_test.hpp"

namespace vorn::editor::core::context {
namespace {

namespace problems = vorn::engine::problems;

ids::NodeID nid(uint64_t lo) { return ids::NodeID{0, lo}; }
// The ids differ only in the low half, while Short() shows leading digits, so aid(1), aid(2) and
// aid(3) print alike as 00000000. Logs built from Short() therefore prove which call was made, not
// which asset it was for.
ids::AssetID aid(uint64_t lo) { return ids::AssetID{0x11, lo}; }

TEST(EditorHub, NoticesKeepTheNewest32) {
  Editor e;
  EXPECT_FALSE(e.LastNotice().second);
  // One notice more than the limit: n1 falls out, which leaves n2 at the front and n33 as the
  // newest. Odd numbers are sent as information and even ones as errors.
  for (int i = 1; i <= 33; ++i) e.Notify(i % 2 ? LevelInfo : LevelError, "n" + std::to_string(i));
  ASSERT_EQ(e.Notices().size(), 32u);
  EXPECT_EQ(e.Notices().front().Text, "n2");
  EXPECT_EQ(e.LastNotice().first.Text, "n33");
  e.Ask({.Title = "a"});
  e.Ask({.Title = "b"});
  // Taking the questions hands them over in the order asked and empties the queue, so a second
  // take finds nothing.
  auto q = e.TakeQuestions();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[1].Title, "b");
  EXPECT_TRUE(e.TakeQuestions().empty());
}

TEST(EditorHub, RenderHooksRunOnceAndSurviveFaults) {
  Editor e;
  std::vector<std::string> ran;
  e.OnRender([&] {
    ran.push_back("a");
    // Registering from inside a running hook must not extend the current pass. The new hook waits
    // for the next one, which is why "late" is absent from the first result and stands alone in
    // the second.
    e.OnRender([&] { ran.push_back("late"); });
  });
  // The throwing hook sits between two good ones to show that a fault ends that hook only: "c" and
  // the after-views hook still run, and the exception text ends up in an error notice.
  e.OnRender([&] { throw std::runtime_error("boom"); });
  e.OnRender([&] { ran.push_back("c"); });
  e.OnRenderAfterViews([&] { ran.push_back("after"); });
  e.RunRenderHooks();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "c", "after"}));
  EXPECT_EQ(e.LastNotice().first.Text, "render hook crashed: boom");
  EXPECT_EQ(e.LastNotice().first.Level, LevelError);
  ran.clear();
  e.RunRenderHooks();
  EXPECT_EQ(ran, (std::vector<std::string>{"late"}));
  ran.clear();
  e.RunRenderHooks();
  EXPECT_TRUE(ran.empty());
}

// A probe runs the queued hooks and keeps them for the frame's drawing, reporting no
// fault; a frame that is not drawn drops them.
TEST(EditorHub, ProbedRenderHooksStayQueued) {
  Editor e;
  std::vector<std::string> ran;
  e.OnRender([&] {
    ran.push_back("a");
    e.OnRender([&] { ran.push_back("late"); });
  });
  e.OnRender([&] { throw std::runtime_error("boom"); });
  e.OnRenderAfterViews([&] { ran.push_back("after"); });
  // The result is false because one hook threw, yet no notice is left. The fault is reported when
  // the kept hooks run for real, so a probed frame does not report it twice.
  EXPECT_FALSE(e.ProbeRenderHooks());
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "after"}));
  EXPECT_TRUE(e.Notices().empty());
  ran.clear();
  e.RunRenderHooks();
  // The probe already ran "a" once, and that queued a "late" behind it. The real pass runs "a"
  // again, then this "late", and the after-views hook last even though it was registered before
  // "late" was. The second run of "a" queues one more "late" for the following frame.
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "late", "after"}));
  EXPECT_EQ(e.LastNotice().first.Text, "render hook crashed: boom");
  ran.clear();
  e.OnRender([&] { ran.push_back("b"); });
  EXPECT_TRUE(e.ProbeRenderHooks());
  EXPECT_EQ(ran, (std::vector<std::string>{"late", "b"}));  // a's second "late", then b
  ran.clear();
  // The successful probe kept both of its hooks queued, so without this drop the run below would
  // log "late" and "b" again.
  e.DropRenderHooks();
  e.RunRenderHooks();
  EXPECT_TRUE(ran.empty());
}

// Logs each call in order and fails Swap on demand, so a test can see which steps ApplyBatch still
// takes after a failed swap.
struct FakeLoader : Loader {
  std::vector<std::string> calls;
  bool fail = false;
  void RejectSource(ids::AssetID id) override { calls.push_back("reject " + id.Short()); }
  errs::Status Swap(const std::vector<ids::AssetID>& in) override {
    calls.push_back("swap " + std::to_string(in.size()));
    if (fail) return std::unexpected(errs::Plain("gpu gone"));
    return {};
  }
  void Drop(ids::AssetID id) override { calls.push_back("drop " + id.Short()); }
};

// Answers from plain maps that the test fills. Path lookup and id lookup are separate maps, so an
// asset can be known by id without being found by path, as Nav does for a sprite region.
struct FakePipeline : Pipeline {
  std::map<std::string, ids::AssetID> byPath;
  std::map<ids::AssetID, std::pair<std::string, std::string>> entries;  // id -> (path, kind)
  std::pair<ids::AssetID, bool> Lookup(std::string_view p) override {
    auto it = byPath.find(std::string(p));
    return it == byPath.end() ? std::pair{ids::AssetID{}, false} : std::pair{it->second, true};
  }
  std::pair<std::string, bool> PathOf(ids::AssetID id) override {
    auto it = entries.find(id);
    return it == entries.end() ? std::pair{std::string(), false} : std::pair{it->second.first, true};
  }
  std::pair<EntryInfo, bool> Entry(ids::AssetID id) override {
    auto it = entries.find(id);
    if (it == entries.end()) return {{}, false};
    return {{it->second.second, "name"}, true};
  }
  uint64_t Revision() override { return 1; }
  std::map<ids::AssetID, asset::SourceMeta> metas;
  std::pair<asset::SourceMeta, bool> MetaOf(ids::AssetID id) override {
    auto it = metas.find(id);
    return it == metas.end() ? std::pair{asset::SourceMeta{}, false} : std::pair{it->second, true};
  }
};

TEST(EditorHub, ApplyBatch) {
  Editor e;
  FakeLoader l;
  FakePipeline p;
  e.Loader = &l;
  e.Pipeline = &p;
  std::vector<std::string> order;
  struct orderWatcher final : services::SwapWatcher {
    explicit orderWatcher(std::vector<std::string>& order) : order(order) {}
    std::function<void()> BeforeSwap(const Batch&) override {
      order.push_back("before");
      // The returned callback is expected to run once the swap is over. It writes to the same log
      // as the first half, so the log shows that the two come as a pair and in that order.
      return [this] { order.push_back("after"); };
    }
    std::vector<std::string>& order;
  } watcher{order};
  e.Swaps = &watcher;
  Batch empty;
  e.ApplyBatch(&empty);
  EXPECT_EQ(order, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(e.AssetRev, 1u);
  // A null batch is ignored entirely: the revision stays at 1, whereas the empty batch above did
  // raise it and did call the watcher.
  e.ApplyBatch(nullptr);
  EXPECT_EQ(e.AssetRev, 1u);
  Batch b;
  b.Imported = {aid(1)};
  b.Removed = {aid(2)};
  b.Failed = {{aid(3), errs::Plain("bad png")}};
  l.fail = true;
  e.ApplyBatch(&b);
  // The exact list also shows that the empty batch never reached the loader. The failed import is
  // rejected first, then the one imported asset is swapped, and no drop follows because the swap
  // failed.
  EXPECT_EQ(l.calls, (std::vector<std::string>{"reject 00000000", "swap 1"})) << "removed assets stay after a failed swap";
  ASSERT_GE(e.Notices().size(), 2u);
  // The swap failure is reported before the failed imports, so it is the second newest notice and
  // the import warning is the newest.
  EXPECT_EQ(e.Notices()[e.Notices().size() - 2].Text, "hot reload failed, keeping the previous assets: gpu gone");
  EXPECT_EQ(e.LastNotice().first.Text, "import failed for 00000000: bad png");
  EXPECT_EQ(e.LastNotice().first.Level, LevelWarning);
  l.fail = false;
  l.calls.clear();
  e.ApplyBatch(&b);
  EXPECT_EQ(l.calls.back(), "drop 00000000");
  // Three batches that were not null give revision 3, so the one whose swap failed counted too.
  EXPECT_EQ(e.AssetRev, 3u);
}

TEST(EditorHub, AssetFiltersOverlaysAndVectors) {
  // A filter such as "weird" or "Scene" that names no known kind answers like the empty one: other
  // kinds pass, but scenes are refused. Scenes need the exact lower-case filter "scene". For
  // filters like "table:items" the part before the colon is compared with the kind.
  struct Case {
    std::string_view filter, kind;
    bool want;
  } cases[] = {
      {"", "texture", true},         {"weird", "spriteregion", true}, {"table:items", "table", true},
      {"Scene", "scene", false},     {"scene", "scene", true},        {"data:x", "data", true},
      {"mesh", "texture", false},    {"", "scene", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AssetMatches(c.filter, c.kind), c.want) << c.filter << "/" << c.kind;

  Overlays o;
  EXPECT_FALSE(o.On("view.vectors"));
  o.Toggle("view.vectors");
  EXPECT_TRUE(o.On("view.vectors"));
  // A scale of zero or below would collapse or flip the vectors, so the default of 0.1 is used
  // instead.
  for (float s : {0.0f, -1.0f}) {
    o.Scale = s;
    EXPECT_FLOAT_EQ(o.VectorScale(), 0.1f);
  }

  std::vector<std::pair<VectorSink::Vec2, VectorSink::Vec2>> lines;
  VectorSink v;
  v.Line = [&](VectorSink::Vec2 a, VectorSink::Vec2 b, VectorSink::Colour) { lines.push_back({a, b}); };
  v.Px = 1;
  v.Scale = 0.1f;
  v.Arrow({0, 0}, {5, 0}, {});  // 0.5 px long: not drawn
  v.Arc({0, 0}, 0, {});
  EXPECT_TRUE(lines.empty());
  // With a scale of 0.1 the length of 100 becomes 10, which is where the shaft, the first line
  // sent, has to end.
  v.Arrow({0, 0}, {100, 0}, {});
  ASSERT_EQ(lines.size(), 3u) << "shaft and two head strokes";
  EXPECT_FLOAT_EQ(lines[0].second.X, 10);
  lines.clear();
  v.Arc({0, 0}, 1000, {});
  // The arc is drawn as 24 segments followed by two head strokes, so index 23 is the last segment
  // and its end point gives the angle reached.
  ASSERT_EQ(lines.size(), 26u);
  const auto end = lines[23].second;
  const float turn = std::atan2(end.Y, end.X);
  // The limit is 0.9 of a full turn, about 5.655 radians. atan2 answers between minus pi and pi,
  // so the same direction comes back one turn lower, at about -0.628.
  EXPECT_NEAR(turn, 5.6548667f - 6.2831855f, 1e-4) << "at most 0.9 of a turn";
}

// A hub over a temporary project with a document manager whose handlers record opens.
class Nav : public docs_fixture::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    put("assets/a.png", "PNG");
    put("assets/sheet.png", "PNG");
    put("scripts/m.vns", "package m\n");
    docs = make();
    // One handler per asset kind, each with only the view capability. Opening through a handler
    // leaves an "open" entry in the shared log.
    for (std::string kind : {"texture", "script"}) {
      document::Handler h;
      h.ID = "h." + kind;
      h.Kinds = {kind};
      h.Caps = document::Capabilities{document::CapView.Bits};
      h.Open = [this](document::AssetDocument& d) { return calls.push_back("open " + d.Path), errs::Status{}; };
      auto reg = docs->Handlers().Register(h);
      ASSERT_TRUE(reg) << reg.error().Text();
    }
    code.calls = &calls;
    e.Pipeline = &p;
    e.Docs = docs.get();
    e.Links = links;
    p.byPath["assets/a.png"] = aid(1);
    p.entries[aid(1)] = {"assets/a.png", "texture"};
    p.byPath["assets/sheet.png"] = aid(2);
    p.entries[aid(2)] = {"assets/sheet.png", "texture"};
    // The region gets an entry by id but none in byPath, so a request for it has to find its sheet
    // through the part of the path before the "#".
    p.entries[aid(3)] = {"assets/sheet.png#frame_1", "spriteregion"};
    p.byPath["scripts/m.vns"] = aid(4);
    p.entries[aid(4)] = {"scripts/m.vns", "script"};
  }
  // Declared before the hub, so it is destroyed after it; the hub is given only the plain pointer.
  std::unique_ptr<document::Manager> docs;
  Editor e;
  FakePipeline p;
  // Shared log of the document handlers, the panel links and the script editor fake. It is
  // declared before the links because their initialiser binds a reference to it.
  std::vector<std::string> calls;
  // Records the documentation, problems and reveal links navigation takes.
  struct recordingLinks final : services::PanelLinks {
    explicit recordingLinks(std::vector<std::string>& calls) : calls(calls) {}
    void ShowDocs(std::string_view r, std::string_view q) override {
      calls.push_back("docs " + std::string(r) + "?" + std::string(q));
    }
    void ShowProblems(std::string_view f) override { calls.push_back("problems " + std::string(f)); }
    void RevealPath(std::string_view p) override { calls.push_back("reveal " + std::string(p)); }
    std::vector<std::string>& calls;
  };
  std::shared_ptr<recordingLinks> links = std::make_shared<recordingLinks>(calls);
  struct Code : services::ScriptNav {
    std::vector<std::string>* calls;
    // Empty means that there is no live list at all, which differs from a list without rows: only
    // in the first case do the host's own rows stand.
    std::optional<std::vector<ScriptProblem>> live;
    uint64_t rev = 7;
    int copies = 0;  // how often the live list was handed out
    std::pair<Location, bool> Declaration(std::string_view, std::string_view) override { return {{}, false}; }
    void FindUsages(std::string_view, std::string_view) override {}
    void Goto(const Location& l) override { calls->push_back("goto " + l.Path + ":" + std::to_string(l.Line)); }
    std::pair<std::optional<std::vector<ScriptProblem>>, uint64_t> LiveProblems() override {
      ++copies;
      return {live, rev};
    }
    // Reads the revision without touching the copy count, so a caller can check for changes
    // without asking for the list.
    uint64_t LiveProblemRevision() override { return rev; }
    void Renamed(std::string_view, std::string_view) override {}
    std::vector<services::SearchItem> Symbols() override { return {}; }
  } code;
};

TEST_F(Nav, LocationsGoWhereTheyBelong) {
  // Paths are cleaned before use, so "assets//./a.png" opens assets/a.png. With a line number, a
  // script or shader goes to the code editor, and anything else, or a script while no code editor
  // is attached, is revealed. The shader extension matches in any case, the script extension only
  // in lower case. An unknown target does nothing.
  struct Case {
    Location loc;
    bool withCode;
    std::vector<std::string> want;
    ids::AssetID documented{};  // an asset whose document must exist afterwards
  } cases[] = {
      {{.Target = TargetDocs, .Ref = "guide", .Query = "q"}, true, {"docs guide?q"}},
      {{.Target = TargetProblems, .Ref = "scene"}, true, {"problems scene"}},
      {{.Target = TargetSettings, .Ref = "x"}, true, {}},  // no hook: nothing
      {{.Path = "assets//./a.png"}, true, {"open assets/a.png"}},
      {{.Path = "assets/a.png", .Line = 3}, true, {"reveal assets/a.png"}, aid(1)},
      {{.Path = "scripts/m.vns", .Line = 4}, true, {"goto scripts/m.vns:4"}, aid(4)},
      {{.Path = "scripts/other.vns", .Line = 2}, false, {"reveal scripts/other.vns"}},
      {{.Path = "shaders/X.GLSL", .Line = 2}, true, {"goto shaders/X.GLSL:2"}},
      {{.Path = "scripts/M.VNS", .Line = 2}, true, {"reveal scripts/M.VNS"}},
      {{.Path = "", .Target = Target(9)}, true, {}},
  };
  for (const auto& c : cases) {
    calls.clear();
    e.Code = c.withCode ? &code : nullptr;
    e.Open(c.loc);
    EXPECT_EQ(calls, c.want) << c.loc.Path << " target " << int(c.loc.Target);
    // The document must exist although no "open" entry is expected: scripts/m.vns gets its
    // document and the jump without its handler's Open being logged.
    if (c.documented != ids::AssetID{}) {
      EXPECT_NE(docs->AssetDoc(c.documented), nullptr) << c.loc.Path;
    }
  }
  // The third path starts inside the project and leaves it only once the ".." parts are resolved.
  // Nothing may be opened or revealed for these, and the notice repeats the path as it was given,
  // not the cleaned form.
  for (std::string_view outside : {"/etc/passwd.vnscene", "../../x.vnscene", "scenes/../../x.vns"}) {
    calls.clear();
    e.Code = &code;
    e.Open({.Path = std::string(outside), .Line = 1});
    EXPECT_TRUE(calls.empty()) << outside;
    EXPECT_EQ(e.LastNotice().first.Text, "path " + std::string(outside) + " is outside the project");
  }
  e.Open({.Path = "nowhere.png", .Target = TargetAsset});
  EXPECT_EQ(e.LastNotice().first.Text, "asset source nowhere.png is not in the project");
}

TEST_F(Nav, AssetRequests) {
  // A region is opened through its sheet: "assets/sheet.png#frame_1" is split at the "#", the
  // sheet aid(2) becomes the asset to open, and the region itself stays as the selected item.
  auto r = e.RequestFor(aid(3));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Asset, aid(2));
  EXPECT_EQ(r->Selected, aid(3));
  EXPECT_EQ(r->Path, "assets/sheet.png");
  EXPECT_EQ(r->Subasset, "frame_1");
  EXPECT_EQ(e.RequestFor(aid(9)).error().Text(), "asset " + aid(9).String() + " is not in the project");
  // A built-in engine asset: read-only under its name, even without a pipeline.
  const auto& b = asset::Builtins().front();
  e.Pipeline = nullptr;
  auto bi = e.RequestFor(b.ID);
  ASSERT_TRUE(bi);
  EXPECT_TRUE(bi->ReadOnly);
  EXPECT_EQ(bi->Path, b.Name);
  e.Pipeline = &p;
  // Roles from the metadata of an importer other than "texture": "role" over "semantic".
  asset::SourceMeta m;
  m.Importer = "data";
  m.Settings.Set("semantic", format::vntext::String("albedo"));
  // The pipeline fake stores a copy of the metadata, so each change to the settings has to be
  // stored again before the next request.
  p.metas[aid(1)] = m;
  EXPECT_EQ(e.RequestFor(aid(1))->Role, "albedo");
  m.Settings.Set("role", format::vntext::Ident("normal"));
  p.metas[aid(1)] = m;
  EXPECT_EQ(e.RequestFor(aid(1))->Role, "normal");
  // A number under "role" does not block the lookup. It is passed over, and "semantic" supplies
  // the role again.
  m.Settings.Set("role", format::vntext::Int(3));
  p.metas[aid(1)] = m;
  EXPECT_EQ(e.RequestFor(aid(1))->Role, "albedo") << "only a string or an identifier counts";
}

// Stands in for the running script host. Only the problem list and its revision matter here; the
// other overrides return empty answers.
struct Host : services::ScriptHost {
  std::vector<ScriptProblem> rows;
  uint64_t rev = 3;
  int copies = 0;  // how often the list was handed out
  errs::Result<std::function<void()>> Attach(services::WorldRef, void*) override { return std::function<void()>{}; }
  int64_t Errors() override { return 0; }
  std::pair<std::vector<ScriptProblem>, uint64_t> Problems() override {
    ++copies;
    return {rows, rev};
  }
  uint64_t ProblemRevision() override { return rev; }
  std::pair<services::ScriptStats, bool> Stats() override { return {{}, false}; }
  std::pair<uint64_t, bool> Status() override { return {0, false}; }
  Watched Watch(services::WorldRef, uint64_t, std::string_view, std::string_view, int64_t) override { return {}; }
};

TEST_F(Nav, MergedProblemRowsAndRevision) {
  Host host;
  host.rows = {{.Package = "a", .Code = "VNS2001", .Error = true}, {.Package = "b", .Code = "VNS2030", .Error = true}};
  e.Scripts = &host;
  code.live = std::vector<ScriptProblem>{{.Package = "a", .Code = "VNS1000", .Error = true}};
  e.Code = &code;
  problems::Service svc;
  e.Problems = &svc;
  std::vector<problems::Diagnostic> diags;
  auto remove = svc.Add({nullptr, [&](std::vector<problems::Diagnostic> l) {
                           l.insert(l.end(), diags.begin(), diags.end());
                           return l;
                         }});
  // The same asset and message as the import error below, so the preview warning is a duplicate
  // and is left out of the merged rows. The import error stays.
  problems::Diagnostic thumb{.Owner = "editor.preview", .Code = "THUMB001", .Severity = problems::Warning,
                             .Message = "cannot decode"};
  thumb.Subject.Asset = aid(5);
  problems::Diagnostic importErr{.Owner = "import", .Code = "IMP1", .Severity = problems::Error, .Message = "cannot decode"};
  importErr.Subject.Asset = aid(5);
  problems::Diagnostic sceneErr{.Owner = "scene", .Code = "PFB001", .Severity = problems::Error, .Message = "m"};
  sceneErr.Subject.File = "x.vnscene";
  diags = {thumb, importErr, sceneErr};
  auto [rows, rev] = e.ScriptProblems({});
  std::vector<std::string> codes;
  for (const auto& r : rows) codes.push_back(r.Code);
  // Live rows come first. They displace the host's VNS2001 but not its VNS2030, and the remaining
  // hub diagnostics follow.
  EXPECT_EQ(codes, (std::vector<std::string>{"VNS1000", "VNS2030", "IMP1", "PFB001"}));
  const uint64_t p = svc.Collect().Revision;
  // The live revision 7 is moved to the upper half before it is combined with the host revision 3,
  // so equal revisions cannot cancel out. The product wraps in 64 bits, and the hub's own revision
  // is mixed in last.
  EXPECT_EQ(rev, ((3ull ^ (7ull << 32)) * 1099511628211ull) ^ p);
  EXPECT_EQ(rows[3].Path, "x.vnscene");
  // A different message keeps the preview warning.
  thumb.Message = "other";
  diags = {thumb, importErr};
  // Adds a source and removes it at once. The real source was added without a revision function,
  // so changing diags alone would go unnoticed by the service.
  svc.Add({nullptr, [](std::vector<problems::Diagnostic> l) { return l; }})();  // moves the revision
  // Four rows: VNS1000, VNS2030, the preview warning and the import error.
  EXPECT_EQ(e.ScriptProblems({}).first.size(), 4u);
  auto first = e.FirstError("");
  EXPECT_EQ(first.Count, 2) << "script errors of all packages; other categories never count";
  EXPECT_EQ(first.Row.Code, "VNS1000");
  EXPECT_EQ(e.FirstError("b").Count, 1);
  EXPECT_EQ(e.Errors("import"), 1);
  // The script editor's revision stays at 7 here, yet ScriptProblems already gives the host rows
  // again.
  code.live.reset();
  EXPECT_EQ(e.ScriptProblems({}).first[0].Code, "VNS2001") << "without live rows the host rows stand";
  remove();
}

// The shell asks for the error count every frame: while no source's revision moves, the
// lists are not copied or merged again; a moved revision is seen on the next ask.
TEST_F(Nav, ErrorAnswersMergeAgainOnlyWhenARevisionMoves) {
  Host host;
  host.rows = {{.Package = "a", .Code = "VNS2001", .Error = true}};
  e.Scripts = &host;
  code.live = std::vector<ScriptProblem>{{.Package = "a", .Code = "VNS1000", .Error = true},
                                         {.Package = "b", .Code = "VNS1001", .Error = true}};
  e.Code = &code;
  problems::Service svc;
  e.Problems = &svc;
  uint64_t hubRev = 1;
  int hubAppends = 0;
  std::vector<problems::Diagnostic> diags{{.Owner = "script", .Code = "VNS3000", .Severity = problems::Error}};
  // This source has a revision function, so a change to diags counts once hubRev moves with it.
  // The append counter shows how often the list was really collected.
  auto remove = svc.Add({[&] { return hubRev; }, [&](std::vector<problems::Diagnostic> l) {
                           ++hubAppends;
                           l.insert(l.end(), diags.begin(), diags.end());
                           return l;
                         }});
  for (int frame = 0; frame < 5; ++frame) {
    // The three are the live rows VNS1000 and VNS1001 and the hub's VNS3000; the host's VNS2001
    // gives way to the live list. For package "b" only VNS1001 counts, and Errors looks at the
    // hub's diagnostics alone, hence 1.
    EXPECT_EQ(e.ScriptErrorCount(""), 3);
    EXPECT_EQ(e.ScriptErrorCount("b"), 1);
    EXPECT_EQ(e.FirstError("").Row.Code, "VNS1000");
    EXPECT_EQ(e.Errors("script"), 1);
  }
  // Twenty questions over five frames read each source once.
  EXPECT_EQ(host.copies, 1);
  EXPECT_EQ(code.copies, 1);
  EXPECT_EQ(hubAppends, 1);

  // The steps build on each other, so their order matters. After the first, VNS1001 and VNS3000
  // remain: the host's VNS2001 stays hidden although no live row for package "a" is left, so the
  // choice is not made by package alone. Without a live list VNS2001 returns, then it stops being
  // an error, and finally the hub's row goes.
  struct Change {
    const char* name;
    std::function<void()> apply;
    int64_t count;
    std::string first;
  } changes[] = {
      {"live rows edited",
       [&] {
         code.live->erase(code.live->begin());
         ++code.rev;
       },
       2, "VNS1001"},
      {"live rows gone, host rows stand",
       [&] {
         code.live.reset();
         ++code.rev;
       },
       2, "VNS2001"},
      {"host rebuilt",
       [&] {
         host.rows[0].Error = false;
         ++host.rev;
       },
       1, "VNS3000"},
      {"hub source moved",
       [&] {
         diags.clear();
         ++hubRev;
       },
       0, ""},
      {"script editor detached",
       [&] {
         // This fresh error would show up in the count if the detached script editor were still
         // read.
         code.live = std::vector<ScriptProblem>{{.Code = "VNS1002", .Error = true}};
         e.Code = nullptr;
       },
       0, ""},
  };
  for (auto& c : changes) {
    c.apply();
    EXPECT_EQ(e.ScriptErrorCount(""), c.count) << c.name;
    const auto first = e.FirstError("");
    EXPECT_EQ(first.Count, c.count) << c.name;
    EXPECT_EQ(first.Row.Code, c.first) << c.name;
  }
  remove();
}

class HubDocs : public docs_fixture::Project {};

TEST_F(HubDocs, SelectionAndSceneChecks) {
  Editor e;
  selection::Service sel;
  e.Selection = &sel;
  const ids::NodeID one[] = {nid(1)};
  e.Select(one);
  EXPECT_EQ(sel.Len(), 0) << "without an active document Select clears";
  // The selection was already empty before the first Select, so an item is put in to show that the
  // call really clears it.
  sel.Set(std::vector<selection::Item>{{7, nid(1)}});
  e.Select(one);
  EXPECT_EQ(sel.Len(), 0);
  sel.Set(std::vector<selection::Item>{{7, nid(1)}});
  e.ToggleSelection(nid(2));
  EXPECT_EQ(sel.Len(), 1) << "toggle without a document changes nothing";
  EXPECT_TRUE(e.Undo());

  auto m = make();
  e.Docs = m.get();
  // The source is taken while no scene is open and used again after one has been opened, so it has
  // to look at the documents on each call instead of keeping what it saw at first.
  auto src = e.SceneChecks();
  EXPECT_EQ(src.Revision(), 14695981039346656037ull);
  EXPECT_TRUE(src.Append({}).empty());
  // The prefab id is well formed but belongs to no asset of the project. That gives exactly one
  // warning, and the message shows the first eight of its 32 digits.
  const std::string prefab(32, '9'), node(32, '1');
  put("scenes/a.vnscene", "scene version=1 {\n  node \"" + node + "\" name=\"Door\" prefab=asset(\"" + prefab +
                              "\") {\n  }\n}\n");
  auto opened = m->Open("scenes/a.vnscene");
  ASSERT_TRUE(opened) << opened.error().Text();
  const uint64_t r1 = src.Revision();
  EXPECT_NE(r1, 14695981039346656037ull);
  auto diags = src.Append({});
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].Code, "PFB001");
  EXPECT_EQ(diags[0].Owner, "scene");
  EXPECT_EQ(diags[0].Severity, problems::Warning);
  EXPECT_TRUE(diags[0].Message.ends_with(": prefab 99999999 is missing, the instance is kept as it is in the file"))
      << diags[0].Message;

  // Selection of the active document: shared scratch storage.
  auto id = *ids::ParseNodeID(node);
  const ids::NodeID sel1[] = {id};
  e.Select(sel1);
  auto a = e.Selected();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(e.IsSelected(id));
  e.Select({});
  // Selected gives a view into a buffer that the hub reuses, so the contents of an earlier result
  // must be read or copied before the next call. Here only the address of the first result is
  // compared.
  auto b = e.Selected();
  EXPECT_EQ(a.data(), b.data()) << "both calls share the hub's buffer";
  EXPECT_TRUE(b.empty());
}

}  // namespace
}  // namespace vorn::editor::core::context

namespace vorn::editor::core::context {
namespace {

TEST(EditorAddHooks, RunOnAddVisitsComponentsWithHooks) {
  edit_fixture::Doc doc;
  engine::module::Hooks hooks;
  scene::Scene& s = *doc.scene;
  const auto& sprite = doc.sprite();
  int ran = 0;
  vorn::core::mathx::Checked<vorn::core::mathx::Rect> seen{};
  // The hook is stored under the sprite type's index in the scene's type table, so only nodes that
  // carry that component reach it. Calling the passed function inside the hook works out the
  // node's visual at that moment.
  hooks.Edit(s.Types()->IndexOf(sprite.ID)).OnAdd.fn = [&](scene::Scene&, scene::NodeHandle,
                                                          const engine::module::VisualFn& v, void*) {
    ++ran;
    seen = v();
  };
  Editor e;
  e.RunOnAdd(&s, doc.node('1'));
  EXPECT_EQ(ran, 0) << "without the hook table nothing runs";
  e.Hooks = &hooks;
  e.RunOnAdd(&s, doc.node('1'));
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(seen.Ok) << "without a shape registry no node has a visual";
  // The visual is the node's flat rectangle from the hub's shape registry; a box, or a
  // rectangle at the lowest order, is none.
  e.Shapes = shape::NewRegistry();
  shape::Shape given{.Kind = shape::KindRect, .Local = {1, 2, 3, 4}};
  // The provider captures the shape by reference, so the cases below change its kind and order
  // without registering again.
  ASSERT_TRUE(e.Shapes->Register("test", sprite.ID, [&](scene::Scene&, const asset::Resolver*, scene::NodeHandle) {
    return std::pair{given, true};
  }));
  struct tc {
    const char* name;
    shape::Kind kind;
    int64_t order;
    bool want;
  };
  for (const auto& c : std::vector<tc>{{"rect", shape::KindRect, 0, true},
                                       {"box", shape::KindBox, 0, false},
                                       {"lowest order", shape::KindRect, std::numeric_limits<int32_t>::min(), false}}) {
    SCOPED_TRACE(c.name);
    given.Kind = c.kind;
    given.Order = c.order;
    // Cleared so that a good rectangle from the previous case cannot pass for the answer of this
    // one.
    seen = {};
    e.RunOnAdd(&s, doc.node('1'));
    EXPECT_EQ(seen.Ok, c.want);
    if (c.want) {
      // The width is the third value of the local rectangle {1, 2, 3, 4}.
      EXPECT_EQ(seen.Value.W, 3);
    }
  }
  const int before = ran;
  e.RunOnAdd(&s, doc.node('3'));  // no sprite on the gun
  EXPECT_EQ(ran, before);
  // OnAdd returns the hook for one component type as a callback, so the caller can run it later on
  // a node of its choice; each call runs the hook once.
  auto fn = e.OnAdd(sprite, s);
  ASSERT_TRUE(fn);
  fn(s, doc.node('2'));
  EXPECT_EQ(ran, before + 1);
  engine::module::Hooks none;
  e.Hooks = &none;
  EXPECT_FALSE(e.OnAdd(sprite, s)) << "a type without an add hook gives no callback";
}

}  // namespace
}  // namespace vorn::editor::core::context
