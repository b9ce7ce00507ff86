// Starts a program with variables of its environment set as given, the empty value included
// (an empty variable stays in the environment it hands on, where a shell or Wine would drop
// it), waits for it and exits with its exit code; 127 when it cannot be started.
//
//   env_launch.exe [NAME=VALUE]... -- <program> [argument]...

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// The name of an environment entry, upper-cased: Windows compares names without case.
std::wstring NameOf(const std::wstring& entry) {
  // A leading '=' belongs to the name (the drive entries "=C:=...").
  std::wstring name = entry.substr(0, entry.find(L'=', 1));
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
  return name;
}

// Quotes an argument for the command line as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

int wmain() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 127;
  std::vector<std::wstring> set;
  int i = 1;
  for (; i < argc && std::wstring(argv[i]) != L"--"; ++i) {
    if (std::wstring(argv[i]).find(L'=', 1) == std::wstring::npos) {
      std::fwprintf(stderr, L"env_launch: not NAME=VALUE: %ls\n", argv[i]);
      return 127;
    }
    set.emplace_back(argv[i]);
  }
  if (i + 1 >= argc) {
    std::fwprintf(stderr, L"env_launch: usage: env_launch.exe [NAME=VALUE]... -- <program> [argument]...\n");
    return 127;
  }
  std::wstring commandLine;
  for (int k = i + 1; k < argc; ++k) commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(argv[k]);
  LocalFree(argv);

  // This process's environment without the names given, then the given entries.
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) {
      std::wstring entry = p;
      bool replaced = false;
      for (const std::wstring& s : set) replaced = replaced || NameOf(s) == NameOf(entry);
      if (!replaced) entries.push_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  entries.insert(entries.end(), set.begin(), set.end());
  std::wstring environment;
  for (const std::wstring& e : entries) environment += e + L'\0';
  environment += L'\0';

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), nullptr, &startup, &process)) {
    std::fwprintf(stderr, L"env_launch: cannot start %ls (error %lu)\n", commandLine.c_str(), GetLastError());
    return 127;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 127;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
