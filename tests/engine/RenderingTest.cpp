#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "RenderSupport.h"
#include "support/FifoReader.h"

using namespace enginetest;

namespace {

constexpr int32_t kFit = int32_t(0xA0440007u);
constexpr int32_t kNoPage = int32_t(0xA0440004u);
constexpr int32_t kPages = int32_t(0xA0440005u);
constexpr int32_t kDocument = int32_t(0xA0440003u);

// The two sheets of a small declaration: comb fields, text, a value only in the barcode.
std::vector<SheetSpec> Declaration() {
  return {
      {.code = "11510011",
       .guid = "A1B2C3D4500E4F5A6B7C8D9E0F1A2B3C",
       .fields = {{"7701234567", 20, 20, 100, 7, "digits=\"12\""},
                  {"Общество с ограниченной ответственностью «Ромашка»", 20, 35, 120, 12},
                  {"2026", 150, 20, 30, 7, "digits=\"4\" alignmentH=\"R\""},
                  {"Секрет в штрихкоде|\\", 0, 0, 0, 0, "", false, true},
                  {"Заголовок формы", 20, 5, 100, 8, "", true, false, "CONSTANT"}}},
      {.code = "11510012",
       .guid = "B1B2C3D4500E4F5A6B7C8D9E0F1A2B3C",
       .fields = {{"12345", 20, 20, 60, 7, "digits=\"8\" alignmentH=\"R\""},
                  {"Сумма налога: 1 234 567,89 руб.", 20, 40, 90, 8, "alignmentH=\"C\""},
                  {"Повёрнутый", 190, 60, 8, 60, "rotate=\"90\""},
                  {"Вниз", 178, 60, 8, 60, "rotate=\"270\""},
                  {"Вверх ногами", 20, 60, 60, 8, "rotate=\"180\" alignmentH=\"R\""},
                  {"Наискосок", 100, 60, 40, 20, "rotate=\"30\""},
                  {"Первая строка\nвторая строка длинного текста, которая переносится по словам",
                   20, 80, 50, 14}}},
  };
}

// The barcode texts of Declaration()'s sheets, written out by hand: the header, then one
// line per value in the barcode, "\" doubled and a line end as "\n" inside a value ("|" is
// escaped only in the header).
const std::string kDeclarationBarcodes[] = {
    "PRT1|1151001|5.01000_00|0123456789ABCDEF0123456789ABCDEF|A1B2C3D4500E4F5A6B7C8D9E0F1A2B3C|"
    "11510011|1|4\n"
    "7701234567\n"
    "Общество с ограниченной ответственностью «Ромашка»\n"
    "2026\n"
    "Секрет в штрихкоде|\\\\",
    "PRT1|1151001|5.01000_00|0123456789ABCDEF0123456789ABCDEF|B1B2C3D4500E4F5A6B7C8D9E0F1A2B3C|"
    "11510012|2|7\n"
    "12345\n"
    "Сумма налога: 1 234 567,89 руб.\n"
    "Повёрнутый\n"
    "Вниз\n"
    "Вверх ногами\n"
    "Наискосок\n"
    "Первая строка\\nвторая строка длинного текста, которая переносится по словам"};

// The header of a barcode text of MakeDocument's documents, up to the sheet's guid.
const std::string kHeader = "PRT1|1151001|5.01000_00|0123456789ABCDEF0123456789ABCDEF|";

class Rendering : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearErrorMORVAPDOC();
    templ_ = WriteFormTemplate(dir_.Path());
    out_ = dir_ / "out";
    std::filesystem::create_directory(out_);
  }
  TempDir dir_;
  std::filesystem::path templ_, out_;
};

TEST_F(Rendering, TwoSheetsGiveG4PagesWhoseBarcodesDecodeToTheDocumentedText) {
  const auto sheets = Declaration();
  ASSERT_EQ(Render(templ_, MakeDocument(sheets), out_ / "doc.tif"), 0) << TakeError().message;
  const auto pages = ReadTiffPages(out_ / "doc.tif");
  ASSERT_EQ(pages.size(), 2u);
  const auto& expected = kDeclarationBarcodes;
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[i].compression, 4);  // CCITT G4
    EXPECT_EQ(pages[i].bitsPerSample, 1);
    EXPECT_EQ(pages[i].xdpi, 200);
    EXPECT_EQ(pages[i].width, 1654);
    EXPECT_EQ(pages[i].pageName, sheets[i].code);
    const auto symbols = DecodeSymbols(pages[i], 10, 250, 120, 40);
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0].text, expected[i]);
    // The Cyrillic text only reads back because its ECI names the code page of its bytes
    // (zxing-cpp 1.4 reports every ECI text re-encoded as UTF-8).
    EXPECT_TRUE(symbols[0].hasEci);
    EXPECT_EQ(symbols[0].sequenceSize, -1);
  }
}

// 800 Cyrillic letters fit one symbol only as windows-1251 bytes (one a letter); as UTF-8
// (two a letter) they need a Macro PDF417 sequence. One letter outside windows-1251 (中)
// forces UTF-8.
TEST_F(Rendering, TextGoesAsWindows1251WhenEveryCharacterFitsElseAsUtf8) {
  std::string letters;
  for (int i = 0; i < 800; ++i) letters += i % 2 ? "ж" : "Ё";
  const std::string layout =
      "<LAYOUT><DEFAULT><PDF417 left=\"10\" top=\"150\" width=\"190\" "
      "height=\"140\"/></DEFAULT></LAYOUT>";
  templ_ = WriteFormTemplate(dir_.Path(), 200, true, layout);
  for (const std::string& tail : {std::string("№"), std::string("中𝄞")}) {
    SCOPED_TRACE(tail);
    std::vector<SheetSpec> sheets = {{.code = "11510011",
                                      .guid = "G",
                                      .fields = {{letters + tail, 0, 0, 0, 0, "", false, true}}}};
    ASSERT_EQ(Render(templ_, MakeDocument(sheets), out_ / "u.tif"), 0) << TakeError().message;
    auto symbols = DecodeSymbols(ReadTiffPages(out_ / "u.tif")[0], 10, 150, 190, 140);
    const bool cp1251 = tail == "№";
    ASSERT_EQ(symbols.size() == 1, cp1251) << symbols.size();
    std::sort(symbols.begin(), symbols.end(),
              [](const auto& a, const auto& b) { return a.sequenceIndex < b.sequenceIndex; });
    std::string joined;
    for (const auto& s : symbols) {
      EXPECT_TRUE(s.hasEci);
      joined += s.text;
    }
    EXPECT_EQ(joined, kHeader + "G|11510011|1|1\n" + letters + tail);
  }
}

