/*
 * Drives a KeyboardMouseController against the simulated desktop and checks the exact input it
 * produces. Each test chooses which window is in front, calls the controller, then compares the
 * messages posted to the game window or the desktop's call log, where the virtual clock's pauses
 * appear between the calls. The tests pin three things above all: the order of a focus switch
 * (save cursor, focus, act, restore cursor), its cleanup when a step throws, and the record of
 * held keys and buttons that ReleaseAll works from. Pauses and call order are compared literally,
 * so a timing change in the controller shows up here.
 */
#include "game_window/KeyboardMouseController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/desktop.h"
#include "tests/game_window/desktop_fixture.h"

namespace zelvo {
namespace {

using testing::DesktopTest;
using testing::TimelineClock;
using Lines = std::vector<std::string>;

// The same lParam is expected for every key; it does not vary with the key code.
constexpr LPARAM kDown = 0x001E0001;
// The top bit is set, so going through int32 sign-extends the value to 0xFFFFFFFFC01E0001 in a
// 64-bit LPARAM. Recorded key-ups are compared in this form, while the call log prints the low 32
// bits.
const LPARAM kUp = static_cast<LPARAM>(static_cast<std::int32_t>(0xC01E0001u));

// The parts of a posted message that the tests compare. The defaulted equality lets whole vectors
// of messages be compared at once.
struct Msg {
  UINT Message;
  WPARAM WParam;
  LPARAM LParam;
  bool operator==(const Msg&) const = default;
};

// Lets a failed comparison print readable messages. The base is set back to decimal because
// std::hex stays in force on the stream.
std::ostream& operator<<(std::ostream& os, const Msg& m) {
  return os << "{" << std::hex << m.Message << ", " << m.WParam << ", " << m.LParam << std::dec << "}";
}

// A game window 800 x 600 at (100, 50) with an 8-pixel frame and a 31-pixel title bar: its
// client origin is (108, 89) on screen. A second window, "other", can take the front.
class ControllerTest : public DesktopTest {
 protected:
  // The controller needs the game's handle, so the window comes first. Clearing the log comes
  // last, so that the calls made during setup do not appear in the logs the tests expect.
  ControllerTest() {
    sim::WindowOptions other = sim::WindowOptions::Framed(400, 300);
    other.Title = "other";
    other_ = sim::NewWindow(other);
    sim::WindowOptions game = sim::WindowOptions::Framed(800, 600);
    game.Title = "game";
    game.X = 100;
    game.Y = 50;
    game_ = sim::NewWindow(game);
    controller_.emplace(game_, 800, 600);
    // Turned off so that the tests see the focus switch; the background test turns it on again.
    controller_->BackgroundMode = false;
    sim::ClearCallLog();
  }

  // Valid only while the optional holds a controller, so not after a test has reset it.
  KeyboardMouseController& c() { return *controller_; }

  // Messages pile up from the start of the test until ClearMessages is called; a test that wants
  // only the latest ones clears first.
  std::vector<Msg> Posted() const {
    std::vector<Msg> out;
    for (const sim::PostedMessage& m : sim::Messages(game_)) out.push_back(Msg{m.Message, m.WParam, m.LParam});
    return out;
  }

