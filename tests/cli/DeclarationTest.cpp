// The second demonstration form end to end: a 29-sheet declaration from format-2/3 data and
// from format-5 XML, every sheet's barcode read back from the rendered pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/CupsServer.h"
#include "support/Barcodes.h"

namespace {

namespace fs = std::filesystem;
using kavrinprt::test::TempDir;

const std::string kProgram = KV_PROGRAM;
const std::string kTemplates = KV_TEMPLATES_DIR;
const std::string kSamples = KV_SAMPLES_DIR;
constexpr int kRecords = 25;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

size_t CodePoints(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// The sheets' barcodes of the declaration rendered from one data file into one TIFF.
std::vector<std::string> Render(const std::string& data, const fs::path& dir) {
  const fs::path out = dir / (data + ".tif");
  int status = -1;
  const std::string command = kProgram + " render '" + kSamples + "/" + data + "' -o '" +
                              out.string() + "' --templates '" + kTemplates +
                              "' --param 'Наименование налогового органа-получателя=ИФНС "
                              "России по г. Твери' 2>&1 </dev/null";
  const std::string said = kavrinprt::test::RunCommand(command, &status);
  EXPECT_EQ(status, 0) << said;
  // the layout's barcode box of every sheet
  return kavrinprt::test::DecodedBarcodes(out, {10, 231, 190, 54});
}

TEST(Declaration, EverySheetOfBothDataFormsCarriesItsValuesInItsBarcode) {
  TempDir dir("kvdecl");
  const auto fromText = Render("declaration.txt", dir.Path());
  const auto fromXml = Render("declaration.xml", dir.Path());
  ASSERT_EQ(fromText.size(), 4u + kRecords);
  ASSERT_EQ(fromXml.size(), fromText.size());
  size_t largest = 0;
  for (size_t i = 0; i < fromText.size(); ++i) {
    SCOPED_TRACE("sheet " + std::to_string(i + 1));
    const auto lines = Lines(fromText[i]);
    ASSERT_GT(lines.size(), 3u);
    // PRT1|knd|version|md5|guid|code|page|n, then n values
    const std::string code = "115900" + std::to_string(std::min<size_t>(i, 4) + 1) + "1";
    EXPECT_EQ(lines[0].rfind("PRT1|1159001|5.01000_00|", 0), 0u) << lines[0];
    const std::string tail = "|" + code + "|" + std::to_string(i + 1) + "|" +
                             std::to_string(lines.size() - 1);
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail) << lines[0];
    // the title sheet starts with the file's identifiers; then ИНН and КПП head every sheet's
    // values, followed on a list sheet by its record's number
    const size_t at = i == 0 ? 4 : 1;
    if (i == 0) {
      EXPECT_EQ(lines[1], "NO_IMUD_6952_6952_6952012345695201001_20240325_0001");
    }
    EXPECT_EQ(lines[at], "6952012345");
    EXPECT_EQ(lines[at + 1], "695201001");
    if (i >= 4) {
      EXPECT_EQ(lines[at + 2], (i - 3 < 10 ? "00" : "0") + std::to_string(i - 3));
    }
    // the same values whichever form the data came in (the header names the data file)
    EXPECT_EQ(fromText[i].substr(fromText[i].find('\n')),
              fromXml[i].substr(fromXml[i].find('\n')));
    largest = std::max(largest, CodePoints(fromText[i]));
  }
  // section 3 is the largest: between 1500 and 2500 windows-1251 bytes
  EXPECT_EQ(largest, CodePoints(fromText[3]));
  EXPECT_GE(largest, 1500u);
  EXPECT_LE(largest, 2500u);
}

}  // namespace