// Every pixel that a value changes lies inside that value's box, and every value inks its box.
TEST_F(Rendering, EachValueInksOnlyItsOwnBox) {
  auto sheets = Declaration();
  auto blank = sheets;
  for (auto& s : blank)
    for (auto& f : s.fields) f.value = "";
  ASSERT_EQ(Render(templ_, MakeDocument(sheets), out_ / "full.tif"), 0) << TakeError().message;
  ASSERT_EQ(Render(templ_, MakeDocument(blank), out_ / "blank.tif"), 0) << TakeError().message;
  const auto full = ReadTiffPages(out_ / "full.tif"), empty = ReadTiffPages(out_ / "blank.tif");
  for (size_t p = 0; p < 2; ++p) {
    const Raster &a = full[p], &b = empty[p];
    const auto inBox = [&](int x, int y, const Field& f) {
      const double mmx = (x + 0.5) / a.xdpi * 25.4, mmy = (y + 0.5) / a.ydpi * 25.4;
      return f.printed && mmx >= f.left && mmx <= f.left + f.width && mmy >= f.top &&
             mmy <= f.top + f.height;
    };
    int outside = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        if (a.gray[size_t(y) * a.width + x] == b.gray[size_t(y) * a.width + x]) continue;
        const double mmx = x / a.xdpi * 25.4, mmy = y / a.ydpi * 25.4;
        if (mmx >= 10 && mmx <= 130 && mmy >= 250 && mmy <= 290) continue;  // the barcode
        bool inside = false;
        for (const auto& f : sheets[p].fields) inside = inside || inBox(x, y, f);
        outside += !inside;
      }
    EXPECT_EQ(outside, 0) << "page " << p;
    for (const auto& f : sheets[p].fields)
      if (f.printed) {
        EXPECT_GT(a.Ink(f.left, f.top, f.width, f.height), 20) << f.value;
        EXPECT_EQ(b.Ink(f.left + 1, f.top + 1, f.width - 2, f.height - 2), 0) << f.value;
      }
    // The form itself is kept: the ruled marks of the left margin.
    EXPECT_EQ(a.Ink(0, 100, 9, 100), b.Ink(0, 100, 9, 100));
    EXPECT_GT(a.Ink(0, 100, 9, 100), 0);
  }
}

TEST_F(Rendering, CombCellsHoldOneCharacterEachFromTheAlignedSide) {
  struct Case {
    std::string align, value;
    std::vector<bool> inked;  // per cell
  };
  const std::vector<Case> cases = {
      {"R", "123", {false, false, false, false, false, true, true, true}},
      {"L", "123", {true, true, true, false, false, false, false, false}},
      {"C", "12", {false, false, false, true, true, false, false, false}},
      {"R", "12345678", {true, true, true, true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.align + " " + c.value);
    std::vector<SheetSpec> sheets = {
        {.code = "11510011",
         .guid = "G",
         .fields = {{c.value, 20, 20, 80, 8, "digits=\"8\" alignmentH=\"" + c.align + "\""}}}};
    ASSERT_EQ(Render(templ_, MakeDocument(sheets), out_ / "c.tif"), 0) << TakeError().message;
    const auto page = ReadTiffPages(out_ / "c.tif")[0];
    for (int cell = 0; cell < 8; ++cell) {
      // The middle of each 10 mm cell holds the glyph; its edges stay clear.
      EXPECT_EQ(page.Ink(20 + cell * 10 + 2.5, 21, 5, 6) > 5, c.inked[size_t(cell)]) << cell;
      EXPECT_EQ(page.Ink(20 + cell * 10 + 0.2, 20, 0.6, 8), 0) << cell;
    }
  }
}

TEST_F(Rendering, FailuresNameTheCauseAndWriteNothing) {
  struct Case {
    std::string name;
    std::string xml;
    std::string pages;
    int32_t number;
    std::string message;
  };
  const auto one = [](const Field& f, const std::string& code = "11510011") {
    return MakeDocument({{.code = code, .guid = "G", .fields = {f}}});
  };
  std::string huge;
  for (int i = 0; i < 3000; ++i) huge += "Значение " + std::to_string(i) + "; ";
  const std::vector<Case> cases = {
      {"value longer than its cells",
       one({"123456789", 20, 20, 80, 8, "digits=\"8\" code=\"ИНН\""}), "", kFit,
       "Значение поля «ИНН» листа 1 (код 11510011) длиной 9 знаков не помещается в 8 ячеек"},
      {"sheet code without a page", one({"1", 20, 20, 10, 8}, "99999999"), "", kNoPage,
       "В шаблоне печати нет страницы для листа 1 с кодом «99999999»"},
      {"sheet without a code", one({"1", 20, 20, 10, 8}, ""), "", kNoPage,
       "В шаблоне печати нет страницы для листа 1 с кодом «»"},
      {"barcode data beyond any sequence", one({huge, 20, 20, 10, 8}), "", kFit,
       "Данные штрихкода PDF417 листа 1 (код 11510011) не помещаются в отведённую для него "
       "область"},
      {"box without top",
       MakeDocument({{.code = "11510011",
                      .guid = "G",
                      .inner = "<DOCFIELD print=\"1\" left=\"1\" width=\"2\" "
                               "height=\"3\">x</DOCFIELD>"}}),
       "", kDocument, "Отсутствует атрибут top элемента в строке 2 листа 1 (код 11510011)"},
      {"not XML", "<DOCUMENT>", "", kDocument,
       "Документ для печати не является XML-документом: Premature end of data in tag DOCUMENT "
       "(строка 1)"},
      {"wrong root", "<Файл/>", "", kDocument, "Корневой элемент документа для печати не DOCUMENT"},
      {"no sheets", "<DOCUMENT knd=\"1\"/>", "", kDocument,
       "В документе для печати нет листов (SHEET)"},
      {"pages beyond the document", one({"1", 20, 20, 10, 8}), "3-5", kPages,
       "Список страниц «3-5» не выбирает ни одного листа документа (листов 1)"},
      {"bad page list", one({"1", 20, 20, 10, 8}), "1;2", kPages, "Неверный список страниц «1;2»"},
      {"empty element of a list", one({"1", 20, 20, 10, 8}), "1,,2", kPages,
       "Неверный список страниц «1,,2»"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(templ_, c.xml, out_ / "f.tif", c.pages), c.number);
    const auto e = TakeError();
    EXPECT_EQ(e.number, c.number);
    EXPECT_EQ(e.message, c.message);
    EXPECT_TRUE(FolderEntries(out_).empty());
  }
}

// A field text above 1 MB is refused before anything is drawn; one of exactly 1 MB passes
// the check (the cost of drawing it is the layout's).
TEST_F(Rendering, FieldTextsAreAtMostOneMegabyte) {
  for (auto [bytes, refused] :
       {std::pair{size_t{1} << 20, false}, std::pair{(size_t{1} << 20) + 1, true}}) {
    auto sheets = Declaration();
    sheets[0].fields.push_back({std::string(bytes, 'W'), 20, 60, 170, 150, "", false, true});
    const int32_t rc = Render(templ_, MakeDocument(sheets), out_ / "long.tif");
    const auto e = TakeError();
    if (refused) {
      EXPECT_EQ(rc, kDocument);
      EXPECT_NE(e.message.find("длиннее 1048576 байт"), std::string::npos) << e.message;
    } else {
      // Past the length check: whatever else the sheet meets, not the length refusal.
      EXPECT_NE(rc, kDocument) << e.message;
      EXPECT_EQ(e.message.find("длиннее"), std::string::npos) << e.message;
    }
  }
}

// A template page that cairo cannot draw (above 32767 dots a side) is named with its size
// in every output, before anything is drawn; repeated failures hold on to nothing (the
// sanitizer build checks for leaks).
TEST_F(Rendering, APageTooWideToDrawIsNamedWithItsSize) {
  const auto wide = dir_ / "wide" / "1151001_5.01000_00.tif";
  std::filesystem::create_directories(wide.parent_path());
  WriteTemplate(wide, {{.code = "11510011", .width = 40000, .height = 300},
                       {.code = "11510012", .width = 1654, .height = 2339}});
  const std::string xml = MakeDocument(Declaration());
  for (const std::string target : {"out.tif", "out.pdf", ""}) {
    for (int repeat = 0; repeat < 3; ++repeat) {
      EXPECT_EQ(Render(wide, xml, target.empty() ? out_ : out_ / target), int32_t(0xA0440008u));
      EXPECT_EQ(TakeError().message,
                "Страница 1 шаблона (лист 11510011) размером 40000×300 точек не может быть "
                "выведена: допускается не более 32767 точек по каждой стороне");
    }
  }
  EXPECT_TRUE(FolderEntries(out_).empty());
}

TEST_F(Rendering, BadLayoutTextsAreEngineErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<LAYOUT>", "не является XML"},
      {"<L><SHEET><PDF417 left=\"1\" top=\"1\" width=\"1\" height=\"1\"/></SHEET></L>", "code"},
      {"<L><DEFAULT><PDF417 left=\"1\" top=\"1\" width=\"-5\" height=\"1\"/></DEFAULT></L>",
       "width"},
      {"<L><DEFAULT><PDF417 left=\"1\" top=\"1\"/></DEFAULT></L>", "Неполное"},
      {"<L><SHEET code=\"11510011\"><FONTS size=\"0\"/></SHEET></L>", "шрифта"},
      {"<L><DEFAULT><PDF417 columns=\"31\"/></DEFAULT></L>", "columns"},
      {"<L><DEFAULT><PDF417 left=\"150\" top=\"250\" width=\"100\" height=\"30\"/></DEFAULT></L>",
       "выходит за пределы страницы"},
  };
  const std::string xml = MakeDocument(Declaration());
  for (const auto& [layout, fragment] : cases) {
    SCOPED_TRACE(layout);
    templ_ = WriteFormTemplate(dir_.Path(), 200, true, layout);
    EXPECT_EQ(Render(templ_, xml, out_ / "l.tif"), int32_t(0xA0440006u));
    const auto e = TakeError();
    EXPECT_NE(e.message.find(fragment), std::string::npos) << e.message;
    EXPECT_TRUE(FolderEntries(out_).empty());
  }
}

