// Starts a program with variables of its environment set as given, the empty value included
// (an empty variable stays in the environment it hands on, where a shell or Wine would drop
// it), waits for it and exits with its exit code; 127 when it cannot be started.
//
//   env_launch.exe [NAME=VALUE]... -- <program>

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

}  // namespace

int wmain() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 127;
  std::vector<std::wstring> args(argv, argv + argc);
  LocalFree(argv);
  std::vector<std::wstring> set;
  std::size_t i = 1;
  for (; i < args.size() && args[i] != L"--"; ++i) {
    if (args[i].find(L'=', 1) == std::wstring::npos) {
      std::fwprintf(stderr, L"env_launch: not NAME=VALUE: %ls\n", args[i].c_str());
      return 127;
    }
    set.push_back(args[i]);
  }
  if (i + 2 != args.size()) {
    std::fwprintf(stderr, L"env_launch: usage: env_launch.exe [NAME=VALUE]... -- <program>\n");
    return 127;
  }
  std::wstring commandLine = L"\"" + args[i + 1] + L"\"";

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
