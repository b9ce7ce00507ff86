#include "shell/Program.h"

#include <QtGlobal>

#include "shell/App.h"
#include "shell/MainWindow.h"

namespace zelvo::shell {
namespace {

#ifdef _WIN32
// Qt's default GDI font engine faults in its font fall-back under Wine and with some font
// sets on Windows; DirectWrite is Windows' own text engine. Only the default changes: a
// QT_QPA_PLATFORM of the user's, or a -platform option (which overrides the variable), wins.
// Qt takes an empty variable for an unset one, and so does this.
void ChooseFontEngine() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "windows:fontengine=directwrite");
}
#else
void ChooseFontEngine() {}
#endif

}  // namespace

int Program::Main(int argc, char** argv) {
  ChooseFontEngine();
  App app(argc, argv);
  std::unique_ptr<MainWindow> window = app.OnFrameworkInitializationCompleted();
  return App::exec();
}

}  // namespace zelvo::shell