TEST_F(Rendering, PageListsSelectSheetsInDocumentOrder) {
  std::vector<SheetSpec> sheets;
  for (int i = 0; i < 5; ++i)
    sheets.push_back({.code = i % 2 ? "11510012" : "11510011",
                      .guid = "G" + std::to_string(i),
                      .fields = {{std::to_string(i + 1), 20, 20, 20, 8}}});
  const std::string xml = MakeDocument(sheets);
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {"G0", "G1", "G2", "G3", "G4"}},
      {"все", {"G0", "G1", "G2", "G3", "G4"}},
      {"чет", {"G1", "G3"}},
      {"нечет", {"G0", "G2", "G4"}},
      {"2", {"G1"}},
      {" 4 - 2 ", {"G1", "G2", "G3"}},
      {"5,1", {"G0", "G4"}},
      {"1-2,2-3", {"G0", "G1", "G2"}},
      {"4-9", {"G3", "G4"}},
      {"чет, 5", {"G1", "G3", "G4"}},
  };
  for (const auto& [list, guids] : cases) {
    SCOPED_TRACE("«" + list + "»");
    ASSERT_EQ(Render(templ_, xml, out_ / "p.tif", list), 0) << TakeError().message;
    const auto pages = ReadTiffPages(out_ / "p.tif");
    ASSERT_EQ(pages.size(), guids.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      const auto symbols = DecodeSymbols(pages[i], 10, 250, 120, 40);
      ASSERT_EQ(symbols.size(), 1u);
      EXPECT_NE(symbols[0].text.find("|" + guids[i] + "|"), std::string::npos) << symbols[0].text;
    }
  }
}

