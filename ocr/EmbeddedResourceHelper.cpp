/*
 * Hands out model files that are linked into the program as byte arrays, either copied into memory
 * or written to a folder for loaders that need paths. One process-wide state holds the extracted
 * flag and the overrides, and both routes ask it for the resource list. Extraction first makes and
 * checks the folder, then compares each target with its resource and rewrites only those that
 * differ. A ScopedOverride saves that state, changes it and puts it back on destruction, so nested
 * overrides must end in reverse order.
 */
#include "ocr/EmbeddedResourceHelper.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/error_text.h"
#include "platform/log.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelvo {
namespace {

constexpr std::string_view kModelsMarker = ".models.";

// The span does not own its entries: an override's list lives in the ScopedOverride that set it.
// The separate overrideResources flag lets an empty list count as an override.
struct State {
  bool extracted = false;
  bool overrideResources = false;
  std::span<const EmbeddedResource> resources;
  std::optional<std::filesystem::path> folderOverride;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
State& GetState() {
  static State state;
  return state;
}

// The size test comes first because the subtraction would wrap around for a suffix longer than the
// text.
bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Gives one piece more than there are separators, so at least one; "Zelvo.models.a.bin" split at
// ".models." gives "Zelvo" and "a.bin". The pieces are views into s and must not outlive it. The
// separator must not be empty, or pos would never advance.
std::vector<std::string_view> SplitAll(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  for (;;) {
    const size_t hit = s.find(sep, pos);
    if (hit == std::string_view::npos) {
      pieces.push_back(s.substr(pos));
      return pieces;
    }
    pieces.push_back(s.substr(pos, hit - pos));
    pos = hit + sep.size();
  }
}

// ".<file name>.<random>.tmp"
std::string TempName(const std::filesystem::path& target, std::uint64_t random) {
  std::string name(".");
  name.append(target.filename().string());
  name.push_back('.');
  name.append(std::to_string(random));
  name.append(".tmp");
  return name;
}

#ifndef _WIN32

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Creates the folder owner-only, or checks that an existing one is a real directory of this
// user that nobody else can write; throws otherwise.
void MakeSafeFolder(const std::filesystem::path& folder) {
  // An existing entry is accepted here and judged by the checks below. Only the last path
  // component is created, so the parent must exist.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error(ErrnoText("mkdir " + folder.string()));
  // O_NOFOLLOW refuses a link in the folder's place. Owner and mode are then read and changed
  // through this descriptor, so the checks and the chmod act on the same directory even if the
  // path is replaced meanwhile.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(ErrnoText("the extraction folder " + folder.string() + " is not a directory"));
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0;
  if (!ok || st.st_uid != ::geteuid()) {
    ::close(fd);
    throw std::runtime_error("the extraction folder " + folder.string() + " does not belong to the current user");
  }
  // 0077 selects the group and other bits: a folder with mode 0755 leaves 0055, which is not zero,
  // and is reset to 0700.
  if ((st.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0) {
    ::close(fd);
    throw std::runtime_error(ErrnoText("chmod " + folder.string()));
  }
  ::close(fd);
}

// True when a regular file (not a link) at the path holds exactly these bytes.
bool SameContents(const std::filesystem::path& target, const EmbeddedResource& r) {
  const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Comparing type and size first avoids reading files that cannot match. An empty resource
  // matches an empty file without entering the loop.
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == r.Size;
  std::vector<char> buffer(1 << 16);
  size_t offset = 0;
  while (same && offset < r.Size) {
    const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), r.Size - offset));
    // A read error or an early end of the file counts as a difference, which costs no more than
    // writing the file again.
    if (n <= 0 || std::memcmp(buffer.data(), r.Data + offset, static_cast<size_t>(n)) != 0) same = false;
    else offset += static_cast<size_t>(n);
  }
  ::close(fd);
  return same;
}

