/*
 * Starts a simulated process with its own main module and exposes that process's memory to the
 * layout code as a MemorySpace. The process is started first, the layout then writes through it,
 * and destroying the builder ends it.
 */
#include "tests/game_memory/support/GameMemoryBuilder.h"

namespace zelvo::memsim {
namespace detail {

SimProcessSpace::SimProcessSpace(const BuilderOptions& options) {
  sim::ProcessOptions process;
  process.Name = options.ProcessName;
  process.MainWindow = options.MainWindow;
  process.ModuleBase = options.ModuleBase;
  process.ModuleSize = options.ModuleSize;
  process_ = sim::StartProcess(process);
  // Has to come before the layout plants its bytes, which a later fill would overwrite.
  if (options.ModuleFill != 0) process_->Memory().Fill(options.ModuleBase, options.ModuleFill, options.ModuleSize);
}

bool SimProcessSpace::Map(std::uint64_t address, std::uint64_t size) { return process_->Memory().Map(address, size); }

bool SimProcessSpace::Write(std::uint64_t address, const void* data, std::size_t size) {
  return process_->Memory().Write(address, data, size);
}

std::size_t SimProcessSpace::Read(std::uint64_t address, void* out, std::size_t size) const {
  return process_->Memory().Read(address, out, size);
}

}  // namespace detail

GameMemoryBuilder::GameMemoryBuilder(const BuilderOptions& options)
    : detail::SimProcessHolder(options), GameMemoryLayout(options, simSpace_), builderOptions_(options) {}

// A pointer handed out by Process() may outlive this call, but the process has ended by then.
GameMemoryBuilder::~GameMemoryBuilder() { sim::EndProcess(simSpace_.process_->Id()); }

}  // namespace zelvo::memsim