// A document too large to keep is read through once to outline it and again to draw (and
// check) its sheets: the selection, the numbering, the attributes and every fault, in the
// same order, must be those of a document read whole.
TEST_F(Rendering, LargeDocumentsDrawTheSelectedSheetsAndFailAsSmallOnes) {
  std::vector<SheetSpec> sheets;
  const std::string padding = "<!--" + std::string(400, 'x') + "-->";
  for (int i = 0; i < 4000; ++i)
    sheets.push_back({.code = i % 2 ? "11510012" : "11510011",
                      .guid = "G" + std::to_string(i + 1),
                      .fields = {{std::to_string(i + 1), 20, 20, 20, 8}},
                      .inner = padding});
  const std::string xml = MakeDocument(sheets);
  ASSERT_GT(xml.size(), size_t(2) << 20);

  ASSERT_EQ(Render(templ_, xml, out_ / "p.tif", "3999,2"), 0) << TakeError().message;
  const auto pages = ReadTiffPages(out_ / "p.tif");
  ASSERT_EQ(pages.size(), 2u);
  const std::pair<const Raster*, std::string> read[] = {
      {&pages[0], kHeader + "G2|11510012|2|1\n2"},
      {&pages[1], kHeader + "G3999|11510011|3999|1\n3999"}};
  for (const auto& [page, text] : read) {
    const auto symbols = DecodeSymbols(*page, 10, 250, 120, 40);
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0].text, text);
  }
  std::filesystem::remove(out_ / "p.tif");
  ASSERT_EQ(Render(templ_, xml, out_, "2"), 0) << TakeError().message;
  EXPECT_EQ(FolderEntries(out_), (std::vector<std::string>{"Декларация_0002.tif"}));
  std::filesystem::remove_all(out_);
  std::filesystem::create_directory(out_);

  // A caption with a reference is read as a small document reads it.
  ASSERT_EQ(Render(templ_, MakeDocument(sheets, "Сумма & итог"), out_, "2"), 0)
      << TakeError().message;
  EXPECT_EQ(FolderEntries(out_), (std::vector<std::string>{"Сумма & итог_0002.tif"}));
  std::filesystem::remove_all(out_);
  std::filesystem::create_directory(out_);

  std::string lateFault = xml;
  lateFault.insert(lateFault.rfind("top=\"20\""), "x");  // the last sheet's top is no number
  std::string earlyFault = xml;  // the second sheet's
  earlyFault.insert(earlyFault.find("top=\"20\"", earlyFault.find("top=\"20\"") + 1), "x");
  std::string formless = xml;
  const size_t sheet3000 = formless.find("pageNumber=\"3000\"");
  formless.replace(formless.rfind("code=\"", sheet3000) + 6, 8, "99999999");
  std::string formlessAndLateFault = formless;
  formlessAndLateFault.insert(formlessAndLateFault.rfind("top=\"20\""), "x");
  std::string cut = xml.substr(0, xml.size() - 20);
  std::string entities = xml;
  entities.insert(entities.find("<DOCUMENT"), "<!DOCTYPE DOCUMENT [<!ENTITY e \"x\">]>");
  const std::vector<std::tuple<std::string, std::string, int32_t, std::string>> failures = {
      {lateFault, "1", kDocument, "top элемента в строке 2 листа 4000"},
      {earlyFault, "3999", kDocument, "top элемента в строке 2 листа 2 "},
      {formless, "", kNoPage, "для листа 3000 "},
      {formlessAndLateFault, "", kDocument, "top элемента в строке 2 листа 4000"},
      {cut, "1", kDocument, "XML"},
      {entities, "1", kDocument, "сущности"},
      {xml, "5000-6000", kPages, "(листов 4000)"},
  };
  for (const auto& [text, list, number, fragment] : failures) {
    SCOPED_TRACE(fragment);
    EXPECT_EQ(Render(templ_, text, out_ / "f.tif", list), number);
    const auto e = TakeError();
    EXPECT_NE(e.message.find(fragment), std::string::npos) << e.message;
    EXPECT_TRUE(FolderEntries(out_).empty());
  }
}

TEST_F(Rendering, FolderTargetGetsOneSafelyNamedFilePerSheet) {
  const auto sheets = Declaration();
  ASSERT_EQ(Render(templ_, MakeDocument(sheets, "../../Декларация/НДС: 2026"), out_), 0)
      << TakeError().message;
  EXPECT_EQ(FolderEntries(out_), (std::vector<std::string>{"_.._Декларация_НДС_ 2026_01.tif",
                                                           "_.._Декларация_НДС_ 2026_02.tif"}));
  EXPECT_EQ(FolderEntries(dir_.Path()),
            (std::vector<std::string>{"1151001_5.01000_00.tif", "out"}));
  const auto second = ReadTiffPages(out_ / "_.._Декларация_НДС_ 2026_02.tif");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].pageName, "11510012");
  std::filesystem::remove_all(out_);
  std::filesystem::create_directory(out_);
  ASSERT_EQ(Render(templ_, MakeDocument(sheets, "..."), out_, "2"), 0) << TakeError().message;
  EXPECT_EQ(FolderEntries(out_), (std::vector<std::string>{"1151001_02.tif"}));  // the KND
}

TEST_F(Rendering, DataBeyondOneSymbolSpreadsOverAMacroSequence) {
  SheetSpec sheet{.code = "11510011", .guid = "C0FFEE"};
  std::string expected = kHeader + "C0FFEE|11510011|1|60";
  for (int i = 0; i < 60; ++i) {
    const std::string line = "Строка данных номер " + std::to_string(i) + " с Кириллицей";
    sheet.fields.push_back({line, 0, 0, 0, 0, "", false, true});
    expected += "\n" + line;
  }
  const std::string layout =
      "<LAYOUT><SHEET code=\"11510011\"><PDF417 left=\"10\" top=\"200\" width=\"190\" "
      "height=\"90\"/></SHEET></LAYOUT>";
  templ_ = WriteFormTemplate(dir_.Path(), 200, true, layout);
  ASSERT_EQ(Render(templ_, MakeDocument({sheet}), out_ / "m.tif"), 0) << TakeError().message;
  auto symbols = DecodeSymbols(ReadTiffPages(out_ / "m.tif")[0], 10, 200, 190, 90);
  ASSERT_GT(symbols.size(), 1u);
  std::sort(symbols.begin(), symbols.end(),
            [](const auto& a, const auto& b) { return a.sequenceIndex < b.sequenceIndex; });
  std::string joined;
  for (size_t i = 0; i < symbols.size(); ++i) {
    EXPECT_EQ(symbols[i].sequenceIndex, int(i));
    EXPECT_EQ(symbols[i].sequenceSize, int(symbols.size()));
    EXPECT_EQ(symbols[i].sequenceId, symbols[0].sequenceId);
    joined += symbols[i].text;
  }
  EXPECT_EQ(joined, expected);
}

// The page as a 150-dpi scanner samples it: each of its pixels the mean of the area it covers.
Raster At150Dpi(const Raster& page) {
  Raster out = page;
  out.width = page.width * 3 / 4, out.height = page.height * 3 / 4;
  out.xdpi = out.ydpi = 150;
  out.gray.assign(size_t(out.width) * out.height, 0);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      int sum = 0;  // 4 x 4 cells of the 200-dpi page split 3 x 3
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
          sum += page.gray[size_t((4 * y + j) / 3) * page.width + (4 * x + i) / 3];
      out.gray[size_t(y) * out.width + x] = static_cast<uint8_t>(sum / 16);
    }
  return out;
}

// The narrowest dark run across the middle of the box: the module in dots.
int NarrowestBar(const Raster& page, double left, double top, double width, double height) {
  int narrowest = 1 << 20;
  for (double mm = top + 2; mm < top + height - 2; mm += 1) {
    const size_t row = size_t(mm / 25.4 * page.ydpi) * page.width;
    int run = 0;
    for (int x = int(left / 25.4 * page.xdpi); x < int((left + width) / 25.4 * page.xdpi); ++x)
      if (page.gray[row + x] < 128) {
        ++run;
      } else if (run > 0) {
        narrowest = std::min(narrowest, run), run = 0;
      }
  }
  return narrowest;
}

