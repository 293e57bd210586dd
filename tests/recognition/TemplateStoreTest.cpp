// Template file names, the template choice of a request and the texts read from templates.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <filesystem>

#include "Fixtures.h"
#include "engineapi/FlatApiDllCalls.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "format23/FSRoutines.h"
#include "recognition/TiffRoutines.h"

namespace kavrinprt {
namespace {

using test::FailureOf;
using test::TempDir;
using test::Utf8;

TEST(IsTemplateFileName, AcceptsOnlyTheFullForm) {
  struct {
    const char16_t* path;
    bool accepted;
  } cases[] = {
      {u"1151001_5.01000_03.tif", true},
      {u"/srv/templates/1151001_5.01000_03.tif", true},
      {u"C:\\templates\\1151001_5.01000_99.TIF", true},
      {u"dir\\sub/1151001_5.01000_00.Tif", true},
      {u"1151001_5.01_03.tif", false},
      {u"1151001_5.01000_3.tif", false},
      {u"1151001_5.01000_03.tiff", false},
      {u"115100A_5.01000_03.tif", false},
      {u"1151001-5.01000_03.tif", false},
      {u"1151001_5,01000_03.tif", false},
      {u"1151001_5.01000-03.tif", false},
      {u"1151001_5.0100X_03.tif", false},
      {u"1151001_5.01000_0X.tif", false},
      {u"1151001_X.01000_03.tif", false},
      {u"1151001_5.01000_??.tif", false},
      {u"", false},
  };
  // The path is added to the report because the rows have no names.
  for (const auto& c : cases) EXPECT_EQ(IsTemplateFileName(c.path), c.accepted) << Utf8(c.path);
}

// Works on a temporary folder of empty files: the choice goes by file names and access, so no real
// template is needed. `steps` is shared by both helpers and holds the text of the last step
// reached.
class TemplateChoice : public ::testing::Test {
 protected:
  void Touch(const std::string& name) { test::WriteFile(folder.File(name), ""); }
  std::u16string In(const std::u16string& name) { return test::U16Of(folder.Path()) + u"/" + name; }

  // Runs the choice as the driver does; it must succeed.
  std::u16string Choose(const DocumentIdentity& id) {
    // Declared outside the macro so that it can be returned. If the choice throws, the path stays
    // empty and the caller's comparison fails as well.
    std::u16string path;
    EXPECT_NO_THROW(path = ChooseTemplateFile(steps, test::U16Of(folder.Path()), id));
    return path;
  }
  // The failure of the choice in `in` (the test's folder by default); the step text it
  // failed at stays in `steps`.
  KavrinError ChoiceFailure(const DocumentIdentity& id, const std::u16string* in = nullptr) {
    // A null `in` means the test's own folder; a pointer lets a test pass an empty folder name,
    // which is a case of its own.
    return FailureOf([&] { ChooseTemplateFile(steps, in ? *in : test::U16Of(folder.Path()), id); });
  }

  // Data carries no print version, so the edition stays empty and the choice is left to the files
  // found.
  static DocumentIdentity Data(std::u16string version = u"5.01000") {
    return {false, u"1151001", std::move(version), u""};
  }
  // A print document names its edition, which fixes the whole file name.
  static DocumentIdentity Print(std::u16string edition) {
    return {true, u"1151001", u"5.01000", std::move(edition)};
  }

