#pragma once
// Starts the stand-in game (EM-Win64-Shipping.exe, beside the test executable) with its
// shared-memory record, and reads what its window received. Ends it when destroyed.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/stand_in_game/StandInRecord.h"

namespace zelvo::standin {

struct TextOnScreen {
  int X = 0;  // client pixels of the text's top-left corner
  int Y = 0;
  std::string Text;  // UTF-8
};

class StandInGame {
 public:
  // Starts the game and waits until its window is shown; throws std::runtime_error if not.
  explicit StandInGame(const std::vector<TextOnScreen>& texts = {});
  ~StandInGame();
  StandInGame(const StandInGame&) = delete;
  StandInGame& operator=(const StandInGame&) = delete;

  HWND Window() const { return reinterpret_cast<HWND>(record_->Window); }
  DWORD ProcessId() const { return record_->ProcessId; }
  HANDLE ProcessHandle() const { return process_; }
  const Record& Shared() const { return *record_; }

  // Input messages (keys, characters, mouse buttons; not mouse moves) received since the
  // last ClearInput, oldest first.
  std::vector<RecordedMessage> Input() const;
  void ClearInput();
  // Waits until at least `count` input messages arrived (or the time ran out); the messages.
  std::vector<RecordedMessage> WaitForInput(std::size_t count,
                                            std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Waits until the game has handled everything posted to it so far.
  void Sync() const;
  // Whether the process is still running.
  bool Running() const;

 private:
  HANDLE mapping_ = nullptr;
  Record* record_ = nullptr;
  HANDLE process_ = nullptr;
  std::int32_t inputFrom_ = 0;
};

// The executable's own folder, with a final backslash.
std::wstring ExecutableFolder();
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

}  // namespace zelvo::standin