// The module grows to 3 dots (0.381 mm, 2 pixels of a 150-dpi scan) where the box has room,
// and the symbols of a sequence too large for that still read, side by side.
TEST_F(Rendering, SymbolShapeFollowsTheRoomInTheBox) {
  const std::string layout =
      "<LAYOUT><SHEET code=\"11510011\"><PDF417 left=\"10\" top=\"200\" width=\"190\" "
      "height=\"65\"/></SHEET></LAYOUT>";
  templ_ = WriteFormTemplate(dir_.Path(), 200, true, layout);
  for (const auto& [lines, moduleDots, oneSymbol] :
       {std::tuple{14, 3, true}, std::tuple{40, 2, false}}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    SheetSpec sheet{.code = "11510011", .guid = "C0FFEE"};
    std::string expected = kHeader + "C0FFEE|11510011|1|" + std::to_string(lines);
    for (int i = 0; i < lines; ++i) {
      const std::string line =
          "Строка данных номер " + std::to_string(i) + " с Кириллицей и цифрами 1234567890";
      sheet.fields.push_back({line, 0, 0, 0, 0, "", false, true});
      expected += "\n" + line;
    }
    ASSERT_EQ(Render(templ_, MakeDocument({sheet}), out_ / "s.tif"), 0) << TakeError().message;
    const Raster page = ReadTiffPages(out_ / "s.tif")[0];
    EXPECT_EQ(NarrowestBar(page, 10, 200, 190, 65), moduleDots);
    auto symbols = DecodeSymbols(page, 10, 200, 190, 65);
    ASSERT_EQ(symbols.size() == 1, oneSymbol) << symbols.size();
    std::sort(symbols.begin(), symbols.end(),
              [](const auto& a, const auto& b) { return a.sequenceIndex < b.sequenceIndex; });
    std::string joined;
    for (const auto& s : symbols) joined += s.text;
    EXPECT_EQ(joined, expected);
    if (moduleDots == 3) {
      const auto scanned = DecodeSymbols(At150Dpi(page), 10, 200, 190, 65);
      ASSERT_EQ(scanned.size(), 1u);
      EXPECT_EQ(scanned[0].text, joined);
    }
  }
}

// A box too low for symbols with clear bands between them still gets the text, packed with
// only the quiet zones between the symbols, as long as they fit at all.
TEST_F(Rendering, ATightBoxStillHoldsItsSymbols) {
  const std::string layout =
      "<LAYOUT><SHEET code=\"11510011\"><PDF417 left=\"10\" top=\"200\" width=\"120\" "
      "height=\"42\"/></SHEET></LAYOUT>";
  templ_ = WriteFormTemplate(dir_.Path(), 200, true, layout);
  SheetSpec sheet{.code = "11510011", .guid = "C0FFEE"};
  std::string expected = kHeader + "C0FFEE|11510011|1|19";
  for (int i = 0; i < 19; ++i) {
    const std::string line =
        "Строка данных номер " + std::to_string(i) + " с Кириллицей и цифрами 1234567890";
    sheet.fields.push_back({line, 0, 0, 0, 0, "", false, true});
    expected += "\n" + line;
  }
  ASSERT_EQ(Render(templ_, MakeDocument({sheet}), out_ / "t.tif"), 0) << TakeError().message;
  const Raster page = ReadTiffPages(out_ / "t.tif")[0];
  // The symbols lie one above the other: each half of the box holds one.
  std::string joined;
  for (const double top : {200.0, 221.0}) {
    const auto symbols = DecodeSymbols(page, 10, top, 120, 21);
    ASSERT_EQ(symbols.size(), 1u) << "half at " << top;
    joined += symbols[0].text;
  }
  EXPECT_EQ(joined, expected);
  // Twice the text does not fit: the fault names it.
  for (int i = 19; i < 38; ++i) sheet.fields.push_back(sheet.fields[size_t(i - 19)]);
  EXPECT_EQ(Render(templ_, MakeDocument({sheet}), out_ / "u.tif"), kFit);
  EXPECT_EQ(TakeError().message,
            "Данные штрихкода PDF417 листа 1 (код 11510011) не помещаются в отведённую для него "
            "область");
  EXPECT_FALSE(std::filesystem::exists(out_ / "u.tif"));
}

TEST_F(Rendering, QrCodeCarriesTheXmlOfItsChild) {
  const std::string child = "<Сведения ИНН=\"7701234567\"><Сумма>100</Сумма></Сведения>";
  SheetSpec sheet{
      .code = "11510011",
      .guid = "Q",
      .inner = "<QR-CODE-XML print=\"1\" left=\"150\" top=\"20\" width=\"40\" height=\"40\">" +
               child + "</QR-CODE-XML>"};
  ASSERT_EQ(Render(templ_, MakeDocument({sheet}), out_ / "q.tif"), 0) << TakeError().message;
  const auto symbols = DecodeSymbols(ReadTiffPages(out_ / "q.tif")[0], 150, 20, 40, 40, true);
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].text, child);
}

TEST_F(Rendering, GrayTemplateGivesDeflatePagesAt300Dpi) {
  templ_ = WriteFormTemplate(dir_.Path(), 300, false);
  const auto sheets = Declaration();
  ASSERT_EQ(Render(templ_, MakeDocument(sheets), out_ / "g.tif"), 0) << TakeError().message;
  const auto pages = ReadTiffPages(out_ / "g.tif");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].compression, 8);  // Deflate
  EXPECT_EQ(pages[0].bitsPerSample, 8);
  EXPECT_EQ(pages[0].xdpi, 300);
  EXPECT_EQ(pages[0].width, 2480);
  const auto symbols = DecodeSymbols(pages[1], 10, 250, 120, 40);
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].text, kDeclarationBarcodes[1]);
}

TEST_F(Rendering, EveryKindOfFormPageIsReadWithItsInk) {
  struct Kind {
    std::string name;
    bool bilevel, inverted, rgb;
    uint16_t compression;
  };
  const std::vector<Kind> kinds = {{"bilevel, 0 is white", true, false, false, 4},
                                   {"bilevel, 0 is black", true, true, false, 4},
                                   {"gray, 0 is black", false, false, false, 8},
                                   {"gray, 0 is white", false, true, false, 8},
                                   {"RGB", false, false, true, 8}};
  const std::string layout =
      "<L><DEFAULT><PDF417 left=\"10\" top=\"60\" width=\"100\" height=\"30\"/></DEFAULT></L>";
  SheetSpec sheet{.code = "1", .guid = "K", .fields = {{"Значение", 20, 20, 60, 8}}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    WriteTemplate(dir_ / "kind.tif", {{.code = "1",
                                       .width = 1000,
                                       .height = 800,
                                       .dpi = 200,
                                       .bilevel = k.bilevel,
                                       .inverted = k.inverted,
                                       .rgb = k.rgb,
                                       .tags = {{50400, layout}}}});
    ASSERT_EQ(Render(dir_ / "kind.tif", MakeDocument({sheet}), out_ / "k.tif"), 0)
        << TakeError().message;
    const auto page = ReadTiffPages(out_ / "k.tif").at(0);
    EXPECT_EQ(page.compression, k.compression);
    EXPECT_EQ(page.gray[0], 0);                               // the frame stays black
    EXPECT_EQ(page.gray[size_t(50) * page.width + 50], 255);  // the paper stays white
    EXPECT_GT(page.Ink(20, 20, 60, 8), 20);
    const auto symbols = DecodeSymbols(page, 10, 60, 100, 30);
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0].text, kHeader + "K|1|1|1\nЗначение");
  }
}

