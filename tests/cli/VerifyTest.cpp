// kavrinprt verify: the component's own TIFF and PDF, scans the test makes itself (300 dpi
// gray, blur, noise, a 2° skew), damaged barcodes, barcodes of other data, and symbols of
// hand-made texts for the layout and the identifiers' check rule.
#include <gtest/gtest.h>
#include <png.h>
#include <zint.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "errors/Text.h"
#include "prtxml/ConvPrtXML.h"

namespace {

namespace fs = std::filesystem;
using namespace kavrinprt::test;

// The inner single quotes keep the parameter one shell word although its value holds spaces. Only
// the render runs get it; the verify runs go without it and still report matching data, so the
// recipient takes no part in the comparison.
const std::string kRecipient = " --param 'Наименование налогового органа-получателя=ИФНС № 5'";
const std::string kTemplatesOption = " --templates " + Quoted(kTemplates);
// Starts with a space, as the other option strings do, so that it can be appended straight after a
// quoted path. The templates go along with the data because verify builds the expected values from
// both.
const std::string kData = " --data " + Quoted(kSamples + "/demo.txt") + kTemplatesOption;
const std::string kBothMatch =
    "страница 1: лист 11510011, штрихкод прочитан, данные совпадают\n"
    "страница 2: лист 11510021, штрихкод прочитан, данные совпадают\n";

// Renders demo.txt unless `data` names another file, and all pages unless `pages` picks some. When
// `name` is a directory that already exists, the sheets land in it as separate files. A failed run
// is recorded, but the path is returned all the same.
fs::path Render(const fs::path& dir, const std::string& name, const std::string& data = "",
                const std::string& pages = "") {
  const fs::path target = dir / name;
  Outcome o = RunProgram("render " + Quoted(data.empty() ? kSamples + "/demo.txt" : data) +
                         " -o " + Quoted(target.string()) + kTemplatesOption + kRecipient +
                         (pages.empty() ? "" : " --pages " + pages));
  EXPECT_EQ(o.status, 0) << o.err;
  return target;
}

// ImageMagick's convert; the test fails when it does not succeed.
void Convert(const std::string& arguments) {
  int status = -1;
  const std::string out = RunCommand("convert " + arguments + " 2>&1", &status);
  // A fatal assertion leaves only this function, which must be void for it; the calling test
  // carries on and then fails on the absent image as well.
  ASSERT_EQ(status, 0) << arguments << "\n" << out;
}

// As a flatbed scanner gives a printed sheet: 300 dpi gray, slightly turned, soft, noisy.
const std::string kScanned =
    " -seed 17 -alpha off -colorspace Gray -resample 300 -background white -rotate 2 +repage "
    "-blur 0x1.2 -attenuate 0.5 +noise Gaussian -depth 8 ";

TEST(Verify, TheComponentsOwnTiffAndPdf) {
  TempDir dir("kvverify");
  for (const char* name : {"demo.tif", "demo.pdf"}) {
    const fs::path file = Render(dir.Path(), name);
    Outcome o = RunProgram("verify " + Quoted(file.string()) + kData);
    EXPECT_EQ(o.status, 0) << name << o.err;
    EXPECT_EQ(o.out, kBothMatch) << name;
    EXPECT_EQ(o.err, "");
    // Without --data there is nothing to compare with, so the same pages are checked for their
    // structure only and the wording of the line changes.
    o = RunProgram("verify " + Quoted(file.string()));
    EXPECT_EQ(o.status, 0) << name << o.err;
    EXPECT_EQ(o.out,
              "страница 1: лист 11510011, штрихкод прочитан, структура верна\n"
              "страница 2: лист 11510021, штрихкод прочитан, структура верна\n");
  }
}

TEST(Verify, SimulatedScans) {
  TempDir dir("kvverify");
  const fs::path tiff = Render(dir.Path(), "demo.tif");
  const std::string scan = (dir / "scan.tif").string();
  // No page index after the path, so convert takes both pages and writes a two-page scan. The
  // fixed seed in kScanned makes the noise the same on every run.
  Convert(Quoted(tiff.string()) + kScanned + "-compress lzw " + Quoted(scan));
  Outcome o = RunProgram("verify " + Quoted(scan) + kData);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kBothMatch);

