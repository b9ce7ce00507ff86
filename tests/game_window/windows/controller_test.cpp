// The keyboard and mouse controller on Windows: what the stand-in game's window receives,
// the focus switch with the cursor put back, held input released, relative moves.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game_window/KeyboardMouseController.h"
#include "game_window/WindowHelper.h"
#include "tests/stand_in_game/OwnWindow.h"
#include "tests/stand_in_game/StandInGame.h"

namespace zelvo {
namespace {

namespace s = standin;

struct Expected {
  UINT Message;
  WPARAM WParam;
  LPARAM LParam;
};

// Bits 0 to 15 are the repeat count, 1, and the next eight the scan code. The tests expect the
// same scan code for every key, whichever key is sent.
constexpr LPARAM kDown = 0x001E0001;
// Bits 30 and 31 mark the key as previously down and now released. In a 64-bit LPARAM the value
// stays positive, 3223191553; sign extension would make it negative and fail the comparison.
constexpr LPARAM kUp = 0xC01E0001;  // not sign-extended

void ExpectInput(const std::vector<s::RecordedMessage>& got, const std::vector<Expected>& want) {
  // A fatal size check keeps the loop from indexing past the shorter list. It leaves only this
  // helper, so the calling test carries on after a mismatch.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    EXPECT_EQ(got[i].Message, want[i].Message);
    EXPECT_EQ(got[i].WParam, static_cast<std::uint64_t>(want[i].WParam));
    EXPECT_EQ(got[i].LParam, static_cast<std::int64_t>(want[i].LParam));
  }
}

// Packs a client point as mouse messages carry it, y in the high word and x in the low one: (100,
// 200) gives 200 * 65536 + 100 = 13107300. The mask keeps a negative x from overwriting y.
LPARAM Position(int x, int y) { return static_cast<LPARAM>((static_cast<std::uint32_t>(y) << 16) | (x & 0xFFFF)); }

POINT Cursor() {
  POINT p{};
  GetCursorPos(&p);
  return p;
}

// The cursor once it has stopped moving (the system moves it asynchronously).
POINT SettledCursor() {
  POINT last = Cursor();
  int same = 0;
  // Settled means five equal readings in a row, 10 ms apart, and any movement restarts the count.
  // After 200 rounds, about two seconds, the last reading is returned even if the cursor is still
  // moving.
  for (int i = 0; i < 200 && same < 5; ++i) {
    Sleep(10);
    const POINT now = Cursor();
    same = (now.x == last.x && now.y == last.y) ? same + 1 : 0;
    last = now;
  }
  return last;
}

POINT ClientToScreenPoint(HWND window, int x, int y) {
  POINT p{x, y};
  ClientToScreen(window, &p);
  return p;
}

// Brings a window to the front and waits until the system agrees.
bool BringToFront(HWND window) {
  for (int i = 0; i < 200; ++i) {
    if (GetForegroundWindow() == window) return true;
    // Windows may refuse or delay a focus change, so the request is repeated for about two seconds
    // instead of being trusted once.
    SetForegroundWindow(window);
    Sleep(10);
  }
  // One more look, because the change may have arrived during the last sleep.
  return GetForegroundWindow() == window;
}

// One game process serves the whole suite, while each test gets a fresh controller. Tests
// therefore share the game's window and its recorded input, and SetUp has to clear what an earlier
// test left.
class ControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { game_ = std::make_unique<s::StandInGame>(); }
  static void TearDownTestSuite() { game_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(game_->Running());
    // The controller is built with the real client size, from which the centre positions expected
    // for clicks at (-1, -1) follow.
    const WindowSize size = WindowHelper::GetWindowSize(game_->Window());
    controller_ = std::make_unique<KeyboardMouseController>(game_->Window(), size.Width, size.Height);
    controller_->BackgroundMode = false;
    // Sync before ClearInput: input still on its way from an earlier test must be in the list
    // before it is emptied, or it would count as this test's.
    game_->Sync();
    game_->ClearInput();
  }
  void TearDown() override {
    // A test may end with keys or buttons down; they are lifted while the controller still exists,
    // so the shared game does not carry them into the next test.
    controller_->ReleaseAll();
    controller_.reset();
  }

  // The count is how many messages the test expects. ExpectInput compares the size again, so a
  // shortfall shows up as a size mismatch.
  std::vector<s::RecordedMessage> Received(std::size_t count) {
    game_->Sync();
    return game_->WaitForInput(count);
  }

  static std::unique_ptr<s::StandInGame> game_;
  std::unique_ptr<KeyboardMouseController> controller_;
};
std::unique_ptr<s::StandInGame> ControllerTest::game_;