// The pages of a CUPS raster of 1-bit black: true for ink.
std::vector<std::vector<bool>> CupsRasterPages(const std::filesystem::path& file, int& width) {
  std::vector<std::vector<bool>> pages;
  const int fd = open(file.c_str(), O_RDONLY);
  if (fd < 0) return pages;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t header;
  while (raster && cupsRasterReadHeader2(raster, &header) && header.cupsBitsPerColor == 1) {
    width = int(header.cupsWidth);
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    std::vector<bool>& page = pages.emplace_back(size_t(width) * header.cupsHeight);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) == 0) break;
      for (int x = 0; x < width; ++x)
        page[size_t(y) * width + x] = (line[x >> 3] >> (7 - (x & 7))) & 1;
    }
  }
  if (raster) cupsRasterClose(raster);
  close(fd);
  return pages;
}

// Printed through a poppler-based filter, the PDF's symbols must be the TIFF's dot for dot,
// smoothed or not: that rasteriser ends a scaled image one device dot past its right and
// bottom edges and rounds its first dot down, and unsmoothed it inks every dot a shape only
// touches; Ghostscript's inks every dot a shape touches too. Checked at 200 dpi with poppler's
// own tool and at 600 dpi through both raster filters of CUPS, as a bilevel laser printer's
// queue runs them. Two sheets: one symbol, and a sequence side by side with its shoulder bars.
TEST_F(Rendering, PdfSymbolsRasteriseToTheTiffsDots) {
  SheetSpec sequence{.code = "11510012", .guid = "C0FFEE"};
  for (int i = 0; i < 60; ++i)
    sequence.fields.push_back({"Строка данных номер " + std::to_string(i) + " с Кириллицей", 0, 0,
                               0, 0, "", false, true});
  const std::string layout =
      "<LAYOUT><SHEET code=\"11510011\"><PDF417 left=\"10\" top=\"200\" width=\"190\" "
      "height=\"90\"/></SHEET><SHEET code=\"11510012\"><PDF417 left=\"10\" top=\"200\" "
      "width=\"190\" height=\"90\"/></SHEET></LAYOUT>";
  templ_ = WriteFormTemplate(dir_.Path(), 200, true, layout);
  const std::string xml = MakeDocument({Declaration()[0], sequence});
  ASSERT_EQ(Render(templ_, xml, out_ / "doc.tif"), 0) << TakeError().message;
  ASSERT_EQ(Render(templ_, xml, out_ / "doc.pdf"), 0) << TakeError().message;
  const auto tiff = ReadTiffPages(out_ / "doc.tif");
  ASSERT_EQ(tiff.size(), 2u);
  EXPECT_EQ(DecodeSymbols(tiff[0], 10, 200, 190, 90).size(), 1u);
  EXPECT_GT(DecodeSymbols(tiff[1], 10, 200, 190, 90).size(), 1u);
  // Page `page` (from 1) of the PDF as poppler draws it at 200 dpi: 8-bit gray.
  const auto pdfPage = [&](size_t page, const std::string& options) {
    const std::string n = std::to_string(page);
    RunCommand("pdftoppm -r 200 -gray " + options + " -f " + n + " -l " + n + " -singlefile '" +
               (out_ / "doc.pdf").string() + "' '" + (out_ / "page").string() + "'");
    std::ifstream in(out_ / "page.pgm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    std::vector<uint8_t> gray(static_cast<size_t>(width) * height);
    in.read(reinterpret_cast<char*>(gray.data()), static_cast<std::streamsize>(gray.size()));
    const bool whole =
        magic == "P5" && width == tiff[page - 1].width && height == tiff[page - 1].height && in;
    return whole ? gray : std::vector<uint8_t>{};
  };
  for (const std::string options : {"", "-aa no -aaVector no"}) {
    for (size_t i = 0; i < tiff.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1) + " " + options);
      const std::vector<uint8_t> pdf = pdfPage(i + 1, options);
      ASSERT_FALSE(pdf.empty());
      int differ = 0, ink = 0;  // over the barcode box, in 200-dpi dots
      for (int y = 1575; y < 2284; ++y)
        for (int x = 79; x < 1575; ++x) {
          const size_t at = static_cast<size_t>(y) * tiff[i].width + x;
          const bool dark = tiff[i].gray[at] < 128;
          ink += dark;
          differ += dark != (pdf[at] < 128);
        }
      EXPECT_GT(ink, 10000);
      EXPECT_EQ(differ, 0);
    }
  }
  const std::string ppd = ENGINE_TEST_MONO_PPD;  // 600 dpi, 1-bit black
  std::string serverbin = RunCommand("cups-config --serverbin");
  while (!serverbin.empty() && std::isspace(static_cast<unsigned char>(serverbin.back())))
    serverbin.pop_back();
  for (const std::string filter : {"pdftoraster", "gstoraster"}) {
    const std::filesystem::path raster = out_ / (filter + ".ras");
    RunCommand("PPD='" + ppd + "' '" + serverbin + "/filter/" + filter +
               "' 1 user doc 1 '' '" + (out_ / "doc.pdf").string() + "' > '" + raster.string() +
               "' 2>/dev/null");
    int width = 0;
    const auto pages = CupsRasterPages(raster, width);
    ASSERT_EQ(pages.size(), tiff.size()) << filter;
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(filter + " page " + std::to_string(i + 1));
      // Over the barcode box: dots of the TIFF's ink (each a 3 x 3 of the 600-dpi dots) that
      // the raster lacks, and dots the raster adds next to another added one. An isolated
      // added dot is no wider bar: poppler's filter halftones the paper's white to a faint
      // grid of single dots.
      const auto tiffInk = [&](int x, int y) {
        return tiff[i].gray[size_t(y / 3) * tiff[i].width + x / 3] < 128;
      };
      const auto added = [&](int x, int y) {
        return pages[i][size_t(y) * width + x] && !tiffInk(x, y);
      };
      int missing = 0, widened = 0, ink = 0;
      for (int y = 3 * 1575; y < 3 * 2284; ++y)
        for (int x = 3 * 79; x < 3 * 1575; ++x) {
          ink += pages[i][size_t(y) * width + x];
          missing += tiffInk(x, y) && !pages[i][size_t(y) * width + x];
          widened += added(x, y) && (added(x + 1, y) || added(x, y + 1));
        }
      EXPECT_GT(ink, 90000);
      EXPECT_EQ(missing, 0);
      EXPECT_EQ(widened, 0);
    }
  }
}