  // One page a file, turned the other way, as PNG and as JPEG: one document over two files.
  const std::string png = (dir / "1.png").string(), jpeg = (dir / "2.jpg").string();
  Convert(Quoted(tiff.string() + "[0]") + kScanned + Quoted(png));
  // Nine is the length of "-rotate 2". The position is looked up in kScanned but holds for the
  // temporary copy too, whose text is the same. The index [1] is the second page, as convert
  // counts from 0.
  Convert(Quoted(tiff.string() + "[1]") +
          std::string(kScanned).replace(kScanned.find("-rotate 2"), 9, "-rotate -2") +
          "-quality 80 " + Quoted(jpeg));
  o = RunProgram("verify " + Quoted(png) + " " + Quoted(jpeg) + kData);
  EXPECT_EQ(o.status, 0) << o.err;
  // With more than one file each line is led by its path, and page numbers start again at 1 in
  // every file, while the sheets still count towards one document.
  EXPECT_EQ(o.out, png + ": страница 1: лист 11510011, штрихкод прочитан, данные совпадают\n" +
                       jpeg + ": страница 1: лист 11510021, штрихкод прочитан, данные совпадают\n");
}

TEST(Verify, DamagedBarcodesAndBarcodesOfOtherData) {
  TempDir dir("kvverify");
  const fs::path tiff = Render(dir.Path(), "demo.tif");
  // A white band across the first sheet's symbol; the second page as printed.
  const std::string damaged = (dir / "damaged.tif").string();
  // The escaped parentheses reach convert as a group, which confines the white rectangle to page
  // [0]. Outside the group it would be drawn on page [1] too.
  Convert("\\( " + Quoted(tiff.string() + "[0]") +
          " -fill white -draw 'rectangle 60,40 560,140' \\) " + Quoted(tiff.string() + "[1]") +
          " -alpha off " + Quoted(damaged));
  Outcome o = RunProgram("verify " + Quoted(damaged) + kData);
  EXPECT_EQ(o.status, 1);
  // A page whose symbol can't be read counts for no sheet, so sheet 1 is also reported as missing
  // after the page lines.
  EXPECT_EQ(o.out,
            "страница 1: штрихкод PDF417 не найден\n"
            "страница 2: лист 11510021, штрихкод прочитан, данные совпадают\n"
            "лист 11510011 (лист 1 документа) не найден ни на одной странице\n");

  // The same form signed by another person: the first value that differs, by name.
  const fs::path other = dir / "other.txt";
  // demo.txt is in cp866 while the pattern here is UTF-8, so the text is converted for sed and
  // then back. Only the surname line changes.
  RunCommand("iconv -f cp866 -t utf-8 " + Quoted(kSamples + "/demo.txt") +
             " | sed 's/^Фамилия:.*/Фамилия:Первов/' | iconv -f utf-8 -t cp866 > " +
             Quoted(other.string()));
  const fs::path otherTiff = Render(dir.Path(), "other.tif", other.string());
  // The pages carry «Первов» and the data given is still demo.txt, so the printed value is named
  // first and the expected one after "вместо". Sheet 2 doesn't hold the surname and matches.
  o = RunProgram("verify " + Quoted(otherTiff.string()) + kData);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "страница 1: лист 11510011, штрихкод прочитан, данные не совпадают: значение 13 "
            "(«Фамилия»): «Первов» вместо «Иванов»\n"
            "страница 2: лист 11510021, штрихкод прочитан, данные совпадают\n");

  // A sheet missing, a sheet twice, and sheets of two prints of the same data.
  const fs::path second = Render(dir.Path(), "second.tif", "", "2");
  // A second render of the same data. Its md5 differs from that of second.tif, which is how verify
  // tells two prints apart below.
  const fs::path again = Render(dir.Path(), "again.tif");
  o = RunProgram("verify " + Quoted(second.string()) + " " + Quoted(second.string()) + kData);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, second.string() +
                       ": страница 1: лист 11510021, штрихкод прочитан, данные совпадают\n" +
                       second.string() +
                       ": страница 1: лист 11510021, штрихкод прочитан, но этот лист уже был на "
                       "странице 1\n"
                       "лист 11510011 (лист 1 документа) не найден ни на одной странице\n");
  // One print as a file per sheet: one document over two files.
  const fs::path sheets = dir / "sheets";
  // The directory has to exist before the render: -o then names a folder, and each sheet becomes a
  // file called after the data file and its number.
  fs::create_directory(sheets);
  Render(dir.Path(), "sheets");
  // Sheet 2 is passed ahead of sheet 1, so this also shows that the order of the files doesn't
  // matter.
  o = RunProgram("verify " + Quoted((sheets / "demo.txt_02.tif").string()) + " " +
                 Quoted((sheets / "demo.txt_01.tif").string()) + kData);
  EXPECT_EQ(o.status, 0) << o.out;
  o = RunProgram("verify " + Quoted(second.string()) + " " + Quoted(again.string()) + kData);
  EXPECT_EQ(o.status, 1);
  // The sheet itself would fit the document, but its md5 is not the one read first. The md5 values
  // are not spelled out here, so only the text around them is looked for.
  EXPECT_NE(o.out.find(": страница 1: лист 11510011, штрихкод прочитан, но md5 "),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("не тот, что на странице 1: лист из другой печати\n"), std::string::npos);

  // Files that are no pages; data that does not build.
  o = RunProgram("verify " + Quoted(kSamples + "/demo.txt") + " " + Quoted(tiff.string()));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, kSamples + "/demo.txt: не читается: не TIFF, PDF, PNG или JPEG\n");
  EXPECT_NE(o.out.find(tiff.string() + ": страница 2: лист 11510021"), std::string::npos);
  o = RunProgram("verify " + Quoted(tiff.string()) + " --data " +
                 Quoted(kSamples + "/demo-errors.txt") + kTemplatesOption);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // rfind with position 0 can match only at the start, so this is a prefix test; the findings
  // lines follow the error line. Standard output is empty because the run stops before any page is
  // reported.
  EXPECT_EQ(o.err.rfind("error 0x80040014: Обнаружены ошибки в данных.", 0), 0u) << o.err;
  EXPECT_NE(o.err.find("\n  code=ИННЮЛ: "), std::string::npos) << o.err;
}

