#include "shell/Program.h"

#include "shell/App.h"
#include "shell/MainWindow.h"

namespace zelvo::shell {

int Program::Main(int argc, char** argv) {
  App app(argc, argv);
  std::unique_ptr<MainWindow> window = app.OnFrameworkInitializationCompleted();
  return App::exec();
}

}  // namespace zelvo::shell
