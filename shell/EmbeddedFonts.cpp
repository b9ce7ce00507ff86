/*
 * Loads the .otf faces from the program's resources into Qt's font database, once per run, through
 * a function-local static whose initializer does the work.
 */
#include "shell/EmbeddedFonts.h"

#include <QDir>
#include <QFontDatabase>

namespace zelvo::shell {

QStringList RegisterEmbeddedFonts() {
  static const QStringList families = [] {
    QStringList found;
    const QDir dir(QStringLiteral(":/zelvo/fonts"));
    for (const QString& name : dir.entryList({QStringLiteral("*.otf")}, QDir::Files, QDir::Name)) {
      const int id = QFontDatabase::addApplicationFont(dir.filePath(name));
      // A face that fails to load is skipped; the others still register.
      if (id < 0) continue;
      for (const QString& family : QFontDatabase::applicationFontFamilies(id))
        if (!found.contains(family)) found.append(family);
    }
    return found;
  }();
  return families;
}

}  // namespace zelvo::shell
