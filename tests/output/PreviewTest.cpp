/*
 * Drives OpenPreview with the UI library named by KV_FAKE_PREVIEW, which keeps a text log of what
 * was done to its window. The fixture points the environment at that library and loads a document,
 * and each success is judged by the piece of log it added. Failures are judged by error number and
 * description, and for a missing template also by the log staying unchanged.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"
#include "output/OpenPreview.h"
#include "support/FailureOf.h"
#include "support/ScopedEnv.h"

namespace kavrinprt {
namespace {

using test::FailureOf;

const std::u16string kTemplate = FromUtf8(KV_DEMO_TEMPLATE);

// RTLD_NOLOAD yields a handle only if the library is already in the process. Before the first
// preview the record is therefore empty, and asking for it does not load the library.
std::string Record() {
  void* ui = ::dlopen(KV_FAKE_PREVIEW, RTLD_NOW | RTLD_NOLOAD);
  if (!ui) return "";
  return reinterpret_cast<const char* (*)()>(::dlsym(ui, "FakePreviewRecord"))();
}

class OpenPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override { document = CreateXmlDocument(); }

  std::string Open(const char16_t* xml, int64_t owner, bool allowPrint) {
    EXPECT_TRUE(document->LoadXml(xml));
    // The log grows through the whole process, so its earlier length marks where this call's
    // entries begin.
    const std::string before = Record();
    OpenPreview(*document, kTemplate, owner, allowPrint);
    return Record().substr(before.size());
  }
  // Members are constructed before SetUp and the test body, so both variables are set before the
  // first OpenPreview.
  test::ScopedEnv ui{"KAVRINPRT_UI", KV_FAKE_PREVIEW};
  test::ScopedEnv platform{"QT_QPA_PLATFORM", "offscreen"};
  std::unique_ptr<XmlDocument> document;
};

TEST_F(OpenPreviewTest, WindowGetsDocumentNameAndPrintRightThenIsReleased) {
  EXPECT_EQ(Open(u"<DOCUMENT caption=\"Декларация 2026\"/>", 0, true),
            "created;document=yes;name=Декларация 2026;print=1;shown;released;");
  EXPECT_EQ(Open(u"<DOCUMENT/>", 4242, false),
            "created;owner=4242;document=yes;name=;print=0;shown;released;");
}

TEST_F(OpenPreviewTest, FailuresBeforeTheWindowOpens) {
  document->LoadXml(u"<DOCUMENT/>");
  const std::string before = Record();
  const std::u16string missing = u"/nowhere/1151001_5.01000_00.tif";
  KavrinError e = FailureOf([&] { OpenPreview(*document, missing, 0, true); });
  EXPECT_EQ(e.Number(), err::kTemplateMissing);
  EXPECT_EQ(e.Description(), u"Отсутствует файл шаблона печати (" + missing + u").");
  EXPECT_EQ(Record(), before) << "no window for a missing template";

  {
    test::ScopedEnv noPlatform("QT_QPA_PLATFORM", nullptr);
    test::ScopedEnv noDisplay("DISPLAY", nullptr);
    test::ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    e = FailureOf([&] { OpenPreview(*document, kTemplate, 0, true); });
    EXPECT_FALSE(IsOwnError(e.Number()));
    // rfind with position 0 can match only at the start, so a result of 0 means the description
    // begins with this text, whatever details follow.
    EXPECT_EQ(e.Description().rfind(
                  u"Создание окна предпросмотра : Нет доступа к графическому дисплею", 0),
              0u)
        << ToUtf8(e.Description());
  }

  // Replaces the fixture's value of the same variable for the rest of this test.
  test::ScopedEnv missingUi("KAVRINPRT_UI", "/nowhere/libkavrinprt-ui.so");
  e = FailureOf([&] { OpenPreview(*document, kTemplate, 0, true); });
  EXPECT_EQ(e.Number(), 53);
  EXPECT_EQ(e.Description(),
            u"Создание окна предпросмотра : Файл не найден: /nowhere/libkavrinprt-ui.so.");
}

}  // namespace
}  // namespace kavrinprt
