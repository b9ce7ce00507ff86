#pragma once
// The Inter faces carried inside the program (Qt resources), for systems that lack the font.

#include <QStringList>

namespace zelvo::shell {

// Adds the embedded faces to the application's font database once (a QGuiApplication must
// exist) and returns the families they brought; later calls return the same list.
QStringList RegisterEmbeddedFonts();

}  // namespace zelvo::shell