// PDF417 symbols of hand-made texts (UTF-8, ECI 26), side by side on one white page.
struct Symbol {
  std::string text;
  int index = 0, count = 0;  // Macro PDF417 part (1-based) and parts; 0: a single symbol
};

// Encodes every symbol first, as the page size depends on all of them, then copies them in a row
// onto one page. It is void because of the fatal assertions.
void WritePage(const fs::path& png, const std::vector<Symbol>& symbols) {
  constexpr int kMargin = 40;
  std::vector<std::vector<uint8_t>> images;
  std::vector<std::array<int, 2>> sizes;
  // The width starts with the left margin and each symbol adds its own width plus one margin.
  // Symbols 300 and 200 wide give 40 + 300 + 40 + 200 + 40 = 620; the height is that of the
  // tallest plus 80.
  int width = kMargin, height = 0;
  for (const Symbol& s : symbols) {
    zint_symbol* z = ZBarcode_Create();
    z->symbology = BARCODE_PDF417;
    // Zint's escape mode is not switched on, so a backslash in the text is encoded as it stands.
    // The rows that test escape sequences depend on this.
    z->input_mode = UNICODE_MODE;
    z->eci = 26;
    z->scale = 1.5;
    if (s.count) {
      z->structapp.index = s.index;
      z->structapp.count = s.count;
      // All parts share one id, which marks them as belonging to the same sequence.
      std::strcpy(z->structapp.id, "123456");
    }
    // Zint's warnings are numbered below ZINT_ERROR and are let through.
    ASSERT_LT(ZBarcode_Encode_and_Buffer(z, reinterpret_cast<const unsigned char*>(s.text.data()),
                                         static_cast<int>(s.text.size()), 0),
              ZINT_ERROR)
        << z->errtxt;
    std::vector<uint8_t> gray(static_cast<size_t>(z->bitmap_width) * z->bitmap_height);
    // Zint's bitmap has three bytes a pixel, red, green and blue. The symbol is black on white, so
    // the first of them serves as the gray value.
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = z->bitmap[3 * i];
    images.push_back(std::move(gray));
    sizes.push_back({z->bitmap_width, z->bitmap_height});
    width += z->bitmap_width + kMargin;
    height = std::max(height, z->bitmap_height + 2 * kMargin);
    ZBarcode_Delete(z);
  }
  std::vector<uint8_t> page(static_cast<size_t>(width) * height, 255);
  int x = kMargin;
  for (size_t n = 0; n < images.size(); ++n) {
    // Rows are copied one at a time because the page is wider than the symbol. Row 0 of the first
    // symbol starts at byte 40 * width + 40.
    for (int y = 0; y < sizes[n][1]; ++y)
      std::memcpy(&page[static_cast<size_t>(y + kMargin) * width + x],
                  &images[n][static_cast<size_t>(y) * sizes[n][0]], sizes[n][0]);
    x += sizes[n][0] + kMargin;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  // A row stride of 0 tells libpng that the rows follow each other without padding, as they do in
  // `page`.
  ASSERT_TRUE(png_image_write_to_file(&image, png.c_str(), 0, page.data(), 0, nullptr))
      << image.message;
}

// Makes the same identifier for the same seed, so a row can put it in a symbol and name it again
// in the expected line. The bytes wrap at 256: seed 1 gives 31, 38, 45 and so on, seed 2 starts at
// 62.
std::string Signed(uint8_t seed, bool valid = true) {
  std::array<uint8_t, 16> bytes;
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  std::string id = kavrinprt::ToUtf8(kavrinprt::FormatSignedGuid(bytes, 0));
  if (!valid) id[0] = id[0] == '0' ? '1' : '0';  // one digit off: the check rule fails
  return id;
}

TEST(Verify, TheLayoutAndTheCheckRuleOfHandMadeSymbols) {
  const std::string md5 = Signed(1), guid = Signed(2);
  // Ends just before the number of values, so each row adds its own count and value lines. In
  // "2\nA|B\\nC\nD" the real line breaks separate two values, and the backslash with n stays
  // inside the first; a bar within a value separates nothing.
  const std::string header = "PRT1|1151001|5.01000_00|" + md5 + "|" + guid + "|11510011|1|";
  const std::string sheet = "лист 11510011, ";
  // Cut below into bytes 0 to 39, 40 to 79 and the rest, which give this text again only when
  // joined by index. The four backslashes are two in the symbol, the escape for one.
  const std::string long_ = header + "3\nИНН 7701234567\nКПП 770101001\nА\\\\Б|В";
  struct Row {
    const char* name;
    std::vector<Symbol> symbols;
    std::string line;
  } rows[] = {
      {"layout", {{header + "2\nA|B\\nC\nD"}}, sheet + "штрихкод прочитан, структура верна"},
      {"no values", {{header + "0"}}, sheet + "штрихкод прочитан, структура верна"},
      {"md5 off",
       {{"PRT1|1151001|5.01000_00|" + Signed(1, false) + "|" + guid + "|11510011|1|0"}},
       sheet + "штрихкод прочитан, но md5 " + Signed(1, false) + " не проходит проверку подписи"},
      {"guid off",
       {{"PRT1|1151001|5.01000_00|" + md5 + "|" + Signed(2, false) + "|11510011|1|0"}},
       sheet + "штрихкод прочитан, но guid " + Signed(2, false) + " не проходит проверку подписи"},
      {"other head", {{"PRT2|1151001"}}, "штрихкод прочитан, но заголовок не начинается с PRT1"},
      {"count", {{header + "3\nA\nB"}},
       "штрихкод прочитан, но число значений 3, а строк значений 2"},
      {"escape", {{header + "1\nA\\tB"}},
       "штрихкод прочитан, но неверная escape-последовательность в значении 1"},
      {"knd", {{"PRT1|115100|5.01000_00|" + md5 + "|" + guid + "|11510011|1|0"}},
       "штрихкод прочитан, но КНД «115100» не из 7 цифр"},
      {"not ours", {{"Hello"}}, "штрихкод прочитан, но заголовок не начинается с PRT1"},
      // A Macro PDF417 sequence joined in index order, whatever the order on the page.
      {"sequence",
       {{long_.substr(40, 40), 2, 3}, {long_.substr(0, 40), 1, 3}, {long_.substr(80), 3, 3}},
       sheet + "штрихкод прочитан, структура верна"},
      {"part missing",
       {{long_.substr(0, 40), 1, 3}, {long_.substr(80), 3, 3}},
       "штрихкод Macro PDF417 прочитан не весь: нет частей 2 из 3"},
  };
  TempDir dir("kvverify");
  for (const Row& row : rows) {
    const fs::path png = dir / (std::string(row.name) + ".png");
    WritePage(png, row.symbols);
    Outcome o = RunProgram("verify " + Quoted(png.string()));
    EXPECT_EQ(o.out, "страница 1: " + row.line + "\n") << row.name;
    // The expected status follows from the expected line: 0 for a correct structure, 1 for every
    // other message.
    EXPECT_EQ(o.status, row.line.find(", структура верна") != std::string::npos ? 0 : 1)
        << row.name;
  }
}

// verify's reader is a module of its own: one that is missing, not a library, cut short or
// without the reader's entries stops verify with the loader's number and the path, before
// any page is read, and the program lives on to say so.
TEST(Verify, AReaderModuleThatCannotBeLoaded) {
  TempDir dir("kvverify");
  const fs::path tiff = Render(dir.Path(), "demo.tif");
  const fs::path text = dir / "text.so", cut = dir / "cut.so";
  WriteFile(text, "not a library\n");
  const std::string module = ReadFile(KV_VERIFY_MODULE);
  // The first 4096 bytes keep the start of a real library, unlike text.so, whose 14 bytes are too
  // few even for a library's header. That is why the two give different messages.
  WriteFile(cut, module.substr(0, 4096));
  struct Case {
    fs::path module;
    // Only the beginning of standard error. For cut.so it stops before the size needed, which
    // depends on the build of the module.
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {dir / "none.so", "error 0x00000035: Файл не найден: " + (dir / "none.so").string()},
           {text, "error 0x00000030: Ошибка загрузки библиотеки " + text.string() + ": " +
                      text.string() + ": file too short"},
           {cut, "error 0x00000030: Ошибка загрузки библиотеки " + cut.string() +
                     ": файл усечён: 4096 байт, а нужно "},
           {KV_ENGINE, "error 0x000001C5: Не найдена точка входа KavrinprtVerifyModuleVersion "
                       "в библиотеке " KV_ENGINE "\n"}}) {
    // The data and the pages are good in every case, so the module named in the environment is the
    // only cause of failure.
    const Outcome o = RunProgram("verify " + Quoted(tiff.string()) + kData,
                                 "KAVRINPRT_VERIFY=" + Quoted(c.module.string()));
    EXPECT_EQ(o.status, 1) << c.module;
    EXPECT_EQ(o.out, "") << c.module;
    EXPECT_EQ(o.err.rfind(c.line, 0), 0u) << c.module << "\n" << o.err;
  }
  // The module of the build is the one found beside the program.
  const Outcome o = RunProgram("verify " + Quoted(tiff.string()) + kData, "KAVRINPRT_VERIFY=");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kBothMatch);
}

}  // namespace
