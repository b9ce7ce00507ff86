// memory_bench: SearchPattern over a 256 MB simulated module for each of the nine patterns,
// as throughput and as a ratio to a memmem scan of the pattern's longest fixed run over the
// same chunks; then the ReadProcessMemory calls and the time of one entity walk of a battle of
// 1,000 entities with class chains of five.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game_memory/BattleEntitiesAPI.h"
#include "game_memory/OffsetFinder.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "tests/game_memory/support/GameMemoryBuilder.h"

namespace {

using zelvo::BattleEntitiesAPI;
using zelvo::OffsetFinder;
using zelvo::memsim::BuilderOptions;
using zelvo::memsim::GameMemoryBuilder;
using Clock = std::chrono::steady_clock;

// A whole number of 1 MB blocks, so the block-wise fill in SearchBench ends exactly at the
// module's end.
constexpr std::uint32_t kModuleSize = 256u << 20;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Longest run of fixed bytes of a pattern.
std::vector<std::uint8_t> LongestRun(std::string_view pattern) {
  const zelvo::BytePattern p = OffsetFinder::ParsePattern(pattern);
  std::vector<std::uint8_t> best, run;
  // The index runs one past the last byte so that a run reaching the pattern's end is also
  // compared; the size test comes first and keeps Mask from being read there. For two fixed bytes,
  // a wildcard and three fixed bytes, the result is the last three.
  for (std::size_t i = 0; i <= p.Bytes.size(); ++i) {
    if (i < p.Bytes.size() && p.Mask[i]) {
      run.push_back(p.Bytes[i]);
      continue;
    }
    // Strictly greater, so the first of several equally long runs is kept.
    if (run.size() > best.size()) best = run;
    run.clear();
  }
  return best;
}

// The same chunked reads as the search, each chunk scanned with memmem for `needle`.
std::size_t MemmemScan(HANDLE process, std::uint64_t base, std::size_t patternLength,
                       const std::vector<std::uint8_t>& needle) {
  std::vector<std::uint8_t> chunk(0x100000);
  std::size_t found = 0;
  // Neighbouring chunks overlap by patternLength - 1 bytes, so a full pattern cut by one chunk's
  // end lies whole in the next. A 7-byte pattern gives a step of 1,048,576 - 6 = 1,048,570.
  const std::int64_t step = 0x100000 - static_cast<std::int64_t>(patternLength - 1);
  for (std::int64_t pos = 0; pos < kModuleSize; pos += step) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kModuleSize - pos, 0x100000));
    SIZE_T read = 0;
    // A chunk that cannot be read is skipped and the scan goes on with the next.
    if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(base + pos), chunk.data(), want, &read)) continue;
    const std::uint8_t* p = chunk.data();
    const std::uint8_t* end = chunk.data() + read;
    while (p < end) {
      const void* hit = memmem(p, static_cast<std::size_t>(end - p), needle.data(), needle.size());
      if (hit == nullptr) break;
      ++found;
      // Advancing by one byte rather than by the needle's length counts overlapping hits too:
      // three equal bytes hold a two-byte run of that value twice.
      p = static_cast<const std::uint8_t*>(hit) + 1;
    }
  }
  return found;
}

