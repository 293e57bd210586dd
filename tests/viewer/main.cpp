#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "support/ScopedEnv.h"

int main(int argc, char** argv) {
  // The widgets need a platform; without a display the tests draw off screen. Set for the
  // whole run, before the first test: the application takes its platform once, at its start.
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  const kavrinprt::test::ScopedEnv platform("QT_QPA_PLATFORM",
                                            chosen && *chosen ? chosen : "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
