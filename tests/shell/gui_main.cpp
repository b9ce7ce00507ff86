// One application object for all window tests, headless unless a platform is named.
#include <gtest/gtest.h>

#include "shell/App.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  zelvo::shell::App app(argc, argv);
  return RUN_ALL_TESTS();
}
