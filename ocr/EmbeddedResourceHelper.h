#pragma once
// The model files embedded in the executable: read into memory, or (as a fall-back)
// extracted into a folder of the current user under the system's temporary folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

struct EmbeddedResource {
  const char* Name;  // "Zelvo.models." + file name
  const std::uint8_t* Data;  // null: the resource cannot be opened
  std::size_t Size;
};

class EmbeddedResourceHelper {
 public:
  // The bytes of the first resource whose name ends with ".models." + fileName, or none
  // (logged).
  static std::optional<std::vector<std::uint8_t>> GetModelBytes(std::string_view fileName);

  // Writes the embedded model files into the extraction folder (once per process while the
  // folder exists) and returns the folder. A file already there is kept only when its
  // contents equal the resource; new files are written under a temporary name and renamed.
  // Throws when the folder cannot be made safely.
  static std::string EnsureModelsExtracted();

  // The executable's resources, in list order.
  static std::span<const EmbeddedResource> Resources();
  // The extraction folder: the temporary folder joined with "Zelvo_Models" (on systems with
  // a shared temporary folder, "Zelvo_Models-" + the user id), owner-only.
  static std::filesystem::path ExtractionFolder();

  // Replaces the resource list and the extraction folder while it lives, and clears the
  // extracted flag (tests).
  class ScopedOverride {
   public:
    ScopedOverride(std::optional<std::vector<EmbeddedResource>> resources,
                   std::optional<std::filesystem::path> folder);
    ~ScopedOverride();
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

   private:
    std::vector<EmbeddedResource> resources_;
    bool hadResources_;
    bool hadFolder_;
    std::span<const EmbeddedResource> previousResources_;
    std::optional<std::filesystem::path> previousFolder_;
  };

 private:
  static std::span<const EmbeddedResource> BuiltInResources();
};

}  // namespace zelvo
