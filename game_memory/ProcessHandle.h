/*
 * Wraps one Win32 process handle in a move-only owner, so CloseHandle runs once, on Close, on
 * destruction, or when another handle is moved in.
 */
#pragma once
// Owns a process handle and closes it when it goes.

#include <utility>

#include "platform/win32.h"

namespace zelvo {

class ProcessHandle {
 public:
  ProcessHandle() = default;
  explicit ProcessHandle(HANDLE handle) : handle_(handle) {}
  ~ProcessHandle() { Close(); }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ProcessHandle(ProcessHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ProcessHandle& operator=(ProcessHandle&& other) noexcept {
    // Without this test, a self-move would close the handle and leave the object empty. Otherwise
    // the old handle is closed before the new one is taken.
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  void Close() {
    if (handle_ != nullptr) {
      ::CloseHandle(handle_);
      handle_ = nullptr;
    }
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace zelvo
