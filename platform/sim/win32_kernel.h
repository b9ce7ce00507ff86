#pragma once
// kernel32 declarations of the simulated desktop: process handles, reading another process's
// memory, module handles and the thread's last error. Values and signatures follow the
// documented Windows API; the functions are implemented by the simulated processes
// (platform/sim/processes.h).

#include "platform/sim/win32_base.h"

// Process access rights.
#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000

// System error codes (GetLastError).
#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_BAD_LENGTH 24L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PARTIAL_COPY 299L
#define ERROR_NOACCESS 998L

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

using PSIZE_T = SIZE_T*;

// Opens an existing process; null on failure (GetLastError tells why).
HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);

// Copies nSize bytes from the process's address space. The whole range must be readable;
// otherwise the call fails with ERROR_PARTIAL_COPY (the readable leading bytes may have
// been copied and are counted in *lpNumberOfBytesRead).
BOOL WINAPI ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer, SIZE_T nSize,
                              SIZE_T* lpNumberOfBytesRead);

BOOL WINAPI CloseHandle(HANDLE hObject);

// Null name: the module that created the calling process.
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD dwErrCode);

DWORD WINAPI GetCurrentProcessId();