  TempDir folder;
  Steps steps;
};

TEST_F(TemplateChoice, DataUsesTheHighestEdition) {
  Touch("1151001_5.01000_00.tif");
  Touch("1151001_5.01000_02.tif");
  // This edition is higher, but it belongs to another KND and must not win.
  Touch("1151002_5.01000_07.tif");
  EXPECT_EQ(Utf8(Choose(Data())), Utf8(In(u"1151001_5.01000_02.tif")));
  EXPECT_EQ(Utf8(steps.step), "Проверка файла шаблона печати");
}

// Edition 02 is also there and higher, yet the document's own 00 must be taken.
TEST_F(TemplateChoice, PrintDocumentUsesItsOwnEdition) {
  Touch("1151001_5.01000_00.tif");
  Touch("1151001_5.01000_02.tif");
  EXPECT_EQ(Utf8(Choose(Print(u"00"))), Utf8(In(u"1151001_5.01000_00.tif")));
}

TEST_F(TemplateChoice, MissingTemplatesNameTheExactPath) {
  Touch("1151001_5.01000_02.tif");
  Touch("1151001_5.01_00.tif");
  Touch("1151003_5.01000_01.TIF");  // names match exactly, letter case included
  const std::u16string missing = u"Отсутствует файл шаблона печати (";
  struct {
    DocumentIdentity id;
    std::u16string path;
  } cases[] = {
      {Print(u"05"), In(u"1151001_5.01000_05.tif")},
      {{false, u"1151009", u"5.01000", u""}, In(u"1151009_5.01000_??.tif")},
      {Data(u"5.01"), In(u"1151001_5.01_??.tif")},
      {{false, u"1151003", u"5.01000", u""}, In(u"1151003_5.01000_??.tif")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    KavrinError f = ChoiceFailure(c.id);
    EXPECT_EQ(f.Number(), err::kTemplateMissing);
    EXPECT_EQ(Utf8(f.Description()), Utf8(missing + c.path + u")"));
    EXPECT_EQ(Utf8(steps.step), "Проверка файла шаблона печати");
  }
}

// An empty folder name fails just like an absent folder. The step text proves that the choice
// stopped at the folder check and never reached the file check.
TEST_F(TemplateChoice, MissingFolderFailsBeforeAnySearch) {
  struct {
    std::u16string folder;
  } cases[] = {{u""}, {test::U16Of(folder.Path()) + u"/absent"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.folder));
    KavrinError f = ChoiceFailure(Data(), &c.folder);
    EXPECT_EQ(f.Number(), err::kTemplateFolderMissing);
    EXPECT_EQ(Utf8(f.Description()),
              Utf8(u"Отсутствует каталог шаблонов печати (" + c.folder + u")"));
    EXPECT_EQ(Utf8(steps.step), "Проверка каталога шаблонов печати");
  }
}

// The failure of `work` run without the superuser's rights: as root (as in CI) it runs in a
// child process switched to the unprivileged user "nobody", so that permissions apply.
KavrinError FailureWithoutPrivileges(const std::function<void()>& work) {
  // An ordinary user is already bound by permissions, so no child is needed.
  if (geteuid() != 0) return FailureOf(work);
  int channel[2];
  // Number -1 marks trouble in this helper itself, so that a test comparing the number fails
  // instead of passing by chance.
  if (pipe(channel) != 0) return KavrinError(-1, u"pipe");
  // The child works on a copy of memory: changes it makes to `steps` are lost, and only the number
  // and description come back through the pipe.
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    KavrinError f(-1, u"no privileges dropped");
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. If any call fails, `work` is not run and the failure prepared above is reported.
    if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) f = FailureOf(work);
    // The number comes first and ends at the first newline, so the description may contain
    // newlines itself.
    std::string text = std::to_string(f.Number()) + "\n" + Utf8(f.Description());
    ssize_t written = write(channel[1], text.data(), text.size());
    // Leaves without running destructors or exit handlers, so the test's objects and buffered
    // output remain the parent's business.
    _exit(written == ssize_t(text.size()) ? 0 : 1);
  }
  // While the parent holds a write end, the read loop below would never see the end of the data.
  close(channel[1]);
  std::string text;
  char buffer[512];
  // Reads to the end before waiting for the child, which could otherwise block on a full pipe
  // while the parent waits for it.
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // No newline means that the child ended before it could report.
  size_t eol = text.find('\n');
  if (eol == std::string::npos) return KavrinError(-1, u"child failed");
  return KavrinError(std::stoi(text.substr(0, eol)), FromUtf8(text.substr(eol + 1)));
}

TEST_F(TemplateChoice, UnreadableTemplateAndFolder) {
  namespace fs = std::filesystem;
  Touch("1151001_5.01000_00.tif");
  // With no rights for anyone, the file is closed both to an ordinary owner and to "nobody".
  fs::permissions(folder.File("1151001_5.01000_00.tif"), fs::perms::none);
  KavrinError f = FailureWithoutPrivileges(
      [&] { ChooseTemplateFile(steps, test::U16Of(folder.Path()), Data()); });
  EXPECT_EQ(f.Number(), err::kTemplateUnreadable);
  EXPECT_EQ(Utf8(f.Description()),
            Utf8(u"Нет доступа к файлу шаблона печати (" + In(u"1151001_5.01000_00.tif") + u")"));

  // Searchable but not listable: the folder is there and cannot be read.
  fs::permissions(folder.Path(),
                  fs::perms::owner_write | fs::perms::owner_exec | fs::perms::others_exec);
  // The template is still unreadable, but the folder's failure comes first. The right given to
  // others lets "nobody" pass into the folder, and the owner's rights serve a run that is not
  // root.
  f = FailureWithoutPrivileges(
      [&] { ChooseTemplateFile(steps, test::U16Of(folder.Path()), Data()); });
  EXPECT_EQ(f.Number(), err::kTemplateFolderUnreadable);
  EXPECT_EQ(Utf8(f.Description()),
            Utf8(u"Нет доступа к каталогу шаблонов печати (" + test::U16Of(folder.Path()) + u")"));
  // Called directly, the search gives its own error number and text; ChooseTemplateFile reports
  // the same condition as kTemplateFolderUnreadable with the folder's path.
  f = FailureWithoutPrivileges(
      [&] { FindTemplateFile(test::U16Of(folder.Path()), u"1151001", u"5.01000"); });
  EXPECT_EQ(f.Number(), kPathFileAccessError);
  EXPECT_EQ(Utf8(f.Description()), "Проверка каталога : Нет доступа.");
}