void SearchBench() {
  BuilderOptions o;
  o.ModuleSize = kModuleSize;
  o.GWorldOffset = kModuleSize - 0x100000;
  o.GNamesOffset = kModuleSize - 0x80000;
  o.GEngineOffset = kModuleSize - 0x100000 + 0x40;
  o.GWorldReferenceAt = -1;
  o.GNamesReferenceAt = -1;
  o.GEngineReferenceAt = -1;
  GameMemoryBuilder game(o);
  // Code-like bytes: mostly random, with the patterns' own bytes common.
  {
    // The fixed seed gives the same module bytes on every run, which keeps results comparable.
    std::mt19937_64 rng(42);
    const std::uint8_t common[] = {0x48, 0x8B, 0x89, 0x8D, 0x4C, 0x85, 0x74, 0x0F, 0x84, 0xE8, 0x33, 0x41, 0x00};
    std::vector<std::uint8_t> block(0x100000);
    for (std::uint32_t at = 0; at < kModuleSize; at += 0x100000) {
      for (std::size_t i = 0; i < block.size(); i += 8) {
        // One 64-bit draw supplies eight bytes, taken from the low end by the shift in the inner
        // loop.
        std::uint64_t r = rng();
        for (int k = 0; k < 8; ++k, r >>= 8) {
          const std::uint8_t b = static_cast<std::uint8_t>(r);
          // About a quarter of the bytes, those with both low bits clear, are swapped for an entry
          // of `common` chosen by the upper six bits. Byte 0x14 gives index 5 and so 0x85, while
          // 0x15 stays as it is.
          block[i + k] = (b & 3) == 0 ? common[(b >> 2) % sizeof(common)] : b;
        }
      }
      game.WriteModule(at, block);
    }
  }
  // Near the module's end: one instance of every pattern.
  std::int64_t at = kModuleSize - 0x200000;
  // Planting has to follow the fill, which writes over the whole module. The seven references
  // stand 0x1000 apart and leave `at` 0x7000 past the start, where the GNames one goes, with the
  // GEngine one 0x1000 further on.
  for (int k = 1; k <= 7; ++k, at += 0x1000) game.PlantGWorldReference(k, at, o.GWorldOffset);
  game.PlantGNamesReference(at, o.GNamesOffset);
  game.PlantGEngineReference(at + 0x1000, o.GEngineOffset);

  // Log lines are swallowed so that writing them does not count towards the measured times.
  zelvo::SetLogSink([](std::string_view) {});
  OffsetFinder finder(zelvo::memsim::kGameProcessName);
  // This handle serves the memmem baseline only; the finder is given the process name instead.
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, game.ProcessId());

  std::vector<std::pair<std::string, std::string_view>> patterns;
  // The pattern table counts from 0, while the printed names and PlantGWorldReference count from
  // 1.
  for (int k = 0; k < 7; ++k) patterns.emplace_back("GWorld " + std::to_string(k + 1), zelvo::kGWorldPatterns[k]);
  patterns.emplace_back("GNames", zelvo::kGNamesPattern);
  patterns.emplace_back("GEngine", zelvo::kGEnginePattern);

  std::printf("SearchPattern over a %u MB module (best of 3 each)\n", kModuleSize >> 20);
  std::printf("%-9s %8s %10s %14s %14s %7s\n", "pattern", "matches", "run bytes", "search MB/s", "memmem MB/s",
              "ratio");
  double worst = 1e9;
  for (const auto& [name, pattern] : patterns) {
    const std::vector<std::uint8_t> needle = LongestRun(pattern);
    // The baseline gets the length of the whole pattern, not of the needle, because that length
    // sets the chunk overlap.
    const std::size_t length = OffsetFinder::ParsePattern(pattern).Bytes.size();
    double search = 1e9, baseline = 1e9;
    std::size_t matches = 0, runMatches = 0;
    for (int round = 0; round < 3; ++round) {
      auto t0 = Clock::now();
      matches = finder.SearchPattern(pattern).size();
      auto t1 = Clock::now();
      runMatches = MemmemScan(process, game.ModuleBase(), length, needle);
      auto t2 = Clock::now();
      // Search and baseline run back to back in each round, and each keeps its own fastest time,
      // so a single disturbed round does not spoil the ratio.
      search = std::min(search, Seconds(t1 - t0));
      baseline = std::min(baseline, Seconds(t2 - t1));
    }
    const double mb = static_cast<double>(kModuleSize) / 1048576.0;
    // With 0.10 s for the search and 0.06 s for the baseline, the ratio is 0.60, printed beside
    // 2560 and 4267 MB/s.
    const double ratio = baseline / search;  // search throughput / baseline throughput
    worst = std::min(worst, ratio);
    std::printf("%-9s %8zu %10zu %14.0f %14.0f %7.2f   (%zu run matches)\n", name.c_str(), matches, needle.size(),
                mb / search, mb / baseline, ratio, runMatches);
  }
  std::printf("lowest ratio to the memmem baseline: %.2f (target: at least 0.50)\n\n", worst);
  CloseHandle(process);
  zelvo::SetLogSink({});
}

// Builds its own simulated game and drops the reader's remembered offsets on entry and again at
// the end, so neither an earlier benchmark nor a later reader shares them.
void WalkBench() {
  zelvo::BattleEntitiesAPI::ForgetOffsetsForTesting();
  GameMemoryBuilder game;
  const char* kinds[] = {"BP_Mon_Wolf_C", "BP_Mon_Bear_C", "BP_Boss_Dragon_C", "BP_Fire_C", "BP_Chest_C"};
  for (int i = 0; i < 1000; ++i) {
    const std::string own = kinds[i % 5];
    // Every chain has five names including the entity's own, so the cost per entity does not
    // depend on its kind. Only index 3 of each five, BP_Fire_C, takes the mechanism chain.
    const std::vector<std::string> chain =
        (i % 5 == 3) ? std::vector<std::string>{own, "MechanismBase", "InteractBase", "GameActor", "Actor"}
                     : std::vector<std::string>{own, "MonsterBase", "CharacterBase", "Pawn", "Actor"};
    std::string name = "Entity_";
    name += std::to_string(i);
    game.AddEntityActor(i, name, chain, {static_cast<float>(i), 0.0f, 0.0f});
  }
  zelvo::SetLogSink([](std::string_view) {});
  zelvo::VirtualClock clock;
  // The virtual clock is moved by hand in the loop below, whereas `Clock` in this file is
  // std::chrono::steady_clock, so the measured durations are real time.
  zelvo::ScopedClock scoped(clock);
  BattleEntitiesAPI reader(zelvo::memsim::kGameProcessName);
  double best = 1e9;
  std::uint64_t calls = 0;
  std::size_t size = 0;
  for (int round = 0; round < 5; ++round) {
    clock.Advance(std::chrono::milliseconds(250));  // past the cache
    const std::uint64_t before = zelvo::sim::ReadProcessMemoryCalls();
    auto t0 = Clock::now();
    size = reader.GetBattleEntities()->size();
    best = std::min(best, Seconds(Clock::now() - t0));
    // Overwritten each round, so the printed count is that of the last walk, free of any work done
    // only in earlier rounds; the printed time is the fastest of all five.
    calls = zelvo::sim::ReadProcessMemoryCalls() - before;
  }
  zelvo::SetLogSink({});
  std::printf("GetBattleEntities: %zu entities with class chains of five\n", size);
  std::printf("  ReadProcessMemory calls per walk: %llu (%.1f per entity)\n", static_cast<unsigned long long>(calls),
              static_cast<double>(calls) / static_cast<double>(size));
  std::printf("  one walk: %.2f ms (best of 5, simulated memory)\n", best * 1000.0);
  zelvo::BattleEntitiesAPI::ForgetOffsetsForTesting();
}

}  // namespace

// The exit code is 0 whatever the figures are; the 0.50 target is printed for the reader and not
// enforced.
int main() {
  SearchBench();
  WalkBench();
  return 0;
}