TEST_F(ControllerTest, TheGameWindowHasTheClientSizeOfTheGame) {
  const WindowSize size = WindowHelper::GetWindowSize(game_->Window());
  EXPECT_EQ(size.Width, s::kClientWidth);
  EXPECT_EQ(size.Height, s::kClientHeight);
  const RECT rect = WindowHelper::GetWindowRect(game_->Window());
  EXPECT_GT(rect.right - rect.left, s::kClientWidth);  // the frame is part of it
  EXPECT_GT(rect.bottom - rect.top, s::kClientHeight);
}

TEST_F(ControllerTest, TapsAndHoldsArriveInOrderWithTheirParameters) {
  ASSERT_TRUE(BringToFront(game_->Window()));
  controller_->SendKey("W", 0.1);
  controller_->SendKey("e", 0.15);
  controller_->SendKey("SPACE", 0);
  // The taps of 0.1 s and 0 s bring a WM_CHAR between down and up, while the 0.15 s hold does not,
  // giving 3 + 2 + 3 = 8 messages. The lower-case "e" still maps to 0x45, and WM_CHAR carries the
  // key code, not a typed letter.
  ExpectInput(Received(8), {
                               {WM_KEYDOWN, 0x57, kDown},
                               {WM_CHAR, 0x57, kDown},
                               {WM_KEYUP, 0x57, kUp},
                               {WM_KEYDOWN, 0x45, kDown},
                               {WM_KEYUP, 0x45, kUp},
                               {WM_KEYDOWN, 0x20, kDown},
                               {WM_CHAR, 0x20, kDown},
                               {WM_KEYUP, 0x20, kUp},
                           });
}

// A one-character name outside the table takes the keyboard layout's key (VkKeyScanA).
TEST_F(ControllerTest, OneCharacterNamesUseTheKeyboardLayout) {
  EXPECT_EQ(KeyboardMouseController::GetKeyByStr("X"), 0x58);
  EXPECT_EQ(KeyboardMouseController::GetKeyByStr("x"), 0x58);
  EXPECT_EQ(KeyboardMouseController::GetKeyByStr("G"), 0x47);
  // A longer name that is not in the table gives 0, so 0 means no key.
  EXPECT_EQ(KeyboardMouseController::GetKeyByStr("F5"), 0);
  ASSERT_TRUE(BringToFront(game_->Window()));
  controller_->SendKey("x", 0.1);
  ExpectInput(Received(3), {{WM_KEYDOWN, 0x58, kDown}, {WM_CHAR, 0x58, kDown}, {WM_KEYUP, 0x58, kUp}});
}

// WM_CHAR carries the virtual-key code; with the ANSI entry a code page such as 936 takes
// the codes 0xA0 to 0xA5 for lead bytes and merges them with the next character.
TEST_F(ControllerTest, CharacterMessagesArriveUnchangedWhateverTheCodePage) {
  // When the variable is set, the process must really run under that code page, or the test would
  // pass without exercising it. Unset, the test accepts whichever page is active.
  if (const char* acp = std::getenv("ZELVO_EXPECT_ACP")) {
    ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(acp)));
  }
  ASSERT_TRUE(BringToFront(game_->Window()));
  // The six left and right modifiers have the codes 0xA0 to 0xA5, and each is followed by another
  // key here, so a merged pair of characters would change the messages received.
  const std::vector<std::string> keys = {"LSHIFT", "W", "RALT", "LCTRL", "A", "RSHIFT", "LALT", "RCTRL", "1"};
  std::vector<Expected> want;
  for (const std::string& key : keys) {
    controller_->SendKey(key, 0);
    // The expected code comes from the same lookup the controller offers, so this test is about
    // delivery and not about the table's contents.
    const WPARAM vk = static_cast<WPARAM>(KeyboardMouseController::GetKeyByStr(key));
    want.push_back({WM_KEYDOWN, vk, kDown});
    want.push_back({WM_CHAR, vk, kDown});
    want.push_back({WM_KEYUP, vk, kUp});
  }
  ExpectInput(Received(want.size()), want);
}

TEST_F(ControllerTest, ClicksAtAPointMoveTheCursorThereAndAtTheCentreLeaveItAlone) {
  ASSERT_TRUE(BringToFront(game_->Window()));
  controller_->Click(100, 200, 0.02, "left");
  const POINT at = ClientToScreenPoint(game_->Window(), 100, 200);
  EXPECT_EQ(Cursor().x, at.x);
  EXPECT_EQ(Cursor().y, at.y);
  // The cursor is moved off the clicked point first; otherwise a centre click that put it back
  // there would go unnoticed.
  SetCursorPos(at.x + 7, at.y + 9);
  controller_->Click(-1, -1, 0.02, "middle");
  controller_->Click(-1, -1, 0.02, "right");
  EXPECT_EQ(Cursor().x, at.x + 7);
  EXPECT_EQ(Cursor().y, at.y + 9);
  const LPARAM centre = Position(s::kClientWidth / 2, s::kClientHeight / 2);
  // The down messages carry their button's flag and the up messages 0, since the button no longer
  // counts as held. A click at (-1, -1) reports the middle of the client area.
  ExpectInput(Received(6), {
                               {WM_LBUTTONDOWN, MK_LBUTTON, Position(100, 200)},
                               {WM_LBUTTONUP, 0, Position(100, 200)},
                               {WM_MBUTTONDOWN, MK_MBUTTON, centre},
                               {WM_MBUTTONUP, 0, centre},
                               {WM_RBUTTONDOWN, MK_RBUTTON, centre},
                               {WM_RBUTTONUP, 0, centre},
                           });
}