// The files are created out of order to show the sorting. Of the five entries three count: the
// edition of one digit has the wrong form, and the directory is no file.
TEST(FindTemplateFile, ListsEditionsInAscendingOrder) {
  TempDir folder;
  for (const char* name : {"1151001_5.01000_42.tif", "1151001_5.01000_07.tif",
                           "1151001_5.01000_99.tif", "1151001_5.01000_7.tif"})
    test::WriteFile(folder.File(name), "");
  std::filesystem::create_directory(folder.File("1151001_5.01000_08.tif"));  // not a file
  // The trailing slash must not be doubled in the paths returned.
  auto found = FindTemplateFile(test::U16Of(folder.Path()) + u"/", u"1151001", u"5.01000");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(Utf8(found[0]), folder.File("1151001_5.01000_07.tif"));
  EXPECT_EQ(Utf8(found[2]), folder.File("1151001_5.01000_99.tif"));

  // An absent folder is a failure, not an empty list.
  KavrinError f = FailureOf(
      [&] { FindTemplateFile(test::U16Of(folder.Path()) + u"/none", u"1151001", u"5.01000"); });
  EXPECT_EQ(f.Number(), kPathNotFound);
  EXPECT_EQ(Utf8(f.Description()), "Нет каталога.");
}

// Templates written by the template tool and read back through the engine.
class TemplateTexts : public ::testing::Test {
 protected:
  // Makes one small image per page and gives page i the code 1151001 followed by i + 1, so `pages`
  // must stay below 10 to keep eight digits. `texts` holds further options of the tool, each
  // followed by its file.
  std::string Pack(const std::string& name, int pages, const std::vector<std::string>& texts) {
    std::vector<std::string> args{"pack", "-o", folder.File(name)};
    for (int i = 0; i < pages; ++i) {
      std::string png = folder.File("page" + std::to_string(i) + ".png");
      test::WritePng(png, 40, 60);
      args.insert(args.end(), {"--page", "1151001" + std::to_string(i + 1) + "=" + png});
    }
    args.insert(args.end(), texts.begin(), texts.end());
    test::ToolRun run = test::RunTemplateTool(args);
    EXPECT_EQ(run.code, 0) << run.err;
    return folder.File(name);
  }
  std::string Text(const std::string& name, const std::string& content) {
    test::WriteFile(folder.File(name), content);
    return folder.File(name);
  }
  // An XML text of exactly `length` UTF-16 units, Cyrillic inside so UTF-8 is longer.
  static std::string XmlOfLength(size_t length) {
    // The tags take 7 units, so `length` must be at least 7 or the subtraction wraps round.
    // Letters alternate between one byte and two in UTF-8 but are one UTF-16 unit each, so a limit
    // counted in bytes would give a different split.
    std::string head = "<r>", tail = "</r>";
    std::string body;
    size_t units = length - head.size() - tail.size();
    for (size_t i = 0; i < units; ++i) body += (i % 2 ? "Ж" : "a");
    return head + body + tail;
  }

  TempDir folder;
};

