#include "vorn/ui/core/core.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "vorn/core/check/check.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::ui::core {
namespace {

using uitest::Driver;

TEST(ContextIDs, HashingAndStack) {
  Driver d;
  d.Frame([](Context& c) {
    EXPECT_EQ(c.ID(""), kIDBasis);
    EXPECT_EQ(IDOf("a"), 0xaf63dc4c8601ec8cull);  // the standard 64-bit FNV-1a of "a"
    EXPECT_EQ(c.ID("a"), IDOf("a"));
    c.PushRawID(5);
    EXPECT_EQ(c.ID(""), 5u);
    EXPECT_EQ(c.ID("a"), HashBytes(5, "a"));
    c.PopID();
    c.PopID();  // empty: nothing
    EXPECT_EQ(c.IDInt(1), c.IDInt(1 + (int64_t(1) << 32)));
    EXPECT_EQ(c.IDInt(-1), HashBytes(kIDBasis, "\xff\xff\xff\xff"));
    c.PushID("panel");
    const ID inPanel = c.ID("OK");
    c.PopID();
    EXPECT_NE(inPanel, c.ID("OK"));
    c.PushID("panel");
    EXPECT_EQ(inPanel, c.ID("OK"));
  });
  // Begin empties the stack.
  d.Frame([](Context& c) { EXPECT_EQ(c.ID(""), kIDBasis); });
}

TEST(ContextFrame, ScaleAndCursorStart) {
  Driver d;
  for (float s : {0.0f, -2.0f}) {
    d.Scale = s;
    d.Frame([](Context& c) {
      EXPECT_EQ(c.Scale(), 1);
      Cursor& cur = c.Cursor();
      EXPECT_EQ(cur.X, c.Theme.Padding);
      cur.RowH = 22;
      cur.Space = 4;
      const float y = cur.Y;
      EXPECT_EQ(cur.Next(0).H, 22);
      EXPECT_EQ(cur.Y, y + 26);
    });
  }
}

TEST(ContextMouse, DoubleClickTiming) {
  Driver d;
  const Rect r{0, 0, 50, 20};
  const ID id = IDOf("w");
  auto press = [&](double at) {
    d.Time = at;
    d.Move(10, 10).Press();
    bool dbl = false;
    d.Frame([&](Context& c) {
      c.Pressed(id, r);
      dbl = c.DoubleClicked(id);
    });
    d.Release().Frame();
    return dbl;
  };
  EXPECT_FALSE(press(1.0));
  EXPECT_TRUE(press(1.3));
  EXPECT_FALSE(press(1.5));  // a third press starts a new pair
  EXPECT_FALSE(press(3.0));
  EXPECT_FALSE(press(3.35));  // exactly 0.35 s apart is not a double click
}

TEST(ContextMouse, ActiveHotAndCapture) {
  Driver d;
  const Rect a{0, 0, 50, 20}, b{0, 0, 50, 20};
  const ID ia = IDOf("a"), ib = IDOf("b");
  d.Move(10, 10).Press();
  d.Frame([&](Context& c) { EXPECT_TRUE(c.Pressed(ia, a)); });
  d.Frame([&](Context& c) {
    EXPECT_TRUE(c.MouseOver(ib, b));  // over it, but another widget is active
    EXPECT_NE(c.Hot(), ib);
    EXPECT_FALSE(c.Pressed(ib, b));
  });
  // Released with Pressed alone: still active after the release frame, gone one later.
  d.Release().Frame([&](Context& c) { c.Pressed(ia, a); });
  EXPECT_EQ(d.Ctx().Active(), ia);
  d.Frame();
  EXPECT_EQ(d.Ctx().Active(), 0u);

  d.Press().Frame([&](Context& c) {
    c.CaptureMouse(ia);
    EXPECT_FALSE(c.MouseOver(ib, b));
    EXPECT_TRUE(c.MouseOver(ia, a));
  });
  EXPECT_EQ(d.Ctx().Captured(), ia);
  d.Release().Frame();
  EXPECT_EQ(d.Ctx().Captured(), 0u);

  // Hover time counts from the end of the first hot frame.
  d.Frame([&](Context& c) {
    c.MouseOver(ia, a);
    EXPECT_EQ(c.HoverDuration(ia), 0);
  });
  d.Frame([&](Context& c) {
    c.MouseOver(ia, a);
    EXPECT_GT(c.HoverDuration(ia), 0);
  });
}

TEST(ContextMouse, OverlaysBlockTheNextFrameOnly) {
  Driver d;
  const Rect panel{0, 0, 100, 100}, over{0, 0, 60, 60};
  const ID ip = IDOf("panel"), io = IDOf("in overlay");
  d.Move(10, 10);
  d.Frame([&](Context& c) {
    EXPECT_TRUE(c.MouseOver(ip, panel));
    c.BeginOverlay(1, over);
    c.EndOverlay();
  });
  d.Press().Release();
  d.Frame([&](Context& c) {
    EXPECT_TRUE(c.MouseInOverlay());
    EXPECT_FALSE(c.MouseOver(ip, panel));
    EXPECT_FALSE(c.Clicked(ip, panel));
    c.BeginOverlay(1, over);
    EXPECT_TRUE(c.Clicked(io, over));
    c.EndOverlay();
  });
  // Seventeen overlays: the last one draws but does not block.
  d.Frame([&](Context& c) {
    for (int i = 0; i < 16; ++i) {
      c.BeginOverlay(1, {200, 200, 1, 1});
      c.EndOverlay();
    }
    c.BeginOverlay(1, over);
    c.EndOverlay();
  });
  d.Frame([&](Context& c) { EXPECT_TRUE(c.MouseOver(ip, panel)); });
}

TEST(ContextInput, WheelKeysAndNoInput) {
  Driver d;
  d.Wheel(3);
  d.Repeat(80);
  d.Frame([](Context& c) {
    EXPECT_EQ(c.ScrollY(20), 60);
    EXPECT_EQ(c.ZoomY(), 3);
    EXPECT_TRUE(c.KeyRepeat(80));
    EXPECT_FALSE(c.KeyPressed(80));
    EXPECT_FALSE(c.KeyPressed(600));
    EXPECT_FALSE(c.MouseDown(9));
  });
  d.In().ApplyScroll(false, true, {0, 0}, {0, 2});
  d.Frame([](Context& c) { EXPECT_EQ(c.ZoomY(), -2); });
  d.In().ApplyScroll(true, false, {0, 0}, {0, 1.5f});
  d.Frame([](Context& c) {
    EXPECT_EQ(c.Scroll().Pixels.Y, 15);
    EXPECT_EQ(c.Scroll().Lines.Y, 0);
  });
  auto c = Context::New(nullptr);
  c->Begin(nullptr, 10, 10, 1);
  EXPECT_FALSE(c->Pressed(1, {0, 0, 10, 10}));
  EXPECT_EQ(c->TextInput(), "");
  EXPECT_EQ(c->Mods(), 0);
  c->End();
}

TEST(ContextFocus, LossIsReportedNextFrameWithText) {
  Driver d;
  const ID f = IDOf("field"), g = IDOf("other");
  const Rect fr{0, 0, 100, 20};
  d.Frame([&](Context& c) {
    c.SetFocus(f);
    c.EditBuffer(f, "start").Insert("!");
  });
  // A press on the focused field keeps the focus.
  d.Move(5, 5).Press().Release().Frame([&](Context& c) { c.Pressed(f, fr); });
  EXPECT_EQ(d.Ctx().Focus(), f);
  // The text argument is ignored while the same widget is edited.
  d.Frame([&](Context& c) { EXPECT_EQ(c.EditBuffer(f, "ignored").String(), "start!"); });
  // A press on empty space drops the focus at End; the loss shows in the next frame only.
  d.Move(300, 200).Press().Release().Frame();
  EXPECT_EQ(d.Ctx().Focus(), 0u);
  d.Frame([&](Context& c) {
    EXPECT_TRUE(c.LostFocus(f));
    auto [t, ok] = c.LostText(f);
    EXPECT_TRUE(ok);
    EXPECT_EQ(t, "start!");
    EXPECT_FALSE(c.LostText(g).second);
  });
  d.Frame([&](Context& c) { EXPECT_FALSE(c.LostFocus(f)); });

  // SetFocus to another field ends the first edit and reports its text.
  d.Frame([&](Context& c) {
    c.SetFocus(f);
    c.EditBuffer(f, "one");
    c.SetFocus(g);
    EXPECT_EQ(c.EditingID(), 0u);
    textedit::Buffer& b = c.EditBuffer(g, "two");
    EXPECT_EQ(b.Cursor(), 3);
    EXPECT_EQ(c.EditScroll(), 0);
  });
  d.Frame([&](Context& c) { EXPECT_EQ(c.LostText(f).first, "one"); });

  // Discarding leaves no trace in this frame or the next.
  d.Frame([&](Context& c) {
    c.SetFocus(f);
    c.EditBuffer(f, "x");
    c.SetFocus(g);
    c.DiscardTextEdit();
  });
  d.Frame([&](Context& c) { EXPECT_FALSE(c.LostFocus(f)); });
}

TEST(ContextLayout, ClipsAndTextAlignment) {
  Driver d;
  d.Frame([](Context& c) {
    c.PushClip({0, 0, 100, 100});
    c.PushClip({50, 50, 100, 100});
    EXPECT_EQ(c.ClipRect().first, (Rect{50, 50, 50, 50}));
    c.PushClip({500, 500, 10, 10});
    EXPECT_EQ(c.ClipRect().first.W, 0);
    EXPECT_FALSE(c.Hit({0, 0, 1000, 1000}));
    c.PopClip();
    c.PopClip();
    c.PopClip();
    const size_t n = c.List().Stream(0).size();
    c.PopClip();
    EXPECT_EQ(c.List().Stream(0).size(), n);
    c.TextIn("abc", AlignRight, {0, 0, 100, 20}, {1, 1, 1, 1});
    c.TextIn("abc", AlignCenter, {0, 0, 100, 20}, {1, 1, 1, 1});
    c.TextIn("abc", AlignLeft, {0, 0, 100, 20}, {1, 1, 1, 1});
    const auto s = c.List().Stream(0);
    EXPECT_EQ(s[s.size() - 3].rect.X, 100 - c.Theme.Padding - 21);
    EXPECT_EQ(s[s.size() - 2].rect.X, 39.5f);
    EXPECT_EQ(s[s.size() - 1].rect.X, c.Theme.Padding);
    EXPECT_EQ(s[s.size() - 1].rect.Y, 3);
    // A box without radius or atlas is a rectangle and a one-pixel outline.
    c.Box({0, 0, 10, 10}, 4, {1, 0, 0, 1}, {0, 1, 0, 1});
    EXPECT_EQ(c.List().Stream(0).back().kind, draw::cmdRect);
  });
}

// Draws a one-row popup with a field-like widget; returns whether it was drawn.
bool drawPopup(Context& c, ID id, bool editInside) {
  if (!c.BeginPopup(id, 120)) return false;
  const Rect row = c.Cursor().Next(0);
  if (editInside) {
    const ID f = c.ID("field");
    if (c.Pressed(f, row)) c.SetFocus(f);
    if (c.Focus() == f) c.EditBuffer(f, "value");
  }
  c.EndPopup();
  return true;
}

TEST(ContextPopups, MeasurePlaceAndClose) {
  Driver d(1200, 600);
  const ID p = IDOf("p"), sub = IDOf("sub");
  d.Frame([&](Context& c) {
    c.OpenPopup(p, {1000, 500});
    ASSERT_TRUE(c.BeginPopup(p, 120));
    EXPECT_TRUE(c.PopupProbing());  // not measured: drawn invisibly, under a zero clip
    EXPECT_FALSE(c.Hit(c.Cursor().Next(0)));
    c.EndPopup();
  });
  d.Frame([&](Context& c) {
    c.PopupRect(p);
    EXPECT_TRUE(drawPopup(c, p, false));
  });
  const Rect r = d.Ctx().PopupRect(p);
  EXPECT_EQ(r.X, 1000);
  EXPECT_EQ(r.W, 120);
  EXPECT_EQ(r.H, 2 * 6 + 16);  // padding, one row of 16, padding
  EXPECT_EQ(r.Y, 500);
  // A press outside in the frame of opening does not close; in a later frame it does.
  d.Move(5, 5).Press().Release();
  d.Frame([&](Context& c) {
    c.OpenPopup(sub, {0, 0});
    EXPECT_TRUE(drawPopup(c, sub, false));
  });
  d.Move(5, 5).Press().Release();
  d.Frame([&](Context& c) {
    EXPECT_TRUE(drawPopup(c, p, false));  // the press lies inside the popup above it
    EXPECT_TRUE(drawPopup(c, sub, false));
  });
  d.Key(41);  // Escape closes only the topmost
  d.Frame([&](Context& c) {
    EXPECT_TRUE(drawPopup(c, p, false));
    EXPECT_FALSE(drawPopup(c, sub, false));
  });
  d.Move(20, 400).Press().Release();
  d.Frame([&](Context& c) { EXPECT_FALSE(drawPopup(c, p, false)); });
  EXPECT_FALSE(d.Ctx().AnyPopup());
}

TEST(ContextPopups, WideAndTallPlacement) {
  Driver d(1200, 100);
  const ID p = IDOf("p");
  d.Frame([&](Context& c) {
    c.OpenPopup(p, {1000, 50});
    c.BeginPopup(p, 1500);
    for (int i = 0; i < 10; ++i) c.Cursor().Next(0);
    c.EndPopup();
  });
  d.Frame([&](Context& c) {
    c.BeginPopup(p, 1500);
    for (int i = 0; i < 10; ++i) c.Cursor().Next(0);
    c.EndPopup();
  });
  const Rect r = d.Ctx().PopupRect(p);
  EXPECT_EQ(r.X, 0);
  EXPECT_EQ(r.Y, 0);
  EXPECT_GT(r.H, 100);  // not cut to the window
}

TEST(ContextPopups, TypedTextIsCommittedBeforeAPopupCloses) {
  Driver d;
  const ID p = IDOf("p");
  d.Frame([&](Context& c) {
    c.OpenPopup(p, {10, 10});
    drawPopup(c, p, true);
  });
  d.Frame([&](Context& c) { drawPopup(c, p, true); });
  const Rect r = d.Ctx().PopupRect(p);
  d.Move(r.X + 10, r.Y + 10).Press().Release();
  d.Frame([&](Context& c) { drawPopup(c, p, true); });
  const ID field = IDOf("field");
  ASSERT_EQ(d.Ctx().Focus(), field);
  d.Frame([&](Context& c) {
    drawPopup(c, p, true);
    c.EditBuffer(field, "").Insert("42");
  });
  // A press outside: the popup draws once more and the field sees its loss in this frame.
  d.Move(390, 290).Press().Release();
  bool drawn = false, lost = false;
  std::string text;
  d.Frame([&](Context& c) {
    drawn = drawPopup(c, p, false);
    lost = c.LostFocus(field);
    text = std::string(c.LostText(field).first);
  });
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(lost);
  EXPECT_EQ(text, "value42");
  EXPECT_FALSE(d.Ctx().PopupOpen(p));

  // Escape closes the popup and drops the edit, as it does in the field itself.
  d.Frame([&](Context& c) {
    c.OpenPopup(p, {10, 10});
    drawPopup(c, p, true);
  });
  d.Frame([&](Context& c) { drawPopup(c, p, true); });
  const Rect r2 = d.Ctx().PopupRect(p);
  d.Move(r2.X + 10, r2.Y + 10).Press().Release();
  d.Frame([&](Context& c) { drawPopup(c, p, true); });
  ASSERT_EQ(d.Ctx().Focus(), field);
  d.Key(41);
  d.Frame([&](Context& c) { EXPECT_FALSE(drawPopup(c, p, false)); });
  d.Frame([&](Context& c) { EXPECT_FALSE(c.LostText(field).second); });
  EXPECT_EQ(d.Ctx().Focus(), 0u);
}

TEST(ContextModals, DrawOnlyTheOpenOneAndBlockOthers) {
  Driver d;
  const ID m = IDOf("m");
  const Rect panel{0, 0, 100, 100};
  d.Move(10, 10);
  d.Frame([&](Context& c) {
    c.OpenModal(m);
    EXPECT_FALSE(c.BeginModal(IDOf("other"), {50, 50, 100, 100}));
    EXPECT_FALSE(c.MouseOver(IDOf("panel"), panel));
    ASSERT_TRUE(c.BeginModal(m, {50, 50, 200, 100}));
    EXPECT_TRUE(c.MouseOver(IDOf("inside"), {0, 0, 400, 300}) == false);  // clipped to the dialog
    EXPECT_TRUE(c.InModal());
    c.EndModal();
    EXPECT_FALSE(c.InModal());
    EXPECT_EQ(c.List().ClipDepth(), (std::array<int, 4>{0, 0, 0, 0}));
  });
  EXPECT_EQ(d.Ctx().ModalOpenedFrame(), d.Ctx().Frame());
}

TEST(ContextMark, RestoreUnwindsAFailedPanel) {
  Driver d;
  const ID p = IDOf("p");
  auto other = uitest::TestFont();
  d.Frame([&](Context& c) { c.OpenPopup(p, {0, 0}); });
  d.Frame([&](Context& c) {
    const Mark m = c.Mark();
    const ID before = c.ID("x");
    const float y = c.Cursor().Y;
    ASSERT_TRUE(c.BeginPopup(p, 50));
    c.PushFont(other.get());
    c.PushClip({0, 0, 10, 10});
    c.PushID("inner");
    c.Restore(m);
    EXPECT_EQ(c.ID("x"), before);
    EXPECT_EQ(c.Cursor().Y, y);
    EXPECT_EQ(c.Font(), &d.Font());
    EXPECT_FALSE(c.InOverlay());
    EXPECT_EQ(c.List().Layer(), 0);
    EXPECT_EQ(c.List().ClipDepth(), (std::array<int, 4>{0, 0, 0, 0}));
    const Mark after = c.Mark();
    EXPECT_EQ(after.ids, m.ids);
    EXPECT_EQ(after.popups, m.popups);
    EXPECT_EQ(after.fonts, m.fonts);
  });
}

// Each misuse leaves one stack off the mark; Balance names the stack and the amount,
// puts the mark back (the ids that follow are the ones before) and keeps one entry per
// place, stack and amount. A checked build stops at the first report instead.
TEST(ContextMark, BalanceReportsEachStackOffItsMarkAndRestores) {
  if (vorn::core::check::kEnabled) {
    EXPECT_DEATH(
        {
          Driver d;
          d.Frame([](Context& c) {
            const Mark m = c.Mark();
            c.PushID("leak");
            c.Balance(m, "leaky");
          });
        },
        "leaky left PushID/PopID off by 1");
    return;
  }
  auto other = uitest::TestFont();
  struct row {
    const char* where;
    std::function<void(Context&)> misuse;
    Stack stack;
    int off;
  };
  const row rows[] = {
      {"id left pushed", [](Context& c) { c.PushID("leak"); }, StackIDs, 1},
      {"id popped past empty", [](Context& c) { c.PopID(); }, StackIDs, -1},
      {"two clips left", [](Context& c) { c.PushClip({0, 0, 5, 5}), c.PushClip({0, 0, 2, 2}); }, StackClips, 2},
      {"cursor left pushed", [](Context& c) { c.PushCursor({}); }, StackCursors, 1},
      {"font left pushed", [&](Context& c) { c.PushFont(other.get()); }, StackFonts, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.where);
    Driver d;
    d.Frame([&](Context& c) {
      const Mark m = c.Mark();
      const ID before = c.ID("x");
      for (int i = 0; i < 2; ++i) {
        r.misuse(c);
        EXPECT_FALSE(c.Balance(m, r.where));
        EXPECT_EQ(c.ID("x"), before);
        EXPECT_EQ(c.Font(), &d.Font());
        EXPECT_EQ(c.List().Layer(), 0);
        EXPECT_EQ(c.List().ClipDepth(), (std::array<int, 4>{0, 0, 0, 0}));
        EXPECT_TRUE(c.Balance(m, "after")) << "restored";
      }
    });
    ASSERT_EQ(d.Ctx().Imbalances().size(), 1u) << "the same finding twice is one entry";
    const Imbalance& b = d.Ctx().Imbalances().front();
    EXPECT_EQ(b.Where, r.where);
    EXPECT_EQ(b.Stack, r.stack);
    EXPECT_EQ(b.Off, r.off);
    EXPECT_EQ(d.Ctx().ImbalanceRevision(), 1u);
  }
}

// What a whole frame leaves is found at End and put back before the next frame.
TEST(ContextMark, EndChecksTheFrame) {
  if (vorn::core::check::kEnabled) GTEST_SKIP() << "a checked build stops at the report";
  Driver d;
  d.Frame([](Context& c) {
    c.PushID("left");
    c.PushClip({0, 0, 4, 4});
  });
  const auto& found = d.Ctx().Imbalances();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Where, "frame");
  EXPECT_EQ(found[0].Stack, StackIDs);
  EXPECT_EQ(found[1].Stack, StackClips);
  d.Frame([](Context& c) {
    EXPECT_EQ(c.ID(""), kIDBasis);
    EXPECT_FALSE(c.ClipRect().second);
  });
  EXPECT_EQ(d.Ctx().Imbalances().size(), 2u) << "a balanced frame adds nothing";
}

}  // namespace
}  // namespace vorn::ui::core