// Writes the bytes under a fresh temporary name in the folder, then renames it onto the
// target (replacing, never following, whatever is there).
void WriteReplacing(const std::filesystem::path& folder, const std::filesystem::path& target,
                    const EmbeddedResource& r) {
  static std::mt19937_64 rng{std::random_device{}()};
  std::filesystem::path temp;
  int fd = -1;
  // O_EXCL makes the open fail when the name is taken, and only that case is worth another random
  // name. Other errors, such as a full disk or a missing permission, end the loop at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder / TempName(target, rng());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw std::runtime_error(ErrnoText("cannot create " + temp.string()));
  size_t offset = 0;
  while (offset < r.Size) {
    // A write may store fewer bytes than asked for, so the offset advances by what was really
    // written, at most 1 MiB at a time.
    const ssize_t n = ::write(fd, r.Data + offset, std::min<size_t>(r.Size - offset, 1 << 20));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built before close and unlink, since both may overwrite errno.
      const std::string message = ErrnoText("cannot write " + temp.string());
      ::close(fd);
      ::unlink(temp.c_str());
      throw std::runtime_error(message);
    }
    offset += static_cast<size_t>(n);
  }
  // A failed close can report a late write error, so the rename is then skipped and the old target
  // stays in place. The temporary file is in the same folder, which keeps the rename within one
  // file system.
  if (::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    const std::string message = ErrnoText("cannot store " + target.string());
    ::unlink(temp.c_str());
    throw std::runtime_error(message);
  }
}

#else

// Copies the char8_t text unit by unit into a plain string, so that it can be joined to messages.
std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The standard library's texts are in the ANSI code page here: the system's own in UTF-8.
[[noreturn]] void ThrowFileError(const std::string& what, const std::error_code& ec) {
  throw std::runtime_error(what + ": " + ErrorCodeText(ec));
}

// Unlike mkdir, this also creates missing parents, and an existing folder is no error. The link
// test is needed besides is_directory, which follows links.
void MakeSafeFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) ThrowFileError("create_directories " + Utf8Path(folder), ec);
  if (std::filesystem::is_symlink(folder) || !std::filesystem::is_directory(folder))
    throw std::runtime_error("the extraction folder " + Utf8Path(folder) + " is not a directory");
}

bool SameContents(const std::filesystem::path& target, const EmbeddedResource& r) {
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec) || !std::filesystem::is_regular_file(target, ec)) return false;
  // On failure file_size returns the largest value of its type and sets ec; both lead to a
  // rewrite.
  if (std::filesystem::file_size(target, ec) != r.Size || ec) return false;
  std::ifstream in(target, std::ios::binary);
  std::vector<char> buffer(r.Size);
  in.read(buffer.data(), static_cast<std::streamsize>(r.Size));
  // A short read sets the stream's fail state, so a file that shrank after the size test compares
  // as different.
  return in && std::memcmp(buffer.data(), r.Data, r.Size) == 0;
}

void WriteReplacing(const std::filesystem::path& folder, const std::filesystem::path& target,
                    const EmbeddedResource& r) {
  static std::mt19937_64 rng{std::random_device{}()};
  const std::filesystem::path temp = folder / TempName(target, rng());
  {
    // The enclosing block closes the stream before the rename, because Windows normally refuses to
    // rename a file that is still open.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(r.Data), static_cast<std::streamsize>(r.Size));
    if (!out) throw std::runtime_error("cannot write " + Utf8Path(temp));
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    ThrowFileError("rename " + Utf8Path(temp), ec);
  }
}

#endif

}  // namespace

std::span<const EmbeddedResource> EmbeddedResourceHelper::Resources() {
  const State& s = GetState();
  return s.overrideResources ? s.resources : BuiltInResources();
}

// The override is looked up on each call, while the default is worked out once per process, so a
// later change of the temporary folder setting has no effect. Without a temporary folder the
// current directory is the base.
std::filesystem::path EmbeddedResourceHelper::ExtractionFolder() {
  const State& s = GetState();
  if (s.folderOverride) return *s.folderOverride;
  static const std::filesystem::path folder = [] {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = ".";
#ifdef _WIN32
    return base / "Zelvo_Models";
#else
    // The temporary folder is shared by every user here: the folder carries the user's id.
    return base / ("Zelvo_Models-" + std::to_string(::geteuid()));
#endif
  }();
  return folder;
}