// The 1,500,000 units are split into a full piece of 1,000,000 on page 1 and 500,000 on page 2,
// and reading joins them again.
TEST_F(TemplateTexts, LongTextContinuesOnTheNextPage) {
  std::string text = XmlOfLength(1500000);
  std::string path = Pack("long.tif", 2, {"--markup", Text("m.xml", text)});
  std::u16string read = ReadTemplateText(test::U16Of(path), kTagMarkup);
  EXPECT_EQ(read.size(), 1500000u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print the whole text.
  EXPECT_TRUE(Utf8(read) == text);

  // Opens the file in the engine directly to see the piece on each page, with pages counted from
  // 1. The engine must be released afterwards.
  engine::InitMORVAPDOCW(test::U16Of(path));
  EXPECT_EQ(engine::GetNumberPages(), 2);
  EXPECT_EQ(engine::GetSizeTagValue(1, kTagMarkup), 1000000);
  EXPECT_EQ(engine::GetSizeTagValue(2, kTagMarkup), 500000);
  engine::FreeMORVAPDOC();
}

// A piece of exactly full length normally asks for the next page; here there is none, and the text
// must simply end.
TEST_F(TemplateTexts, FullLengthTextOnTheOnlyPage) {
  std::string text = XmlOfLength(1000000);
  std::string path = Pack(
      "full.tif", 1,
      {"--check",
       Text("c.xml",
            "<?xml version='1.0'?>\n"
            "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'/>"),
       "--markup", Text("m.xml", text)});
  EXPECT_TRUE(Utf8(ReadTemplateText(test::U16Of(path), kTagMarkup)) == text);
}

TEST_F(TemplateTexts, ReadingStopsAtTheFirstShortPiece) {
  // Pieces after a short one belong to no text, and other tags have their own limit.
  std::string path = folder.File("raw.tif");
  // This is the full length for tag 50500, so reading goes on to "yz", which is short and ends the
  // text before "never". The markup's first piece is already short, so its second page is ignored.
  std::string full(30000, 'x');
  test::WriteRawTemplate(path, {"11510011", "11510012", "11510013"},
                         {{kTagMarkup, {"<a/>", "<b/>"}}, {50500, {full, "yz", "never"}}});
  std::u16string p16 = test::U16Of(path);
  EXPECT_EQ(Utf8(ReadTemplateText(p16, kTagMarkup)), "<a/>");
  EXPECT_EQ(Utf8(ReadTemplateText(p16, 50500)), full + "yz");
  EXPECT_EQ(Utf8(ReadTemplateText(p16, kTagCheck)), "");
}

TEST_F(TemplateTexts, LoadTemplateXml) {
  std::string path = folder.File("raw.tif");
  test::WriteRawTemplate(
      path, {"11510011"},
      {{kTagMarkup, {"<PAGES><SHEET code='11510011'/></PAGES>"}}, {kTagTransform, {"<broken"}}});
  std::u16string p16 = test::U16Of(path);
  auto markup = LoadTemplateXml(p16, kTagMarkup);
  EXPECT_EQ(Utf8(NodeName(markup->Root())), "PAGES");
  EXPECT_TRUE(LoadTemplateXml(p16, kTagCheck)->Empty());  // absent tag: no root

  // The description comes from the parser, so the test only requires that there is one.
  KavrinError f = FailureOf([&] { LoadTemplateXml(p16, kTagTransform); });
  EXPECT_EQ(f.Number(), err::kGeneral);
  EXPECT_FALSE(f.Description().empty());

  std::u16string absent = test::U16Of(folder.Path()) + u"/absent.tif";
  f = FailureOf([&] { LoadTemplateXml(absent, kTagMarkup); });
  EXPECT_EQ(f.Number(), err::kTemplateMissing);
  // This message ends with a full stop, unlike the one ChooseTemplateFile gives for a missing
  // template.
  EXPECT_EQ(Utf8(f.Description()), Utf8(u"Отсутствует файл шаблона печати (" + absent + u")."));
}

TEST_F(TemplateTexts, EngineFailureNamesTheStep) {
  std::string path = folder.File("1151001_5.01000_00.tif");
  test::WriteFile(path, "not a TIFF file at all");
  std::u16string p16 = test::U16Of(path);
  KavrinError f = FailureOf([&] { ReadTemplateText(p16, kTagMarkup); });
  // The number is not fixed here; the test holds only that it is nonzero and that the description
  // starts with the step and the path.
  EXPECT_NE(f.Number(), 0);
  EXPECT_EQ(Utf8(f.Description()).rfind(Utf8(u"Загрузка Tiff-файла (" + p16 + u") : "), 0), 0u)
      << Utf8(f.Description());
  // The engine was released: the next template opens normally.
  std::string good = Pack("good.tif", 1, {"--markup", Text("m.xml", "<m/>")});
  EXPECT_EQ(Utf8(ReadTemplateText(test::U16Of(good), kTagMarkup)), "<m/>");
}

}  // namespace
}  // namespace kavrinprt