// Another window in front: the controller focuses the game, clicks and puts the user's cursor
// back. BlockInput fails here (as on Windows without the right): the click still happens.
TEST_F(ControllerTest, WithAnotherWindowInFrontTheGameIsFocusedAndTheCursorRestored) {
  s::OwnWindow other(400, 300, 900, 500);
  ASSERT_TRUE(BringToFront(other.Window()));
  // A place unlike the click's target, so that a cursor left on the target would be noticed.
  SetCursorPos(1000, 600);
  controller_->Click(320, 240, 0.02, "left");
  EXPECT_EQ(GetForegroundWindow(), game_->Window());
  EXPECT_EQ(Cursor().x, 1000);
  EXPECT_EQ(Cursor().y, 600);
  ExpectInput(Received(2), {
                               {WM_LBUTTONDOWN, MK_LBUTTON, Position(320, 240)},
                               {WM_LBUTTONUP, 0, Position(320, 240)},
                           });

  // The first click left the game in front, so the other window must come forward again for the
  // key to go through the focus switch too.
  ASSERT_TRUE(BringToFront(other.Window()));
  // Drops the click's two messages, so that the three counted below belong to the key tap.
  game_->ClearInput();
  SetCursorPos(950, 550);
  controller_->SendKey("F", 0.1);
  EXPECT_EQ(GetForegroundWindow(), game_->Window());
  EXPECT_EQ(Cursor().x, 950);
  EXPECT_EQ(Cursor().y, 550);
  EXPECT_EQ(Received(3).size(), 3u);
}

TEST_F(ControllerTest, ReleaseAllLiftsEveryHeldKeyAndButton) {
  controller_->SendKeyDown("W");
  controller_->SendKeyDown("LSHIFT");
  controller_->MouseDown(-1, -1, "right");
  // Held keys are listed in the order they were pressed, and buttons are kept in a list of their
  // own.
  EXPECT_EQ(controller_->HeldKeys(), (std::vector<int>{0x57, 0xA0}));
  EXPECT_EQ(controller_->HeldButtons(), (std::vector<int>{VK_RBUTTON}));
  controller_->ReleaseAll();
  EXPECT_TRUE(controller_->HeldKeys().empty());
  EXPECT_TRUE(controller_->HeldButtons().empty());
  const LPARAM centre = Position(s::kClientWidth / 2, s::kClientHeight / 2);
  // The key pressed last comes up first, and the button follows both keys. A plain key down also
  // sends WM_CHAR, hence five messages before the release and three from it.
  ExpectInput(Received(8), {
                               {WM_KEYDOWN, 0x57, kDown},
                               {WM_CHAR, 0x57, kDown},
                               {WM_KEYDOWN, 0xA0, kDown},
                               {WM_CHAR, 0xA0, kDown},
                               {WM_RBUTTONDOWN, MK_RBUTTON, centre},
                               {WM_KEYUP, 0xA0, kUp},
                               {WM_KEYUP, 0x57, kUp},
                               {WM_RBUTTONUP, 0, centre},
                           });
}

// With the prefix's mouse acceleration off, a relative move moves the cursor by exactly the
// counts sent.
TEST_F(ControllerTest, RelativeMovesArriveAsSent) {
  ASSERT_TRUE(BringToFront(game_->Window()));
  const POINT start = ClientToScreenPoint(game_->Window(), 640, 360);
  struct Move {
    int Dx;
    int Dy;
  };
  // Both signs, both axes alone and a single count are covered. Starting well inside the window
  // leaves room for the largest move, as a cursor stopped by a screen edge would fall short.
  for (const Move move : {Move{5, -3}, Move{40, 25}, Move{-120, 60}, Move{1, 0}, Move{0, -200}}) {
    SCOPED_TRACE(std::to_string(move.Dx) + ", " + std::to_string(move.Dy));
    // Every move starts from the same point, so an error in one cannot carry over to the next.
    SetCursorPos(start.x, start.y);
    // The cursor must have arrived before the relative move is sent, or the tail of this
    // positioning would be measured as part of it.
    const POINT before = SettledCursor();
    ASSERT_EQ(before.x, start.x);
    ASSERT_EQ(before.y, start.y);
    controller_->SendMouseMove(move.Dx, move.Dy);
    const POINT now = SettledCursor();
    EXPECT_EQ(now.x - start.x, move.Dx);
    EXPECT_EQ(now.y - start.y, move.Dy);
  }
}

}  // namespace
}  // namespace zelvo