TEST_F(Rendering, PdfHasTruePaperSizeTextAndOneEmbeddedFormImage) {
  std::vector<SheetSpec> sheets = Declaration();
  sheets.push_back(sheets[0]);  // a third sheet on the first form
  ASSERT_EQ(Render(templ_, MakeDocument(sheets), out_ / "doc.PDF"), 0) << TakeError().message;
  const std::string info = RunCommand("pdfinfo '" + (out_ / "doc.PDF").string() + "'");
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  EXPECT_NE(info.find("595.44 x 842.04 pts (A4)"), std::string::npos)
      << info;  // 1654 x 2339 at 200 dpi
  const std::string text = RunCommand("pdftotext -layout '" + (out_ / "doc.PDF").string() + "' -");
  EXPECT_NE(text.find("Сумма налога: 1 234 567,89 руб."), std::string::npos) << text;
  EXPECT_NE(text.find("Ромашка"), std::string::npos) << text;
  // Two forms, each embedded once: the third page reuses the first page's image object.
  const std::string images = RunCommand("pdfimages -list '" + (out_ / "doc.PDF").string() + "'");
  std::set<std::string> objects;
  int uses = 0;
  std::istringstream lines(images);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    // Form images are page-sized; the barcodes are small images of their own.
    if (w.size() > 11 && std::isdigit(static_cast<unsigned char>(w[0][0])) && w[3] == "1654") {
      objects.insert(w[10]);
      ++uses;
    }
  }
  EXPECT_EQ(uses, 3) << images;
  EXPECT_EQ(objects.size(), 2u) << images;
}

TEST_F(Rendering, FailedWritesLeaveNoFile) {
  auto sheets = Declaration();
  std::string text;
  for (int i = 0; i < 300; ++i) text += "текст " + std::to_string(i) + " ";
  sheets[1].fields.push_back({text, 20, 60, 170, 150, "", true, false});  // a heavier 2nd sheet
  const std::string xml = MakeDocument(sheets);
  EXPECT_EQ(Render(templ_, xml, dir_ / "missing" / "x.tif"), int32_t(0x80070002u));
  EXPECT_NE(TakeError().message.find("(0X2)"), std::string::npos);
  ASSERT_EQ(Render(templ_, xml, out_), 0);
  const auto first = std::filesystem::file_size(out_ / "Декларация_01.tif");
  const auto second = std::filesystem::file_size(out_ / "Декларация_02.tif");
  ASSERT_LT(first + 1000, second);
  std::filesystem::remove_all(out_);
  std::filesystem::create_directory(out_);
  // A full disk: the file size limit makes writes fail as ENOSPC does. With a folder target
  // the first sheet's file fits and the second does not: neither is left.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  for (const std::string target : {"big.tif", "big.pdf", ""}) {
    SCOPED_TRACE(target);
    rlimit small = old;
    small.rlim_cur = first + 500;
    setrlimit(RLIMIT_FSIZE, &small);
    const int32_t rc = Render(templ_, xml, target.empty() ? out_ : out_ / target);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(rc, int32_t(0x8007001Bu));  // EFBIG
    EXPECT_NE(TakeError().message.find("(0X1B)"), std::string::npos);
    EXPECT_TRUE(FolderEntries(out_).empty());
  }
}

// kill -9 once every sheet is written, before the files are put in place: nothing is left,
// and an existing target keeps its content.
TEST_F(Rendering, AKilledRenderLeavesNothing) {
  const std::string xml = MakeDocument(Declaration());
  const std::filesystem::path kept = out_ / "kept.tif";
  ASSERT_EQ(Render(templ_, xml, kept), 0);
  const auto size = std::filesystem::file_size(kept);
  for (const std::filesystem::path& target : {out_, out_ / "x.tif", out_ / "x.pdf", kept}) {
    SCOPED_TRACE(target.string());
    const pid_t child = fork();
    if (child == 0) {
      SetProgressHandlerMORVAPDOC(
          [](void*, int32_t sheet, int32_t count) -> int32_t {
            if (sheet > count) kill(getpid(), SIGKILL);
            return 0;
          },
          nullptr);
      Render(templ_, xml, target);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(FolderEntries(out_), std::vector<std::string>{"kept.tif"});
    EXPECT_EQ(std::filesystem::file_size(kept), size);
  }
}

// What is not a regular file at the target is written in place; a symlink keeps pointing
// at the file it names, which is replaced with its mode.
TEST_F(Rendering, OutputGoesOntoDevicesFifosAndThroughSymlinks) {
  const std::string xml = MakeDocument(Declaration());
  if (geteuid() == 0) {
    const auto null = out_ / "null";  // the null device's numbers, in the test folder
    ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_EQ(Render(templ_, xml, null), 0) << TakeError().message;
    EXPECT_TRUE(std::filesystem::is_character_file(null));
    std::filesystem::remove(null);
  }
  const auto fifo = out_ / "fifo.pdf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Render(templ_, xml, fifo), int32_t(0x80070006u));  // ENXIO: nobody reads
  EXPECT_NE(TakeError().message.find("(0X6)"), std::string::npos);
  kavrinprt::test::FifoReader reader(fifo);
  EXPECT_EQ(Render(templ_, xml, fifo), 0) << TakeError().message;
  const std::string received = reader.Take();
  EXPECT_EQ(received.substr(0, 5), "%PDF-");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));

  std::filesystem::path real = out_ / "real.tif";
  std::ofstream(real) << "old";
  chmod(real.c_str(), 0640);
  std::filesystem::create_symlink("real.tif", out_ / "link.tif");
  EXPECT_EQ(Render(templ_, xml, out_ / "link.tif"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(out_ / "link.tif"));
  EXPECT_EQ(ReadTiffPages(real).size(), 2u);
  EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(FolderEntries(out_), (std::vector<std::string>{"fifo.pdf", "link.tif", "real.tif"}));
}

