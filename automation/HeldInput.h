#pragma once
// Scope guards for input held in the game: whatever way a pass or a service ends, the keys
// and buttons it pressed and has not released yet are released on the way out.

#include <string>
#include <utility>
#include <vector>

#include "game_window/KeyboardMouseController.h"

namespace zelvo::automation_detail {

// Runs a function when the scope ends, however it ends; the function must not throw out.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() {
    try {
      f_();
    } catch (...) {
    }
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

// Keys and buttons a scope holds down. Press through it (or mark what a service left held)
// and release through it; what is still held at the end of the scope is released then,
// newest first.
class HeldInput {
 public:
  explicit HeldInput(KeyboardMouseController* controller) : controller_(controller) {}
  ~HeldInput() {
    try {
      ReleaseAll();
    } catch (...) {
    }
  }
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;

  // SendKeyDown, remembered.
  void KeyDown(const std::string& name) {
    Mark(name);
    controller_->SendKeyDown(name);
  }
  // Remembers a key that something else pressed (or may have pressed).
  void Mark(const std::string& name) {
    for (const Item& item : items_) {
      if (!item.IsButton && item.Name == name) return;
    }
    items_.push_back(Item{false, name, 0, 0});
  }
  // DoSendKeyUp, forgotten.
  void KeyUp(const std::string& name) {
    Unmark(false, name);
    controller_->DoSendKeyUp(name);
  }
  // Forgets a key that was released some other way.
  void Forget(const std::string& name) { Unmark(false, name); }

  // MouseDown at (x, y), remembered with its point.
  void ButtonDown(int x, int y, const std::string& button) {
    Unmark(true, button);
    items_.push_back(Item{true, button, x, y});
    controller_->MouseDown(x, y, button);
  }
  // MouseUp at the point of its press, forgotten.
  void ButtonUp(const std::string& button) {
    int x = -1;
    int y = -1;
    for (const Item& item : items_) {
      if (item.IsButton && item.Name == button) {
        x = item.X;
        y = item.Y;
      }
    }
    Unmark(true, button);
    controller_->MouseUp(x, y, button);
  }

  // Releases everything still remembered, newest first.
  void ReleaseAll() {
    while (!items_.empty()) {
      const Item item = items_.back();
      items_.pop_back();
      if (item.IsButton) {
        controller_->MouseUp(item.X, item.Y, item.Name);
      } else {
        controller_->DoSendKeyUp(item.Name);
      }
    }
  }

  bool Empty() const { return items_.empty(); }

 private:
  struct Item {
    bool IsButton;
    std::string Name;
    int X;
    int Y;
  };

  void Unmark(bool isButton, const std::string& name) {
    for (auto it = items_.begin(); it != items_.end();) {
      if (it->IsButton == isButton && it->Name == name) {
        it = items_.erase(it);
      } else {
        ++it;
      }
    }
  }

  KeyboardMouseController* controller_;
  std::vector<Item> items_;
};

}  // namespace zelvo::automation_detail
