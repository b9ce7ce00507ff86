// The selection handlers: the choice from the pass's own result, then the confirmation
// buttons polled from the latest results.
#include <gtest/gtest.h>

#include "automation/States/SelectingBuffState.h"
#include "automation/States/SelectingCandleState.h"
#include "automation/States/SelectingRelicState.h"
#include "tests/automation/handlers_fixture.h"

namespace zelvo {
namespace {

using handlers_test::CancelAtPause;
using handlers_test::GameFixture;
using test::MakeResult;
using test::TextAt;

// Confirmation buttons that the latest results show.
const TextAt kGiveUp{"放弃", 900, 500};
const TextAt kSelect{"选择", 640, 600};
// This button and "选择" stand at x 640, the same x at which the candle test rejects a card. The
// confirmations have no such limit on position.
const TextAt kConfirm{"确定", 640, 650};

// One pass of a selection handler. Screen and Latest are kept apart because the choice and the
// confirmation read different results; a case can leave a button out of Latest to force a
// time-out.
struct Case {
  const char* Name;
  std::vector<TextAt> Screen;  // the pass's own result
  std::vector<TextAt> Latest;  // what the confirmations see
  std::vector<std::string> Lines;
  std::vector<std::string> Events;
};

class SelectionTest : public GameFixture {
 protected:
  // Runs one case from clean records and compares log and input in full. latest_ has to be set
  // before ExecuteAsync, because the handler polls it during the call.
  void Run(States::IStateHandler& handler, const Case& c) {
    SCOPED_TRACE(c.Name);
    ClearEvents();
    log_->Clear();
    latest_ = MakeResult(c.Latest);
    handler.ExecuteAsync(context_, MakeResult(c.Screen), Token());
    EXPECT_EQ(Lines(), c.Lines);
    EXPECT_EQ(Events(), c.Events);
    EXPECT_TRUE(NothingHeld());
  }
};

// Events of a button search that finds nothing until its time-out: one 200 ms pause per poll, so
// Polls(10) stands for 2 seconds.
std::vector<std::string> Polls(int n) { return std::vector<std::string>(static_cast<size_t>(n), "wait 200"); }

// Builds an expected event list from a case's own clicks and the shared confirmation sequence, in
// the order given.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(SelectionTest, Buff) {
  const std::vector<std::string> confirm = {"click 640,600", "wait 500", "wait 300", "click 640,650", "wait 500",
                                            "wait 3000"};
  // The trace card counts only on the right: at x 600 it loses to the ranged card, at 641 it wins
  // although listed second. Without a choice, "放弃" is polled from the latest results. The 300 ms
  // pause follows a found "选择", and the final 3000 ms a found "确定"; a missing button costs ten
  // polls and the next step is still tried.
  const Case cases[] = {
      {"trace card on the left, ranged card on the right",
       {{"行迹获取量提高", 600, 300}, {"远程武器伤害提高", 700, 300}},
       {kSelect, kConfirm},
       {"[选择Buff]", "  → 远程武器伤害提高"},
       Join({{"click 700,300", "wait 300"}, confirm})},
      {"trace card on the right",
       {{"远程武器伤害提高", 700, 300}, {"行迹获取量提高", 641, 300}},
       {kSelect, kConfirm},
       {"[选择Buff]", "  → 行迹获取量提高"},
       Join({{"click 641,300", "wait 300"}, confirm})},
      {"both words needed in one region",
       {{"行迹", 700, 300}, {"获取", 700, 350}},
       {kGiveUp, kSelect, kConfirm},
       {"[选择Buff]", "  → 放弃"},
       Join({{"click 900,500", "wait 500"}, confirm})},
      {"no select button: confirm still tried",
       {{"远程武器", 800, 300}},
       {kConfirm},
       {"[选择Buff]", "  → 远程武器伤害提高"},
       Join({{"click 800,300", "wait 300"}, Polls(10), {"click 640,650", "wait 500", "wait 3000"}})},
      {"nothing shows up",
       {{"随便", 800, 300}},
       {},
       {"[选择Buff]", "  → 放弃"},
       Join({Polls(10), Polls(10), Polls(10)})},
  };
  States::SelectingBuffState handler;
  for (const Case& c : cases) Run(handler, c);
}

TEST_F(SelectionTest, Candle) {
  const std::vector<std::string> confirm = {"click 640,600", "wait 500", "wait 2000"};
  // Cards must lie strictly right of x 640: the butterfly at exactly 640 is passed over for the
  // moon at 900. "放弃" is taken from the pass's own result under the same limit, so at 600 it is
  // ignored and no choice is logged, yet "选择" is still clicked.
  const Case cases[] = {
      {"butterfly", {{"噬影蝶", 700, 300}, {"浮海月", 900, 300}}, {kSelect}, {"[选择烛芯]", "  → 噬影蝶"},
       Join({{"click 700,300", "wait 300"}, confirm})},
      {"moon", {{"噬影蝶", 640, 300}, {"浮海月", 900, 300}}, {kSelect}, {"[选择烛芯]", "  → 浮海月"},
       Join({{"click 900,300", "wait 300"}, confirm})},
      {"butterfly on the left only: give up", {{"噬影蝶", 600, 300}, {"放弃", 700, 500}}, {kSelect},
       {"[选择烛芯]", "  → 放弃"}, Join({{"click 700,500", "wait 300"}, confirm})},
      {"everything on the left: no choice", {{"噬影蝶", 600, 300}, {"放弃", 600, 500}}, {kSelect}, {"[选择烛芯]"},
       confirm},
      {"no select button", {{"浮海月", 900, 300}}, {}, {"[选择烛芯]", "  → 浮海月"},
       Join({{"click 900,300", "wait 300"}, Polls(10)})},
      // The screen as the engine lists it: the title "选择烛芯" before the button "选择".
      {"title above the button", {{"选择烛芯", 640, 80}, {"浮海月", 900, 300}},
       {{"选择烛芯", 640, 80}, {"噬影蝶", 400, 300}, kSelect}, {"[选择烛芯]", "  → 浮海月"},
       Join({{"click 900,300", "wait 300"}, confirm})},
  };
  States::SelectingCandleState handler;
  for (const Case& c : cases) Run(handler, c);
}

TEST_F(SelectionTest, Relic) {
  // "放弃" has no position limit here, so x 100 is accepted. The log line says "放弃" even when the
  // button is absent and no click is made. The final 2000 ms wait needs a clicked "确定".
  const Case cases[] = {
      {"give up anywhere", {{"放弃", 100, 500}}, {kConfirm}, {"[选择遗物] → 放弃"},
       {"click 100,500", "wait 1000", "click 640,650", "wait 500", "wait 2000"}},
      {"without the button: confirm at once", {{"遗物", 100, 500}}, {kConfirm}, {"[选择遗物] → 放弃"},
       {"click 640,650", "wait 500", "wait 2000"}},
      {"no confirm", {{"放弃", 100, 500}}, {}, {"[选择遗物] → 放弃"},
       Join({{"click 100,500", "wait 1000"}, Polls(10)})},
  };
  States::SelectingRelicState handler;
  for (const Case& c : cases) Run(handler, c);
}

TEST_F(SelectionTest, NoResultOrControllerDoesNothing) {
  States::SelectingBuffState buff;
  States::SelectingCandleState candle;
  States::SelectingRelicState relic;
  std::vector<States::IStateHandler*> handlers = {&buff, &candle, &relic};
  // Both buttons are on offer, so a handler that went on to its confirmations without a result
  // would show up as clicks.
  latest_ = MakeResult({kSelect, kConfirm});
  for (States::IStateHandler* h : handlers) h->ExecuteAsync(context_, nullptr, Token());
  context_.Controller = nullptr;
  for (States::IStateHandler* h : handlers) h->ExecuteAsync(context_, MakeResult({"放弃"}), Token());
  // Cleanup too has to cope with a missing controller.
  for (States::IStateHandler* h : handlers) h->Cleanup(context_);
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(Events().empty());
}

TEST_F(SelectionTest, CancelledDuringTheLastWait) {
  States::SelectingBuffState handler;
  latest_ = MakeResult({kSelect, kConfirm});
  // A 3000 ms pause occurs in this handler after the "确定" click, so the selection is already
  // confirmed when the cancellation passes to the caller.
  cancelAt_ = CancelAtPause(3000);
  EXPECT_THROW(handler.ExecuteAsync(context_, MakeResult({TextAt{"远程武器", 800, 300}}), Token()),
               OperationCanceledException);
  EXPECT_EQ(Count("click 640,650"), 1);
  EXPECT_TRUE(NothingHeld());
}

}  // namespace
}  // namespace zelvo