namespace vorn::ui::core {
namespace {

struct overflowRecorder final : OverflowHook {
  void Overflow(std::string_view text, float width, float available) override {
    seen.push_back(std::string(text) + " " + std::to_string(int(width)) + " " + std::to_string(int(available)));
  }
  std::vector<std::string> seen;
};

TEST(ContextText, OverflowHookReportsTextThatDoesNotFit) {
  Driver d;
  overflowRecorder rec;
  d.Ctx().Overflow = &rec;
  d.Frame([](Context& c) {
    c.Text("abcdef", 0, 0, {1, 1, 1, 1});  // no clip: nothing to overflow
    c.PushClip({0, 0, 30, 20});
    c.Text("abcdef", 0, 0, {1, 1, 1, 1});   // 42 wide in 30
    c.Text("abcd", 0, 0, {1, 1, 1, 1});     // 28: fits
    c.Text("abcdef", 40, 0, {1, 1, 1, 1});  // starts right of the clip: not reported
    c.PopClip();
    c.TextIn("abcdef", AlignLeft, {0, 0, 20, 20}, {1, 1, 1, 1});
  });
  EXPECT_EQ(rec.seen, (std::vector<std::string>{"abcdef 42 30", "abcdef 42 20"}));
}

}  // namespace
}  // namespace vorn::ui::core
