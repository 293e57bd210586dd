// The template tool: pack, unpack and info on real template files.
#include <gtest/gtest.h>

#include <filesystem>

#include "Fixtures.h"

namespace kavrinprt {
namespace {

using test::RunTemplateTool;
using test::TempDir;

// Path of one source text of the demonstration template. The tests compare these files byte for
// byte with what unpack writes.
std::string Demo(const std::string& name) {
  return test::SamplesFolder() + "/demo/" + name;
}

// Lists the direct entries of the folder by bare name and does not descend, so an unpack folder
// left behind would show up as one extra name. A directory iterator gives no fixed order, hence
// the sort before the list is compared.
std::vector<std::string> Leftovers(const TempDir& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Checks the printed report piece by piece, so lines may be added to it without breaking the test.
// The page size is A4 at the stated resolution: 1654 / 200 * 25.4 is about 210 mm and 2339 / 200 *
// 25.4 about 297 mm.
TEST(TemplateTool, InfoDescribesTheDemonstrationTemplate) {
  test::ToolRun run = RunTemplateTool({"info", test::DemoTemplates() + "/1151001_5.01000_00.tif"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("страниц: 2\n"), std::string::npos) << run.out;
  EXPECT_NE(
      run.out.find("страница 1: код листа 11510011, 1654 x 2339 точек, 200 x 200 dpi, чёрно-белая"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("страница 2: код листа 11510021"), std::string::npos);
  for (const char* tag : {"тэг 50100", "тэг 50200", "тэг 50300", "тэг 50400"})
    EXPECT_NE(run.out.find(tag), std::string::npos) << tag;
  // No text may be reported as empty. The colon and space in front matter: a count such as "120
  // символов" also ends in "0 символов", but does not contain ": 0 символов".
  EXPECT_EQ(run.out.find(": 0 символов"), std::string::npos) << run.out;
}

// A round trip in two halves. The original is unpacked and its texts compared with their sources,
// then the parts are packed again and the new template is compared with the original through info
// and through a second unpacking.
TEST(TemplateTool, UnpackGivesBackWhatWasPacked) {
  TempDir folder;
  const std::string original = test::DemoTemplates() + "/1151001_5.01000_00.tif";
  test::ToolRun run = RunTemplateTool({"unpack", original, "-d", folder.File("out")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(test::ReadFile(folder.File("out/markup.xml")), test::ReadFile(Demo("markup.xml")));
  EXPECT_EQ(test::ReadFile(folder.File("out/transform.xsl")),
            test::ReadFile(Demo("transform.xsl")));
  EXPECT_EQ(test::ReadFile(folder.File("out/check.xsl")), test::ReadFile(Demo("check.xsl")));
  EXPECT_EQ(test::ReadFile(folder.File("out/layout.xml")), test::ReadFile(Demo("layout.xml")));

  // Packing the unpacked parts again gives the same pages and texts.
  run = RunTemplateTool({"pack", "-o", folder.File("again.tif"), "--page",
                         "11510011=" + (folder.File("out/page-1-11510011.tif")), "--page",
                         "11510021=" + (folder.File("out/page-2-11510021.tif")), "--markup",
                         folder.File("out/markup.xml"), "--transform",
                         folder.File("out/transform.xsl"), "--check", folder.File("out/check.xsl"),
                         "--layout", folder.File("out/layout.xml")});
  ASSERT_EQ(run.code, 0) << run.err;
  test::ToolRun before = RunTemplateTool({"info", original});
  test::ToolRun after = RunTemplateTool({"info", folder.File("again.tif")});
  // Compares from the first line end on, so the two reports may differ in their first line, the
  // files having different names. A report without a line end makes substr throw, which fails the
  // test as well.
  EXPECT_EQ(before.out.substr(before.out.find('\n')), after.out.substr(after.out.find('\n')));
  // The second unpacking needs a folder of its own; in the first one it would overwrite the pages
  // it is to be compared with.
  TempDir second;
  ASSERT_EQ(RunTemplateTool({"unpack", folder.File("again.tif"), "-d", second.File("out")}).code,
            0);
  for (const char* page : {"page-1-11510011.tif", "page-2-11510021.tif"}) {
    // Same pixels: both were written from the same decoded bits by the same encoder.
    EXPECT_EQ(test::ReadFile(folder.File(std::string("out/") + page)),
              test::ReadFile(second.File(std::string("out/") + page)))
        << page;
  }
}

// The copy kept in samples/templates for a fresh checkout must follow its sources.
TEST(TemplateTool, CommittedTemplateCarriesTheCurrentTexts) {
  TempDir folder;
  test::ToolRun run =
      RunTemplateTool({"unpack", test::SamplesFolder() + "/templates/1151001_5.01000_00.tif", "-d",
                       folder.File("out")});
  ASSERT_EQ(run.code, 0) << run.err;
  // Only the four texts are compared here, not the page images. The message names the text that
  // differs and the build target that renews the copy.
  for (const char* name : {"markup.xml", "transform.xsl", "check.xsl", "layout.xml"})
    EXPECT_EQ(test::ReadFile(folder.File(std::string("out/") + name)), test::ReadFile(Demo(name)))
        << name << ": refresh the copy with the update-demo-template target";
}

// Runs a table of bad command lines and bad input files in one shared folder. Since nothing is
// cleared between the cases, the single listing at the end covers what each of them might have
// left.
TEST(TemplateTool, RefusesBadInputAndLeavesNothingBehind) {
  TempDir folder;
  // A good page of 20 x 30 pixels. Cases about texts use it so that the text, not the page, is the
  // reason for the refusal.
  test::WritePng(folder.File("p.png"), 20, 30);
  test::WriteFile(folder.File("bad.xml"), "<a>");
  test::WriteFile(folder.File("notxslt.xsl"), "<a/>");
  // Well-formed but large: 2000000 characters and 7 for the tags. The case below expects the
  // refusal to say that the text needs 3 pages where the template has 1.
  test::WriteFile(folder.File("big.xml"), "<r>" + std::string(2000000, 'x') + "</r>");
  // In UTF-8 the byte E9 opens a sequence of three bytes, but "<" follows instead of a
  // continuation byte. With no declaration naming another encoding, the file is therefore not
  // valid XML text.
  test::WriteFile(folder.File("latin1.xml"), "<r>\xE9</r>");
  // Stylesheets compiled as the component compiles them: nothing from the network or from
  // files outside the template, no file content in the message, data entities refused.
  const std::string xsl = "<xsl:stylesheet version='1.0' "
                          "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>";
  test::WriteFile(folder.File("import.xsl"),
                  xsl + "<xsl:import href='http://127.0.0.1:9/x.xsl'/></xsl:stylesheet>");
  test::WriteFile(
      folder.File("include.xsl"),
      xsl + "<xsl:include href='" + (folder.File("secret.txt")) + "'/></xsl:stylesheet>");
  // The marker that include.xsl and entity.xml point at. If either reference were followed and its
  // content quoted in an error, the search for "TOP-SECRET" in the loop would find it.
  test::WriteFile(folder.File("secret.txt"), "TOP-SECRET-LINE\n");
  // Were the entity resolved, the text of secret.txt would become the content of the r element.
  test::WriteFile(folder.File("entity.xml"), "<!DOCTYPE r [<!ENTITY e SYSTEM '" +
                                                 (folder.File("secret.txt")) + "'>]><r>&e;</r>");
  const std::string out = folder.File("t.tif");
  // Two exit codes are told apart: 2 for a command line that is wrong in itself, such as a sheet
  // code of 7 digits, a missing option or an unknown action, and 1 for a well-formed command that
  // fails on its files.
  struct {
    std::vector<std::string> args;
    int code;
    // A part of the expected error output, not the whole of it.
    std::string message;
  } cases[] = {
      {{"pack", "-o", out, "--page", "1151001=" + (folder.File("p.png"))}, 2, "8 цифр"},
      {{"pack", "-o", out}, 2, "не указано ни одной страницы"},
      {{"pack", "--page", "11510011=" + (folder.File("p.png"))}, 2, "не указан файл шаблона"},
      {{"pack", "-o", out, "--page", "11510011=" + (folder.File("absent.png"))}, 1, "absent.png"},
      {{"pack", "-o", out, "--page", "11510011=" + (folder.File("p.png")), "--markup",
        folder.File("bad.xml")},
       1,
       "не XML"},
      {{"pack", "-o", out, "--page", "11510011=" + (folder.File("p.png")), "--check",
        folder.File("notxslt.xsl")},
       1,
       "не XSLT"},
      {{"pack", "-o", out, "--page", "11510011=" + (folder.File("p.png")), "--transform",
        folder.File("import.xsl")},
       1,
       "xsl:import и xsl:include не допускаются"},
      {{"pack", "-o", out, "--page", "11510011=" + (folder.File("p.png")), "--check",
        folder.File("include.xsl")},
       1,
       "xsl:import и xsl:include не допускаются"},
      {{"pack", "-o", out, "--page", "11510011=" + (folder.File("p.png")), "--markup",
        folder.File("entity.xml")},
       1,
       "Объявление сущности «e» в DTD документа не допускается"},
      {{"pack", "-o", out, "--page", "11510011=" + (folder.File("p.png")), "--layout",
        folder.File("latin1.xml")},
       1,
       "UTF-8"},
      {{"pack", "-o", out, "--page", "11510011=" + (folder.File("p.png")), "--markup",
        folder.File("big.xml")},
       1,
       "требует 3 страниц, а в шаблоне их 1"},
      {{"pack", "-o", folder.File("no/such/folder/t.tif"), "--page",
        "11510011=" + (folder.File("p.png"))},
       1,
       "не удалось создать"},
      {{"unpack", folder.File("p.png"), "-d", folder.File("u")}, 1, "не удалось открыть"},
      {{"info"}, 2, "файл шаблона"},
      {{"frobnicate"}, 2, "неизвестное действие"},
  };
  // The checks do not stop the loop, so one run shows all failing cases. Using args[0] as the
  // label relies on each case having at least an action.
  for (const auto& c : cases) {
    test::ToolRun run = RunTemplateTool(c.args);
    EXPECT_EQ(run.code, c.code) << c.args[0] << " " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("TOP-SECRET"), std::string::npos) << run.err;
  }
  // No template, no temporary file and no unpack folder remain.
  std::vector<std::string> expected{"bad.xml",     "big.xml",    "entity.xml",  "import.xsl",
                                    "include.xsl", "latin1.xml", "notxslt.xsl", "p.png",
                                    "secret.txt"};
  // The list holds just the inputs written above, in the byte order Leftovers sorts by. A t.tif, a
  // folder "u" or "no", or a temporary file would make it differ.
  EXPECT_EQ(Leftovers(folder), expected);
}

// Packs one black-and-white and one grey page, then sends them through unpack and pack again. Both
// templates must give the same two info lines.
TEST(TemplateTool, PageKindAndResolutionAreKept) {
  TempDir folder;
  test::WritePng(folder.File("bw.png"), 30, 40);
  test::WritePng(folder.File("gray.png"), 30, 40, true);
  // The resolution is given once, before the pages, and is expected on both of them.
  test::ToolRun run = RunTemplateTool({"pack", "-o", folder.File("t.tif"), "--dpi", "300", "--page",
                                       "11510011=" + (folder.File("bw.png")), "--page",
                                       "11510021=" + (folder.File("gray.png"))});
  ASSERT_EQ(run.code, 0) << run.err;
  const char* expected[] = {
      "страница 1: код листа 11510011, 30 x 40 точек, 300 x 300 dpi, чёрно-белая",
      "страница 2: код листа 11510021, 30 x 40 точек, 300 x 300 dpi, серая"};
  run = RunTemplateTool({"info", folder.File("t.tif")});
  for (const char* line : expected) EXPECT_NE(run.out.find(line), std::string::npos) << run.out;

  // The unpacked pages carry their kind and resolution into a template packed from them.
  ASSERT_EQ(RunTemplateTool({"unpack", folder.File("t.tif"), "-d", folder.File("u")}).code, 0);
  // No --dpi this time: the 300 dpi expected below can only come from the unpacked page files.
  ASSERT_EQ(RunTemplateTool({"pack", "-o", folder.File("t2.tif"), "--page",
                             "11510011=" + (folder.File("u/page-1-11510011.tif")), "--page",
                             "11510021=" + (folder.File("u/page-2-11510021.tif"))})
                .code,
            0);
  run = RunTemplateTool({"info", folder.File("t2.tif")});
  for (const char* line : expected) EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kavrinprt
