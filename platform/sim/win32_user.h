#pragma once
// user32 and gdi32 declarations of the simulated desktop: windows and rectangles, device
// contexts and bitmaps, window messages, system input, the cursor, the foreground window,
// input blocking, system metrics and low-level keyboard hooks. Values, layouts and
// signatures follow the documented Windows API (x64); the functions are implemented by the
// simulated desktop (platform/sim/desktop.h).

#include "platform/sim/win32_base.h"

// ---- Window messages ------------------------------------------------------------------
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208

// Mouse-message wParam flags: the buttons and modifiers down.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// ---- Virtual-key codes ----------------------------------------------------------------
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// ---- System input (SendInput) ---------------------------------------------------------
#define INPUT_MOUSE 0
#define INPUT_KEYBOARD 1
#define INPUT_HARDWARE 2

#define MOUSEEVENTF_MOVE 0x0001
#define MOUSEEVENTF_LEFTDOWN 0x0002
#define MOUSEEVENTF_LEFTUP 0x0004
#define MOUSEEVENTF_RIGHTDOWN 0x0008
#define MOUSEEVENTF_RIGHTUP 0x0010
#define MOUSEEVENTF_MIDDLEDOWN 0x0020
#define MOUSEEVENTF_MIDDLEUP 0x0040
#define MOUSEEVENTF_ABSOLUTE 0x8000

#define KEYEVENTF_EXTENDEDKEY 0x0001
#define KEYEVENTF_KEYUP 0x0002
#define KEYEVENTF_UNICODE 0x0004
#define KEYEVENTF_SCANCODE 0x0008

struct MOUSEINPUT {
  LONG dx;
  LONG dy;
  DWORD mouseData;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};

struct KEYBDINPUT {
  WORD wVk;
  WORD wScan;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};

struct HARDWAREINPUT {
  DWORD uMsg;
  WORD wParamL;
  WORD wParamH;
};

// One input event: the type, then the union of the three event records, aligned to 8.
struct INPUT {
  DWORD type;
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
    HARDWAREINPUT hi;
  };
};
using LPINPUT = INPUT*;

static_assert(sizeof(MOUSEINPUT) == 32, "MOUSEINPUT is 32 bytes on x64");
static_assert(sizeof(KEYBDINPUT) == 24, "KEYBDINPUT is 24 bytes on x64");
static_assert(sizeof(INPUT) == 40, "INPUT is 40 bytes on x64");

// ---- System metrics -------------------------------------------------------------------
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

// ---- Low-level keyboard hooks ---------------------------------------------------------
#define WH_KEYBOARD_LL 13
#define HC_ACTION 0

#define LLKHF_EXTENDED 0x01
#define LLKHF_INJECTED 0x10
#define LLKHF_ALTDOWN 0x20
#define LLKHF_UP 0x80

struct KBDLLHOOKSTRUCT {
  DWORD vkCode;
  DWORD scanCode;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};
using PKBDLLHOOKSTRUCT = KBDLLHOOKSTRUCT*;
using LPKBDLLHOOKSTRUCT = KBDLLHOOKSTRUCT*;
static_assert(sizeof(KBDLLHOOKSTRUCT) == 24, "KBDLLHOOKSTRUCT is 24 bytes on x64");

using HOOKPROC = LRESULT(CALLBACK*)(int nCode, WPARAM wParam, LPARAM lParam);

// ---- Printing and bitmaps -------------------------------------------------------------
#define PW_CLIENTONLY 0x00000001
#define PW_RENDERFULLCONTENT 0x00000002

#define BI_RGB 0L
#define DIB_RGB_COLORS 0
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(-1)))

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: rows top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
using LPBITMAPINFO = BITMAPINFO*;

// GetObject's description of a bitmap.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};
static_assert(sizeof(BITMAP) == 32, "BITMAP is 32 bytes on x64");

// ---- System error codes of user32 (GetLastError) --------------------------------------
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_HOOK_HANDLE 1404L
#define ERROR_HOOK_NEEDS_HMOD 1428L
#ifndef ERROR_NOT_ENOUGH_MEMORY
#define ERROR_NOT_ENOUGH_MEMORY 8L
#endif

// ---- user32 ---------------------------------------------------------------------------

// Windows and rectangles.
BOOL WINAPI IsWindow(HWND hWnd);
BOOL WINAPI IsIconic(HWND hWnd);
BOOL WINAPI IsWindowVisible(HWND hWnd);
// Screen rectangle of the window, frame and title bar included.
BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
// Client rectangle: (0, 0, client width, client height).
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);

// Messages: queued for the window, never waited for.
// The ANSI entry takes a character message's wParam as a character of the ANSI code page,
// the wide entry as a UTF-16 code unit; windows here keep wParam as posted.
BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// System input; cbSize must be sizeof(INPUT). Returns the number of events inserted.
UINT WINAPI SendInput(UINT cInputs, LPINPUT pInputs, int cbSize);
// Only the thread that blocked input can unblock it.
BOOL WINAPI BlockInput(BOOL fBlockIt);
// Low byte: virtual-key code; high byte: shift state (1 shift, 2 ctrl, 4 alt); -1 if none.
SHORT WINAPI VkKeyScanA(CHAR ch);

// Cursor (screen coordinates, kept inside the screen) and the foreground window.
BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
BOOL WINAPI SetCursorPos(int X, int Y);
HWND WINAPI GetForegroundWindow();
BOOL WINAPI SetForegroundWindow(HWND hWnd);

int WINAPI GetSystemMetrics(int nIndex);
BOOL WINAPI SetProcessDPIAware();
BOOL WINAPI IsProcessDPIAware();

// Device contexts of windows: null window = the screen.
HDC WINAPI GetDC(HWND hWnd);
HDC WINAPI GetWindowDC(HWND hWnd);
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
// Renders the window (frame, title bar and client area, or the client area alone with
// PW_CLIENTONLY) into the bitmap selected into hdcBlt, at its origin.
BOOL WINAPI PrintWindow(HWND hwnd, HDC hdcBlt, UINT nFlags);

// Hooks. A low-level keyboard hook procedure gets nCode HC_ACTION, wParam the key message
// and lParam a KBDLLHOOKSTRUCT*; a nonzero result swallows the key.
HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk);

// ---- gdi32 ----------------------------------------------------------------------------

// A memory device context; a 1 x 1 monochrome bitmap is selected into it at first.
HDC WINAPI CreateCompatibleDC(HDC hdc);
// A bitmap in the format of the device context's surface (32 bits a pixel for windows and
// the screen; the format of the selected bitmap for a memory context).
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// Selects a bitmap into a memory device context; returns the one selected before
// (HGDI_ERROR or null on failure). A bitmap can be selected into one context at a time.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv);
int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv);
// Copies scan lines of a bitmap that is not selected into a device context into a DIB
// (32 bits a pixel, BI_RGB; negative height for rows top-down). Returns the lines copied.
// With lpvBits null it fills in the header of lpbmi instead.
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                     UINT usage);
BOOL WINAPI DeleteDC(HDC hdc);
// Fails for a bitmap that is still selected into a device context.
BOOL WINAPI DeleteObject(HGDIOBJ ho);
