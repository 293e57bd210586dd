// Test entry with a QApplication for the widget tests (not made when only listing tests,
// so that test discovery needs no display).
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QApplication> app;
  if (!listing && !std::getenv("KV_NO_QAPPLICATION"))
    app = std::make_unique<QApplication>(argc, argv);
  return RUN_ALL_TESTS();
}
