/*
 * Draws UTF-8 text into a Frame by wrapping the frame's own pixel buffer in a QImage, so QPainter
 * writes straight into the frame. Measuring and drawing both get their font from MakeFont, which
 * keeps their layout boxes in agreement. The application object and the two loaded family names
 * are process-wide state, created on first use and then reused without locking.
 */
#include "tests/ocr/support/TextRender.h"

#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cstdlib>
#include <stdexcept>

#if defined(ZELVO_SANITIZED)
// Leak checking: ONNX Runtime keeps one small allocation for the whole process, and
// fontconfig (Qt's text rendering) its caches; neither can be released from here. Weak, so
// a binary's own list takes precedence.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libonnxruntime.so\nleak:libfontconfig.so\n";
}
#endif

namespace zelvo::test {
namespace {

constexpr const char* kFontFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kBoldFontFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";

void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  // Has to be set before the QGuiApplication is constructed, which is when Qt picks its platform
  // plugin. A value already in the environment wins.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these must
  // be static, not locals.
  static int argc = 1;
  static char name[] = "zelvo_text_render";
  static char* argv[] = {name, nullptr};
  // Kept for the whole process: destroying it during static destruction crashes Qt.
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

QString Family(bool bold) {
  static QString regular, strong;
  QString& slot = bold ? strong : regular;
  // Each weight loads its file once. If loading throws, the slot stays empty and the next call
  // tries again.
  if (slot.isEmpty()) {
    int id = QFontDatabase::addApplicationFont(QString::fromUtf8(bold ? kBoldFontFile : kFontFile));
    if (id < 0 && bold) id = QFontDatabase::addApplicationFont(QString::fromUtf8(kFontFile));
    if (id < 0) throw std::runtime_error("cannot load the Noto Sans CJK font");
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    slot = families.isEmpty() ? QStringLiteral("Noto Sans CJK SC") : families.front();
    // The collection starts with the JP face; prefer the simplified Chinese one.
    for (const QString& f : families)
      if (f.contains(QStringLiteral("SC"))) slot = f;
  }
  return slot;
}

QFont MakeFont(int pixelSize, bool bold) {
  // Must come before Family(): the font database needs a running QGuiApplication.
  EnsureApplication();
  QFont font(Family(bold));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

QImage View(Frame& frame) {
  // The QImage does not own these bytes, so the frame must outlive it and keep its buffer in
  // place.
  return QImage(frame.Pixels.data(), frame.Width, frame.Height, frame.Stride(), QImage::Format_ARGB32);
}

}  // namespace

void FillFrame(Frame& frame, std::uint32_t argb) {
  // 0xFF102030 gives b = 0x30, g = 0x20, r = 0x10, a = 0xFF. The B, G, R, A byte order is how
  // Format_ARGB32 lies in memory on a little-endian machine.
  const std::uint8_t b = argb & 0xFF, g = (argb >> 8) & 0xFF, r = (argb >> 16) & 0xFF, a = argb >> 24;
  for (size_t i = 0; i + 3 < frame.Pixels.size(); i += 4) {
    frame.Pixels[i] = b;
    frame.Pixels[i + 1] = g;
    frame.Pixels[i + 2] = r;
    frame.Pixels[i + 3] = a;
  }
}

TextRect MeasureText(std::string_view utf8, int pixelSize, bool bold) {
  const QFont font = MakeFont(pixelSize, bold);
  const QFontMetrics metrics(font);
  // The length is passed explicitly because a string_view need not end in a null character.
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  return TextRect{0, 0, metrics.horizontalAdvance(text), metrics.height()};
}

TextRect RenderText(Frame& frame, std::string_view utf8, int x, int y, int pixelSize, std::uint32_t argb, bool bold) {
  const QFont font = MakeFont(pixelSize, bold);
  const QFontMetrics metrics(font);
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  TextRect rect{x, y, metrics.horizontalAdvance(text), metrics.height()};
  if (frame.Empty()) return rect;
  QImage image = View(frame);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(font);
  painter.setPen(QColor::fromRgba(argb));
  // drawText places the baseline, not the top. With y = 10 and an ascent of 20, the baseline goes
  // to 30 and the box still starts at 10.
  painter.drawText(x, y + metrics.ascent(), text);
  painter.end();
  return rect;
}

bool SavePng(const Frame& frame, const std::string& path) {
  if (frame.Empty()) return false;
  EnsureApplication();
  QImage image(frame.Pixels.data(), frame.Width, frame.Height, frame.Stride(), QImage::Format_ARGB32);
  return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace zelvo::test
