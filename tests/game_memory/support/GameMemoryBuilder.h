#pragma once
// The game's memory (GameMemoryLayout.h) laid out in a simulated process named
// "EM-Win64-Shipping", with a main window handle and a main module of its own.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sim/processes.h"
#include "tests/game_memory/support/GameMemoryLayout.h"

namespace zelvo::memsim {

inline constexpr const char* kGameProcessName = "EM-Win64-Shipping";

struct BuilderOptions : LayoutOptions {
  std::string ProcessName = kGameProcessName;
  HWND MainWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10010));
  std::uint32_t ModuleSize = 0x400000;  // 4 MiB
  std::uint8_t ModuleFill = 0x00;        // byte the module's image is filled with
};

namespace detail {
// The simulated process and its memory as a MemorySpace; made before the layout writes.
class SimProcessSpace : public MemorySpace {
 public:
  explicit SimProcessSpace(const BuilderOptions& options);
  bool Map(std::uint64_t address, std::uint64_t size) override;
  bool Write(std::uint64_t address, const void* data, std::size_t size) override;
  std::size_t Read(std::uint64_t address, void* out, std::size_t size) const override;

  std::shared_ptr<sim::Process> process_;
};
// Made before the layout that writes into it.
struct SimProcessHolder {
  explicit SimProcessHolder(const BuilderOptions& options) : simSpace_(options) {}
  SimProcessSpace simSpace_;
};
}  // namespace detail

class GameMemoryBuilder : private detail::SimProcessHolder, public GameMemoryLayout {
 public:
  explicit GameMemoryBuilder(const BuilderOptions& options = {});
  ~GameMemoryBuilder();  // ends the process
  GameMemoryBuilder(const GameMemoryBuilder&) = delete;
  GameMemoryBuilder& operator=(const GameMemoryBuilder&) = delete;

  const BuilderOptions& Options() const { return builderOptions_; }
  std::shared_ptr<sim::Process> Process() const { return simSpace_.process_; }
  sim::MemoryImage& Memory() const { return simSpace_.process_->Memory(); }
  std::uint32_t ProcessId() const { return simSpace_.process_->Id(); }

 private:
  BuilderOptions builderOptions_;
};

}  // namespace zelvo::memsim