TEST_F(Rendering, ProgressReportsEverySheetAndCancelStopsWithoutOutput) {
  struct Log {
    std::vector<std::pair<int, int>> calls;
    int cancelAt = 0;
  } log;
  SetProgressHandlerMORVAPDOC(
      [](void* c, int32_t sheet, int32_t count) -> int32_t {
        auto* l = static_cast<Log*>(c);
        l->calls.emplace_back(sheet, count);
        return sheet == l->cancelAt;
      },
      &log);
  const std::string xml = MakeDocument(Declaration());
  ASSERT_EQ(Render(templ_, xml, out_ / "a.tif"), 0);
  EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {3, 2}}));
  for (int at : {2, 3}) {
    log = {{}, at};
    EXPECT_EQ(Render(templ_, xml, out_ / "b.tif"), int32_t(0x800704C7u));
    EXPECT_NE(TakeError().message.find("(0X4C7)"), std::string::npos);
    EXPECT_EQ(FolderEntries(out_), std::vector<std::string>{"a.tif"});
  }
  // With progress 0 the handler is not asked.
  log = {{}, 1};
  ASSERT_EQ(InitMORVAPDOCW(U16(templ_.string()).c_str()), 0);
  EXPECT_EQ(
      BuildPDocumentW(U16(xml).c_str(), U16((out_ / "c.tif").string()).c_str(), u"", -1, 0, 0), 0);
  FreeMORVAPDOC();
  EXPECT_TRUE(log.calls.empty());
  SetProgressHandlerMORVAPDOC(nullptr, nullptr);
}

TEST_F(Rendering, EightThreadsRenderTheSameBytesAsOne) {
  const std::string xml = MakeDocument(Declaration());
  ASSERT_EQ(Render(templ_, xml, out_ / "ref.tif"), 0);
  const auto reference = ReadTiffPages(out_ / "ref.tif");
  std::vector<std::thread> threads;
  std::vector<int32_t> results(8, -1);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3 && results[size_t(i)] <= 0; ++round)
        results[size_t(i)] = Render(templ_, xml, out_ / ("t" + std::to_string(i) + ".tif"));
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(results[size_t(i)], 0);
    const auto pages = ReadTiffPages(out_ / ("t" + std::to_string(i) + ".tif"));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].gray, reference[0].gray);
    EXPECT_EQ(pages[1].gray, reference[1].gray);
  }
}

// Decoded form pages are kept between requests: a template rewritten in place, even to the
// same size, must be read anew, and a kept page must not outlive its file's version.
TEST_F(Rendering, TemplateRewrittenInPlaceIsReadAnew) {
  const auto templ = dir_ / "rewritten.tif";
  const auto form = [&](double blackTopMm) {
    TemplatePage page{.code = "11510011"};
    const int top = int(blackTopMm / 25.4 * 200);
    page.ink = [top](int, int y) { return y >= top && y < top + 40; };
    WriteTemplate(templ, {page});
  };
  const std::string doc = MakeDocument({{.code = "11510011", .guid = "G1"}});
  form(100);
  ASSERT_EQ(Render(templ, doc, out_ / "a.tif"), 0) << TakeError().message;
  ASSERT_EQ(Render(templ, doc, out_ / "b.tif"), 0) << TakeError().message;
  form(150);
  ASSERT_EQ(Render(templ, doc, out_ / "c.tif"), 0) << TakeError().message;
  const auto a = ReadTiffPages(out_ / "a.tif"), b = ReadTiffPages(out_ / "b.tif"),
             c = ReadTiffPages(out_ / "c.tif");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].gray, b[0].gray);
  EXPECT_GT(a[0].Ink(0, 101, 200, 3), 0);
  EXPECT_EQ(c[0].Ink(0, 101, 200, 3), 0);
  EXPECT_GT(c[0].Ink(0, 151, 200, 3), 0);
}

// A form of random rows (runs of every length up to past 2560, rows repeated, shifted by a
// few dots, or new) on a page wider than the longest make-up code: every pixel outside the
// drawn boxes reads back as on the form, on each page of a multi-page file, whether its row
// was coded again or copied from the form's code.
TEST_F(Rendering, G4PagesReadBackAsTheFormOutsideTheDrawnBoxes) {
  constexpr int kW = 2900, kH = 600;  // 368 x 76 mm at 200 dpi
  std::vector<std::vector<bool>> form(kH, std::vector<bool>(kW));
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int y = 0; y < kH; ++y) {
    auto& row = form[size_t(y)];
    const uint32_t kind = y == 0 ? 2 : next(4);
    if (kind == 0) {
      row = form[size_t(y) - 1];
    } else if (kind == 1) {
      const int shift = int(next(7)) - 3;
      for (int x = 0; x < kW; ++x)
        row[size_t(x)] = x - shift >= 0 && x - shift < kW && form[size_t(y) - 1][size_t(x - shift)];
    } else {
      bool black = next(2);
      for (int x = 0; x < kW;) {
        const int run = next(5) == 0 ? int(next(2800)) : int(next(70));
        for (int k = 0; k <= run && x < kW; ++k) row[size_t(x++)] = black;
        black = !black;
      }
    }
  }
  TemplatePage page{.code = "11510011", .width = kW, .height = kH};
  page.ink = [&form](int x, int y) { return bool(form[size_t(y)][size_t(x)]); };
  page.tags[50400] =
      "<LAYOUT><DEFAULT><PDF417 left=\"200\" top=\"30\" width=\"150\" height=\"40\"/>"
      "</DEFAULT></LAYOUT>";
  const auto templ = dir_ / "random.tif";
  WriteTemplate(templ, {page});
  const std::vector<SheetSpec> sheets = {
      {.code = "11510011", .guid = "G1", .fields = {{"12345", 20, 5, 60, 8, "digits=\"6\""}}},
      {.code = "11510011", .guid = "G2", .fields = {{"Текст второго листа", 20, 40, 80, 8}}}};
  ASSERT_EQ(Render(templ, MakeDocument(sheets), out_ / "random.tif"), 0) << TakeError().message;
  const auto pages = ReadTiffPages(out_ / "random.tif");
  ASSERT_EQ(pages.size(), 2u);
  const auto dots = [](double mm) { return int(mm / 25.4 * 200); };
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    const Field& f = sheets[i].fields[0];
    // The value's box and the barcode's, each with a dot's rounding on every side.
    const std::vector<std::array<int, 4>> drawn = {
        {dots(f.left) - 2, dots(f.top) - 2, dots(f.left + f.width) + 2, dots(f.top + f.height) + 2},
        {dots(200) - 2, dots(30) - 2, dots(350) + 2, dots(70) + 2}};
    int differing = 0, compared = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        bool inBox = false;
        for (const auto& r : drawn)
          inBox = inBox || (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]);
        if (inBox) continue;
        ++compared;
        differing += (pages[i].gray[size_t(y) * kW + x] == 0) != form[size_t(y)][size_t(x)];
      }
    EXPECT_EQ(differing, 0) << "of " << compared;
    EXPECT_GT(pages[i].Ink(f.left, f.top, f.width, f.height), 0);
    ASSERT_EQ(DecodeSymbols(pages[i], 200, 30, 150, 40).size(), 1u);
  }
}

}  // namespace