  HWND game_ = nullptr;
  HWND other_ = nullptr;
  // Optional, so that a test can destroy the controller early. As a member of the derived fixture
  // it is destroyed before the base resets the desktop, so releases it posts at the end still find
  // the window.
  std::optional<KeyboardMouseController> controller_;
};

TEST_F(ControllerTest, KeyNames) {
  struct Case {
    const char* Name;
    int Code;
  };
  // Case does not matter. A single character outside the name table still gets a code, as X and Z
  // show, and "?" and "/" share 0xBF because they are on the same key. Longer unknown names and
  // the empty string give 0.
  const Case cases[] = {
      {"W", 0x57},      {"w", 0x57},   {"esc", 0x1B},   {"ESCAPE", 0x1B}, {"Escape", 0x1B}, {"lshift", 0xA0},
      {"RAlt", 0xA5},   {"Space", 0x20}, {"enter", 0x0D}, {"tab", 0x09},    {"down", 0x28},   {"7", 0x37},
      {"X", 0x58},      {"x", 0x58},   {"Z", 0x5A},     {"F5", 0},        {"", 0},          {"WW", 0},
      {"?", 0xBF},      {"/", 0xBF},   {"F", 0x46},     {"shift", 0x10},  {"ctrl", 0x11},
  };
  for (const Case& k : cases) EXPECT_EQ(KeyboardMouseController::GetKeyByStr(k.Name), k.Code) << k.Name;
}

// At 0.1 s the press is a tap: down, character and up are posted back to back, and the 100 ms
// pause comes after the release.
TEST_F(ControllerTest, TapPostsDownCharUpThenPauses) {
  sim::SetForeground(game_);
  c().SendKey("W", 0.1);
  EXPECT_EQ(Posted(), (std::vector<Msg>{{WM_KEYDOWN, 0x57, kDown}, {WM_CHAR, 0x57, kDown}, {WM_KEYUP, 0x57, kUp}}));
  EXPECT_EQ(clock_.Sleeps(), (std::vector<int64_t>{100}));
  // With the game in front there is no focus switch at all.
  EXPECT_EQ(sim::CallLog(), (Lines{"PostMessageA game WM_KEYDOWN 0x57 0x1e0001", "PostMessageA game WM_CHAR 0x57 0x1e0001",
                                   "PostMessageA game WM_KEYUP 0x57 0xc01e0001", "sleep 100"}));
  EXPECT_TRUE(sim::KeysDown(game_).empty());
}

// Above 0.1 s the press is a hold: the pause lies between down and up, no WM_CHAR is sent, and a
// fixed 20 ms follows. The second call uses 0.11 s to pin the border from just above.
TEST_F(ControllerTest, HoldPostsDownPauseUpPause) {
  sim::SetForeground(game_);
  c().SendKey("W", 0.5);
  EXPECT_EQ(sim::CallLog(), (Lines{"PostMessageA game WM_KEYDOWN 0x57 0x1e0001", "sleep 500",
                                   "PostMessageA game WM_KEYUP 0x57 0xc01e0001", "sleep 20"}));
  sim::ClearMessages(game_);
  clock_.ClearSleeps();
  c().SendKey("W", 0.11);
  EXPECT_EQ(Posted(), (std::vector<Msg>{{WM_KEYDOWN, 0x57, kDown}, {WM_KEYUP, 0x57, kUp}}));
  EXPECT_EQ(clock_.Sleeps(), (std::vector<int64_t>{110, 20}));
}

// The code 0 of an unknown name does not stop the sequence; the caller gets no error.
TEST_F(ControllerTest, UnknownKeyIsStillPostedWithCodeZero) {
  sim::SetForeground(game_);
  c().SendKey("F5", 0.1);
  EXPECT_EQ(Posted(), (std::vector<Msg>{{WM_KEYDOWN, 0, kDown}, {WM_CHAR, 0, kDown}, {WM_KEYUP, 0, kUp}}));
}

TEST_F(ControllerTest, KeyWithAnotherWindowInFrontFocusesWithoutBlocking) {
  sim::SetForeground(other_);
  sim::MoveUserCursor(500, 400);
  c().SendKey("E", 0.1);
  // The cursor is saved before the switch and restored last. Of the final pauses, 100 ms belongs
  // to the tap and 20 ms to the focus switch. Unlike a click, a key press makes no BlockInput
  // call.
  EXPECT_EQ(sim::CallLog(),
            (Lines{"GetCursorPos 500 400", "SetForegroundWindow game", "sleep 50",
                   "PostMessageA game WM_KEYDOWN 0x45 0x1e0001", "PostMessageA game WM_CHAR 0x45 0x1e0001",
                   "PostMessageA game WM_KEYUP 0x45 0xc01e0001", "sleep 100", "sleep 20", "SetCursorPos 500 400"}));
  EXPECT_EQ(sim::Foreground(), game_);
}

TEST_F(ControllerTest, ClickWithTheGameInFront) {
  sim::SetForeground(game_);
  c().Click(10, 20, 0.02, "left");
  // Client point (10, 20) plus the client origin (108, 89) gives (118, 109) on screen. The message
  // carries client coordinates instead: 20 in the high word and 10 in the low word make 0x14000a.
  // The cursor is set twice, once ahead of a 50 ms pause and again just before the button message.
  EXPECT_EQ(sim::CallLog(), (Lines{"SetCursorPos 118 109", "sleep 50", "SetCursorPos 118 109", "sleep 1",
                                   "PostMessageA game WM_LBUTTONDOWN 0x1 0x14000a",
                                   "PostMessageA game WM_LBUTTONUP 0x0 0x14000a", "sleep 20"}));
  // The cursor stays on the clicked point; input was never blocked.
  EXPECT_EQ(sim::CursorPos().x, 118);
  EXPECT_EQ(sim::CursorPos().y, 109);
  EXPECT_FALSE(sim::InputBlocked());
}

TEST_F(ControllerTest, ClickWithAnotherWindowInFront) {
  sim::SetForeground(other_);
  sim::MoveUserCursor(500, 400);
  c().Click(10, 20, 0.02, "left");
  // Blocking encloses everything else, so the user cannot move the mouse between the save and the
  // restore. The first 20 ms pause is the click's own 0.02 s delay, the second belongs to the
  // focus switch.
  EXPECT_EQ(sim::CallLog(),
            (Lines{"BlockInput 1", "GetCursorPos 500 400", "SetForegroundWindow game", "sleep 50",
                   "SetCursorPos 118 109", "sleep 50", "SetCursorPos 118 109", "sleep 1",
                   "PostMessageA game WM_LBUTTONDOWN 0x1 0x14000a", "PostMessageA game WM_LBUTTONUP 0x0 0x14000a",
                   "sleep 20", "sleep 20", "SetCursorPos 500 400", "BlockInput 0"}));
  EXPECT_EQ(sim::CursorPos().x, 500);
  EXPECT_EQ(sim::CursorPos().y, 400);
  EXPECT_FALSE(sim::InputBlocked());
  EXPECT_EQ(sim::Foreground(), game_);
}

TEST_F(ControllerTest, NegativeXMeansTheClientCentreWithoutMovingTheCursor) {
  sim::SetForeground(game_);
  c().Click(-1, -1, 0.02, "left");
  c().Click(-1, 500, 0.02, "left");  // only x is tested
  c().MouseDown(-3, 7, "left");
  c().MouseUp(-3, 7, "left");
  // The middle of the 800 x 600 client area, with y in the high word and x in the low word. The y
  // values 500 and 7 passed above leave no trace in it.
  const LPARAM centre = (300 << 16) | 400;
  EXPECT_EQ(Posted(), (std::vector<Msg>{{WM_LBUTTONDOWN, MK_LBUTTON, centre},
                                        {WM_LBUTTONUP, 0, centre},
                                        {WM_LBUTTONDOWN, MK_LBUTTON, centre},
                                        {WM_LBUTTONUP, 0, centre},
                                        {WM_LBUTTONDOWN, MK_LBUTTON, centre},
                                        {WM_LBUTTONUP, 0, centre}}));
  for (const std::string& line : sim::CallLog()) EXPECT_EQ(line.find("SetCursorPos"), std::string::npos) << line;
  // One delay for each of the two clicks; MouseDown and MouseUp add none, and the pauses around
  // cursor moves are absent too.
  EXPECT_EQ(clock_.Sleeps(), (std::vector<int64_t>{20, 20}));
}

TEST_F(ControllerTest, NegativeYWithNonNegativeXSkipsThePreMoveButStillAims) {
  sim::SetForeground(game_);
  c().Click(10, -5, 0.02, "left");
  // Screen y is 89 - 5 = 84, and -5 as a 16-bit high word is 0xfffb. The 50 ms pause of the
  // pre-move is missing, but the final aim with its 1 ms pause remains.
  EXPECT_EQ(sim::CallLog(), (Lines{"SetCursorPos 118 84", "sleep 1", "PostMessageA game WM_LBUTTONDOWN 0x1 0xfffb000a",
                                   "PostMessageA game WM_LBUTTONUP 0x0 0xfffb000a", "sleep 20"}));
}

TEST_F(ControllerTest, ClickButtons) {
  sim::SetForeground(game_);
  const LPARAM centre = (300 << 16) | 400;
  struct Case {
    const char* Button;
    UINT Down;
    WPARAM Flag;
    UINT Up;
  };
  // Button names are matched exactly, including case: whatever is neither "left" nor "middle"
  // becomes a right click, even "Left" and the empty string.
  const Case cases[] = {{"left", WM_LBUTTONDOWN, MK_LBUTTON, WM_LBUTTONUP},
                        {"middle", WM_MBUTTONDOWN, MK_MBUTTON, WM_MBUTTONUP},
                        {"right", WM_RBUTTONDOWN, MK_RBUTTON, WM_RBUTTONUP},
                        {"Left", WM_RBUTTONDOWN, MK_RBUTTON, WM_RBUTTONUP},
                        {"", WM_RBUTTONDOWN, MK_RBUTTON, WM_RBUTTONUP}};
  for (const Case& k : cases) {
    sim::ClearMessages(game_);
    c().Click(-1, -1, 0.02, k.Button);
    EXPECT_EQ(Posted(), (std::vector<Msg>{{k.Down, k.Flag, centre}, {k.Up, 0, centre}})) << k.Button;
  }
}

TEST_F(ControllerTest, MouseDownAndUpKnowOnlyLeftAndRight) {
  sim::SetForeground(game_);
  const LPARAM centre = (300 << 16) | 400;
  // Unlike Click, these two have no middle button, so the name falls through to the right one.
  c().MouseDown(-1, -1, "middle");
  EXPECT_EQ(sim::ButtonsDown(game_), (std::set<int>{VK_RBUTTON}));
  c().MouseUp(-1, -1, "middle");
  c().MouseDown(-1, -1, "right");
  c().MouseUp(-1, -1, "right");
  EXPECT_EQ(Posted(), (std::vector<Msg>{{WM_RBUTTONDOWN, MK_RBUTTON, centre},
                                        {WM_RBUTTONUP, 0, centre},
                                        {WM_RBUTTONDOWN, MK_RBUTTON, centre},
                                        {WM_RBUTTONUP, 0, centre}}));
  EXPECT_TRUE(sim::ButtonsDown(game_).empty());
  EXPECT_TRUE(clock_.Sleeps().empty());  // no pauses of their own
}

// Unlike SendKey, this switches focus even with the game already in front, and it restores the
// cursor without a closing pause. The matching DoSendKeyUp posts the key-up alone.
TEST_F(ControllerTest, SendKeyDownAlwaysFocusesAndRestoresTheCursor) {
  sim::SetForeground(game_);
  c().SendKeyDown("W");
  EXPECT_EQ(sim::CallLog(), (Lines{"GetCursorPos 960 540", "SetForegroundWindow game", "sleep 50",
                                   "PostMessageA game WM_KEYDOWN 0x57 0x1e0001",
                                   "PostMessageA game WM_CHAR 0x57 0x1e0001", "SetCursorPos 960 540"}));
  EXPECT_EQ(sim::KeysDown(game_), (std::set<int>{0x57}));
  sim::ClearCallLog();
  c().DoSendKeyUp("W");
  EXPECT_EQ(sim::CallLog(), (Lines{"PostMessageA game WM_KEYUP 0x57 0xc01e0001"}));
  EXPECT_TRUE(sim::KeysDown(game_).empty());
}

TEST_F(ControllerTest, MouseMoveGoesToTheWindowInFront) {
  sim::SetForeground(other_);
  c().SendMouseMove(5, -3);
  c().SendMouseMove(-200, 0);
  const std::vector<sim::MouseMove> moves = sim::MouseMoves();
  ASSERT_EQ(moves.size(), 2u);
  // Relative moves go through SendInput, which has no target window, so they reach whatever is in
  // front and not the controller's own window.
  EXPECT_EQ(moves[0].Target, other_);
  EXPECT_EQ(moves[0].Dx, 5);
  EXPECT_EQ(moves[0].Dy, -3);
  EXPECT_EQ(moves[1].Dx, -200);
  EXPECT_EQ(sim::CallLog(), (Lines{"SendInput move 5 -3", "SendInput move -200 0"}));
  EXPECT_TRUE(clock_.Sleeps().empty());
  // The size of INPUT on 64-bit Windows, which SendInput expects to be told correctly.
  static_assert(sizeof(INPUT) == 40);
}

TEST_F(ControllerTest, BackgroundModeSkipsTheFocusSwitch) {
  c().BackgroundMode = true;
  sim::SetForeground(other_);
  c().Click(10, 20, 0.02, "left");
  // No switch, no blocking and no 50 ms pre-move, yet the cursor is still placed on the target and
  // is not put back.
  EXPECT_EQ(sim::CallLog(), (Lines{"SetCursorPos 118 109", "sleep 1", "PostMessageA game WM_LBUTTONDOWN 0x1 0x14000a",
                                   "PostMessageA game WM_LBUTTONUP 0x0 0x14000a", "sleep 20"}));
  EXPECT_EQ(sim::Foreground(), other_);
}

TEST_F(ControllerTest, ADisposedControllerStillPostsInput) {
  sim::SetForeground(game_);
  c().Dispose();
  c().SendKey("A", 0.1);
  EXPECT_EQ(Posted().size(), 3u);
}

TEST_F(ControllerTest, InputIsUnblockedOnTheSameThreadWhenTheActionFails) {
  sim::SetForeground(other_);
  sim::MoveUserCursor(500, 400);
  // Fails the button-down, which is inside the action. Click swallows that exception, but the
  // steps that undo the focus switch must still run.
  sim::BeforeNextCall(sim::UserCall::PostMessage, [] { throw std::runtime_error("post failed"); });
  EXPECT_NO_THROW(c().Click(10, 20, 0.02, "left"));
  const Lines log = sim::CallLog();
  // Fatal, because the next line steps back three entries from the end of the log.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ((Lines(log.end() - 3, log.end())), (Lines{"sleep 20", "SetCursorPos 500 400", "BlockInput 0"}));
  EXPECT_FALSE(sim::InputBlocked());
  EXPECT_EQ(sim::CursorPos().x, 500);
}

TEST_F(ControllerTest, InputIsUnblockedWhenTheFocusSwitchItselfFails) {
  sim::SetForeground(other_);
  sim::MoveUserCursor(500, 400);
  sim::BeforeNextCall(sim::UserCall::SetForegroundWindow, [] { throw std::runtime_error("focus failed"); });
  // A failure of the switch itself reaches the caller, unlike a failure inside the action.
  EXPECT_THROW(c().Click(10, 20, 0.02, "left"), std::runtime_error);
  EXPECT_FALSE(sim::InputBlocked());
  EXPECT_EQ(sim::CursorPos().x, 500);

  // A failing pause after the action: the same.
  clock_.ThrowOnNextSleep(20);  // the click's own delay, inside the action: swallowed
  EXPECT_NO_THROW(c().Click(10, 20, 0.02, "left"));
  // The click before this one brought the game to the front; without another window there, no
  // focus switch would take place.
  sim::SetForeground(other_);
  // The first 50 ms pause of a click is the one after focusing. The pre-move has the same length
  // but comes later, and the fault fires only once.
  clock_.ThrowOnNextSleep(50);  // the pause after focusing
  EXPECT_THROW(c().Click(10, 20, 0.02, "left"), std::runtime_error);
  EXPECT_FALSE(sim::InputBlocked());
  EXPECT_EQ(sim::CursorPos().x, 500);
  EXPECT_EQ(sim::CursorPos().y, 400);
}

TEST_F(ControllerTest, FocusSwitchesOfTwoThreadsDoNotInterleave) {
  TimelineClock slow(25);  // pauses also pass for real, 1/25 of their length
  // Replaces the fixture's clock for this test. Both threads are joined before it goes out of
  // scope.
  ScopedClock scoped(slow);
  constexpr int kRounds = 25;
  std::thread clicker([&] {
    for (int i = 0; i < kRounds; ++i) {
      sim::SetForeground(other_);
      sim::MoveUserCursor(100 + i, 100);
      // A click at the centre does not move the cursor, so every SetCursorPos in the log is a
      // restore. The check below relies on that.
      c().Click(-1, -1, 0.02, "left");
    }
  });
  std::thread presser([&] {
    for (int i = 0; i < kRounds; ++i) {
      sim::SetForeground(other_);
      // Uses other points than the clicker does, so a restore of the wrong thread's position would
      // be noticed.
      sim::MoveUserCursor(700, 100 + i);
      c().SendKey("1", 0.05);
    }
  });
  clicker.join();
  presser.join();

  // Every switch saves the cursor, and the next cursor move is its own restore of that
  // point, before any other switch begins.
  std::optional<std::string> open;
  int switches = 0;
  for (const std::string& line : sim::CallLog()) {
    if (line == "BlockInput 1") {
      EXPECT_FALSE(open.has_value()) << "input blocked inside another switch";
    } else if (line.rfind("GetCursorPos ", 0) == 0) {
      // An open save means that another switch has not restored its cursor yet. Stopping here with
      // a fatal check is fine because both threads have already been joined.
      ASSERT_FALSE(open.has_value()) << "two focus switches interleave";
      open = line.substr(std::string("GetCursorPos ").size());
      ++switches;
    } else if (line.rfind("SetCursorPos ", 0) == 0) {
      ASSERT_TRUE(open.has_value()) << line;
      EXPECT_EQ(line.substr(std::string("SetCursorPos ").size()), *open);
      open.reset();
    }
  }
  EXPECT_FALSE(open.has_value());
  // The number is not fixed: one thread may bring the game to the front just before the other
  // acts, which then needs no switch.
  EXPECT_GT(switches, 0);
  EXPECT_FALSE(sim::InputBlocked());
  // Each round posts two messages for the click and three for the tap, so 25 rounds give 125 and
  // none may be lost.
  EXPECT_EQ(Posted().size(), static_cast<size_t>(kRounds) * 5);
}

TEST_F(ControllerTest, ReleaseAllLeavesNoKeyOrButtonDown) {
  sim::SetForeground(game_);
  c().SendKeyDown("W");
  c().SendKeyDown("LSHIFT");
  c().SendKeyDown("w");  // already down
  c().MouseDown(-1, -1, "right");
  c().MouseDown(5, 6, "left");
  c().SendKey("E", 0.1);
  // Held keys are listed in the order they were pressed. The repeated "w" adds no second entry,
  // and the tapped E is gone because its key-up was posted.
  EXPECT_EQ(c().HeldKeys(), (std::vector<int>{0x57, 0xA0}));
  EXPECT_EQ(c().HeldButtons(), (std::vector<int>{VK_RBUTTON, VK_LBUTTON}));
  EXPECT_EQ(sim::KeysDown(game_), (std::set<int>{0x57, 0xA0}));
  EXPECT_EQ(sim::ButtonsDown(game_), (std::set<int>{VK_LBUTTON, VK_RBUTTON}));

  sim::ClearMessages(game_);
  c().ReleaseAll();
  // Keys are released before buttons, each group in reverse order of pressing. A button comes up
  // at the point where it went down: (5, 6) for the left one, the centre for the right.
  EXPECT_EQ(Posted(), (std::vector<Msg>{{WM_KEYUP, 0xA0, kUp},
                                        {WM_KEYUP, 0x57, kUp},
                                        {WM_LBUTTONUP, 0, (6 << 16) | 5},
                                        {WM_RBUTTONUP, 0, (300 << 16) | 400}}));
  EXPECT_TRUE(sim::KeysDown(game_).empty());
  EXPECT_TRUE(sim::ButtonsDown(game_).empty());
  EXPECT_TRUE(c().HeldKeys().empty());
  EXPECT_TRUE(c().HeldButtons().empty());
  sim::ClearMessages(game_);
  // The first call emptied the record, so a second one posts nothing.
  c().ReleaseAll();
  EXPECT_TRUE(Posted().empty());
}

TEST_F(ControllerTest, ReleaseAllCoversAHoldCutShortAndSkipsKeysReleasedDirectly) {
  sim::SetForeground(game_);
  clock_.ThrowOnNextSleep(500);  // the hold's pause fails: the key never comes up
  c().SendKey("D", 0.5);
  EXPECT_EQ(sim::KeysDown(game_), (std::set<int>{0x44}));

  c().SendKeyDown("S");
  // Held keys are tracked through the controller's own PostMessage, so a key-up sent this way
  // counts as a release and ReleaseAll does not repeat it.
  c().PostMessage(game_, WM_KEYUP, 0x53, kUp);  // released by the caller itself
  EXPECT_EQ(c().HeldKeys(), (std::vector<int>{0x44}));

  sim::ClearMessages(game_);
  c().ReleaseAll();
  EXPECT_EQ(Posted(), (std::vector<Msg>{{WM_KEYUP, 0x44, kUp}}));
  EXPECT_TRUE(sim::KeysDown(game_).empty());
}

TEST_F(ControllerTest, AReleaseThatFailsToPostStaysHeldForReleaseAll) {
  sim::SetForeground(game_);
  c().SendKeyDown("X");
  c().SendKeyDown("W");
  c().MouseDown(-1, -1, "right");
  // Posting fails for a moment: the releases of the handlers do not reach the game.
  sim::SetFault(sim::UserCall::PostMessage, true);
  c().DoSendKeyUp("X");
  c().MouseUp(-1, -1, "right");
  c().SendKey("W", 0.1);  // a tap's key-up as well
  // A key leaves the record only once its key-up has been posted. The failed tap of W neither
  // removes nor duplicates its entry, so the order stays X, W.
  EXPECT_EQ(c().HeldKeys(), (std::vector<int>{0x58, 0x57}));
  EXPECT_EQ(c().HeldButtons(), (std::vector<int>{VK_RBUTTON}));
  // Still failing: ReleaseAll keeps all of it for the next try.
  c().ReleaseAll();
  EXPECT_EQ(c().HeldKeys(), (std::vector<int>{0x58, 0x57}));
  EXPECT_EQ(c().HeldButtons(), (std::vector<int>{VK_RBUTTON}));
  EXPECT_EQ(sim::KeysDown(game_), (std::set<int>{0x58, 0x57}));

  sim::SetFault(sim::UserCall::PostMessage, false);
  sim::ClearMessages(game_);
  c().ReleaseAll();
  // With posting restored, the kept record is enough to release everything, W before X because W
  // was pressed later.
  EXPECT_EQ(Posted(), (std::vector<Msg>{{WM_KEYUP, 0x57, kUp}, {WM_KEYUP, 0x58, kUp}, {WM_RBUTTONUP, 0, (300 << 16) | 400}}));
  EXPECT_TRUE(sim::KeysDown(game_).empty());
  EXPECT_TRUE(sim::ButtonsDown(game_).empty());
  EXPECT_TRUE(c().HeldKeys().empty());
  EXPECT_TRUE(c().HeldButtons().empty());
}

TEST_F(ControllerTest, DisposingOrDestroyingTheControllerReleasesWhatItHolds) {
  sim::SetForeground(game_);
  c().SendKeyDown("W");
  c().Dispose();
  EXPECT_TRUE(sim::KeysDown(game_).empty());
  // Pressed after Dispose on purpose: input is still tracked then, and the destructor has to
  // release it.
  c().MouseDown(-1, -1, "right");
  controller_.reset();
  EXPECT_TRUE(sim::ButtonsDown(game_).empty());
}

}  // namespace
}  // namespace zelvo
