// gdi32 of the simulated desktop: memory device contexts and device-dependent bitmaps.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/sim/desktop_state.h"
#include "platform/win32.h"

using namespace zelvo::sim;
using namespace zelvo::sim::detail;

namespace {

// Bitmaps beyond this many bytes cannot be allocated.
constexpr std::uint64_t kMaxBitmapBytes = 512ull << 20;

// Makes the shared 1x1 monochrome bitmap on first use and hands back the same handle afterwards.
// Each new memory context starts with it selected, so a context has a valid previous bitmap to
// return from its first SelectObject. The caller holds the desktop's mutex.
HBITMAP StockBitmapLocked(Desktop& d) {
  if (d.StockBitmap == nullptr) {
    d.StockBitmap = reinterpret_cast<HBITMAP>(d.NextBitmap);
    d.NextBitmap += 0x10;
    BitmapState stock;
    stock.Width = 1;
    stock.Height = 1;
    stock.BitsPixel = 1;
    stock.Pixels.assign(4, 0);
    stock.Stock = true;
    d.Bitmaps.emplace(d.StockBitmap, std::move(stock));
  }
  return d.StockBitmap;
}

// Registers a zero-filled bitmap under a fresh handle; the caller holds the mutex and has already
// checked the size. Storage is 4 bytes per pixel even when bitsPixel is 1, so the copy in
// GetDIBits needs no separate monochrome path.
HBITMAP NewBitmapLocked(Desktop& d, int width, int height, int bitsPixel) {
  HBITMAP handle = reinterpret_cast<HBITMAP>(d.NextBitmap);
  d.NextBitmap += 0x10;
  BitmapState bitmap;
  bitmap.Width = width;
  bitmap.Height = height;
  bitmap.BitsPixel = bitsPixel;
  bitmap.Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  d.Bitmaps.emplace(handle, std::move(bitmap));
  return handle;
}

// The row size reported to callers, not the stride of Pixels. A monochrome row 17 pixels wide
// gives (17 + 15) / 16 * 2 = 4 bytes, while Pixels holds 68 bytes for it.
int BitmapWidthBytes(const BitmapState& b) {
  // Device-dependent bitmap rows are word aligned.
  return b.BitsPixel == 1 ? ((b.Width + 15) / 16) * 2 : b.Width * 4;
}

int GetObjectOf(HGDIOBJ h, int c, LPVOID pv) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  auto it = d.Bitmaps.find(static_cast<HBITMAP>(h));
  if (it == d.Bitmaps.end()) return 0;
  // A null buffer asks for the size needed, so this test comes before the one on c, which may then
  // be 0.
  if (pv == nullptr) return static_cast<int>(sizeof(BITMAP));
  if (c < static_cast<int>(sizeof(BITMAP))) return 0;
  const BitmapState& b = it->second;
  BITMAP info{};
  info.bmType = 0;
  info.bmWidth = b.Width;
  info.bmHeight = b.Height;
  info.bmWidthBytes = BitmapWidthBytes(b);
  info.bmPlanes = 1;
  info.bmBitsPixel = static_cast<WORD>(b.BitsPixel);
  info.bmBits = nullptr;
  std::memcpy(pv, &info, sizeof info);
  return static_cast<int>(sizeof(BITMAP));
}

}  // namespace

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  // Queued actions run before the lock is taken, because they may call desktop functions that lock
  // the same mutex.
  RunPending(UserCall::CreateCompatibleDC);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  if (FaultOnLocked(d, UserCall::CreateCompatibleDC)) return nullptr;
  // A null hdc is accepted; any other handle must name a live context.
  if (hdc != nullptr && d.Dcs.find(hdc) == d.Dcs.end()) return nullptr;
  HBITMAP stock = StockBitmapLocked(d);
  HDC handle = reinterpret_cast<HDC>(d.NextDc);
  d.NextDc += 0x10;
  d.Dcs.emplace(handle, DcState{DcKind::Memory, nullptr, stock});
  return handle;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  RunPending(UserCall::CreateCompatibleBitmap);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  if (FaultOnLocked(d, UserCall::CreateCompatibleBitmap)) return nullptr;
  auto dc = d.Dcs.find(hdc);
  if (dc == d.Dcs.end() || cx < 0 || cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An empty size still yields a real bitmap, 1x1 and monochrome, which the caller has to delete
  // like any other.
  if (cx == 0 || cy == 0) return NewBitmapLocked(d, 1, 1, 1);
  // Widening to 64 bits before multiplying keeps large sizes from overflowing int. 16384 x 8192 x
  // 4 is exactly the limit and passes; one more row fails.
  if (static_cast<std::uint64_t>(cx) * static_cast<std::uint64_t>(cy) * 4 > kMaxBitmapBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A memory context's surface is the bitmap selected into it.
  int bitsPixel = 32;
  // A fresh memory context holds the monochrome stock bitmap, so a bitmap made compatible with it
  // is monochrome too. For a 32-bit one, pass the window or screen context instead.
  if (dc->second.Kind == DcKind::Memory) {
    auto selected = d.Bitmaps.find(dc->second.Selected);
    if (selected != d.Bitmaps.end()) bitsPixel = selected->second.BitsPixel;
  }
  return NewBitmapLocked(d, cx, cy, bitsPixel);
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  RunPending(UserCall::SelectObject);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  if (FaultOnLocked(d, UserCall::SelectObject)) return nullptr;
  auto dc = d.Dcs.find(hdc);
  auto bm = d.Bitmaps.find(static_cast<HBITMAP>(h));
  if (dc == d.Dcs.end() || bm == d.Bitmaps.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Bitmaps go only into memory contexts, and into one at a time (the stock one anywhere).
  if (dc->second.Kind != DcKind::Memory) return nullptr;
  BitmapState& bitmap = bm->second;
  if (!bitmap.Stock && bitmap.SelectedInto != nullptr && bitmap.SelectedInto != hdc) return nullptr;
  HBITMAP previous = dc->second.Selected;
  // The outgoing bitmap is freed before the new one is marked. In the other order, selecting the
  // bitmap that is already selected would leave it marked as free.
  if (auto old = d.Bitmaps.find(previous); old != d.Bitmaps.end() && !old->second.Stock) {
    old->second.SelectedInto = nullptr;
  }
  dc->second.Selected = bm->first;
  if (!bitmap.Stock) bitmap.SelectedInto = hdc;
  return previous;
}

int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv) { return GetObjectOf(h, c, pv); }

int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv) { return GetObjectOf(h, c, pv); }

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage) {
  RunPending(UserCall::GetDIBits);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  if (FaultOnLocked(d, UserCall::GetDIBits)) return 0;
  if (d.Dcs.find(hdc) == d.Dcs.end() || lpbmi == nullptr || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto bm = d.Bitmaps.find(hbm);
  if (bm == d.Bitmaps.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BitmapState& bitmap = bm->second;
  // The bitmap must not be selected into a device context.
  if (!bitmap.Stock && bitmap.SelectedInto != nullptr) return 0;
  BITMAPINFOHEADER& header = lpbmi->bmiHeader;
  if (header.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  // Query mode: without a buffer only the header is filled in, from the bitmap's own size and
  // format. biSize must be set by the caller even here.
  if (lpvBits == nullptr) {
    header.biWidth = bitmap.Width;
    header.biHeight = bitmap.Height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bitmap.BitsPixel);
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(BitmapWidthBytes(bitmap)) * static_cast<DWORD>(bitmap.Height);
    return bitmap.Height;
  }
  // This model converts to 32-bit uncompressed DIBs only.
  if (header.biBitCount != 32 || header.biCompression != BI_RGB || header.biWidth <= 0 || header.biHeight == 0 ||
      header.biHeight == INT32_MIN) {
    return 0;
  }
  const int width = header.biWidth;
  // INT32_MIN was refused above, so abs cannot overflow.
  const int height = std::abs(header.biHeight);
  const bool topDown = header.biHeight < 0;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const int copyWidth = std::min(width, bitmap.Width);
  auto* out = static_cast<std::uint8_t*>(lpvBits);
  int copied = 0;
  // The sum is taken in 64 bits so that a large start plus cLines cannot wrap. A start at or past
  // the height copies nothing and returns 0.
  for (std::uint64_t line = start; line < static_cast<std::uint64_t>(start) + cLines && line < static_cast<std::uint64_t>(height);
       ++line) {
    // Scan line 0 is the top row of a top-down DIB and the bottom row of a bottom-up one.
    const int row = topDown ? static_cast<int>(line) : height - 1 - static_cast<int>(line);
    std::uint8_t* dst = out + static_cast<std::size_t>(copied) * stride;
    std::memset(dst, 0, stride);
    if (row < bitmap.Height) {
      std::memcpy(dst, bitmap.Pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(bitmap.Width) * 4,
                  static_cast<std::size_t>(copyWidth) * 4);
    }
    ++copied;
  }
  return copied;
}

BOOL WINAPI DeleteDC(HDC hdc) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  auto dc = d.Dcs.find(hdc);
  // Contexts of windows and the screen are released with ReleaseDC, not deleted.
  if (dc == d.Dcs.end() || dc->second.Kind != DcKind::Memory) return FALSE;
  // The selected bitmap outlives the context. Clearing its mark lets it be read, selected
  // elsewhere or deleted; otherwise it would stay tied to a handle that no longer exists.
  if (auto bm = d.Bitmaps.find(dc->second.Selected); bm != d.Bitmaps.end() && !bm->second.Stock) {
    bm->second.SelectedInto = nullptr;
  }
  d.Dcs.erase(dc);
  return TRUE;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  auto bm = d.Bitmaps.find(static_cast<HBITMAP>(ho));
  if (bm == d.Bitmaps.end()) return FALSE;
  // Reports success but keeps the stock bitmap, since memory contexts may still refer to it.
  if (bm->second.Stock) return TRUE;
  // A bitmap still selected into a device context cannot be deleted.
  if (bm->second.SelectedInto != nullptr) return FALSE;
  d.Bitmaps.erase(bm);
  return TRUE;
}