std::optional<std::vector<std::uint8_t>> EmbeddedResourceHelper::GetModelBytes(std::string_view fileName) {
  // Putting the marker in front makes the whole file name count: "a.bin" looks for ".models.a.bin"
  // and so does not match "Zelvo.models.xa.bin".
  const std::string suffix = std::string(kModelsMarker) + std::string(fileName);
  const EmbeddedResource* found = nullptr;
  for (const EmbeddedResource& r : Resources()) {
    if (r.Name != nullptr && EndsWith(r.Name, suffix)) {
      found = &r;
      break;
    }
  }
  if (found == nullptr) {
    LogLine("[资源读取] 警告: 找不到嵌入资源 " + std::string(fileName));
    return std::nullopt;
  }
  if (found->Data == nullptr) return std::nullopt;
  // The copy can run out of memory; returning none lets the caller fall back to another source.
  try {
    return std::vector<std::uint8_t>(found->Data, found->Data + found->Size);
  } catch (const std::exception& e) {
    LogLine("[资源读取] 读取 " + std::string(fileName) + " 失败: " + e.what());
    return std::nullopt;
  }
}

std::string EmbeddedResourceHelper::EnsureModelsExtracted() {
  State& state = GetState();
  const std::filesystem::path folder = ExtractionFolder();
  std::error_code ec;
  // The flag alone is not enough: if the folder was deleted since, the files are extracted again.
  if (state.extracted && std::filesystem::is_directory(folder, ec)) return folder.string();

  LogLine("[资源提取] 正在提取嵌入的模型文件...");
  MakeSafeFolder(folder);

  int count = 0;
  for (const EmbeddedResource& r : Resources()) {
    if (r.Name == nullptr) continue;
    const std::string_view name = r.Name;
    if (name.find(kModelsMarker) == std::string_view::npos) continue;
    const std::vector<std::string_view> pieces = SplitAll(name, kModelsMarker);
    // Exactly one marker is accepted. A name that holds it twice splits into three pieces and is
    // skipped, as its file name would be ambiguous.
    if (pieces.size() != 2) continue;
    const std::string fileName(pieces[1]);
    // Only plain file names: nothing may land outside the folder.
    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos ||
        fileName.find('\\') != std::string::npos)
      continue;
    const std::filesystem::path target = folder / fileName;

    // The null test must come first, because SameContents reads through r.Data.
    if (r.Data != nullptr && SameContents(target, r)) continue;
    if (r.Data == nullptr) {
      LogLine("[资源提取] 警告: 无法读取资源 " + std::string(name));
      continue;
    }
    // A failure is logged and the loop goes on, so one file that cannot be written does not hold
    // back the others. A failure in MakeSafeFolder, in contrast, reaches the caller.
    try {
      WriteReplacing(folder, target, r);
      ++count;
      LogLine("[资源提取] ✓ " + fileName);
    } catch (const std::exception& e) {
      LogLine("[资源提取] ✗ 提取 " + fileName + " 失败: " + e.what());
    }
  }
  if (count >= 1)
    LogLine("[资源提取] 完成，共提取 " + std::to_string(count) + " 个文件");
  else
    LogLine("[资源提取] 所有文件已存在，跳过提取");
  state.extracted = true;
  return folder.string();
}

// The previous values are saved before anything changes. The list is moved into the member before
// the span is taken, so the span points at storage that lives as long as this object. An absent
// argument leaves that part of the state as it was.
EmbeddedResourceHelper::ScopedOverride::ScopedOverride(std::optional<std::vector<EmbeddedResource>> resources,
                                                       std::optional<std::filesystem::path> folder) {
  State& s = GetState();
  hadResources_ = s.overrideResources;
  previousResources_ = s.resources;
  hadFolder_ = s.folderOverride.has_value();
  previousFolder_ = s.folderOverride;
  if (resources) {
    resources_ = std::move(*resources);
    s.overrideResources = true;
    s.resources = resources_;
  }
  if (folder) s.folderOverride = std::move(folder);
  s.extracted = false;
}

// Runs before resources_ is destroyed, so the shared span never points at freed entries. Clearing
// the flag makes the next extraction check the restored folder.
EmbeddedResourceHelper::ScopedOverride::~ScopedOverride() {
  State& s = GetState();
  s.overrideResources = hadResources_;
  s.resources = previousResources_;
  s.folderOverride = hadFolder_ ? previousFolder_ : std::nullopt;
  s.extracted = false;
}

}  // namespace zelvo
