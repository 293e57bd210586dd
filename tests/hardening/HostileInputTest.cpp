// Hostile data files: each is refused with the data's own error and the parser's reason,
// without the work its size would otherwise buy (entities are never expanded, a large file
// of no known kind is not read whole).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "errors/Text.h"
#include "format23/ActiveXObjects.h"
#include "format23/XmlDocument.h"
#include "support/CupsServer.h"

namespace kavrinprt::test {
namespace {

namespace fs = std::filesystem;

// The address sanitizer's shadow memory and quarantine raise every peak several times over.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kPeakScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kPeakScale = 4;
#else
constexpr size_t kPeakScale = 1;
#endif
#else
constexpr size_t kPeakScale = 1;
#endif

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Runs `kavrinprt check FILE`: its standard error and its peak resident size in bytes, as
// GNU time reports it (a child of this test would count the test's own peak).
std::pair<std::string, size_t> Check(const fs::path& file, const fs::path& errors) {
  const std::string peak = RunCommand(
      "/usr/bin/time -o '" + (errors.string() + ".peak") + "' -f %M " KV_PROGRAM " check '" +
      file.string() + "' --templates " KV_TEMPLATES_DIR " 2>'" + errors.string() + "'");
  std::string report = ReadFile(errors.string() + ".peak");  // last line: the peak in KB
  while (!report.empty() && report.back() == '\n') report.pop_back();
  return {ReadFile(errors), std::stoul(report.substr(report.find_last_of('\n') + 1)) * 1024};
}

TEST(HostileInput, DataFilesAreRefusedWithTheirCause) {
  TempDir dir("kvhostile");
  const std::string declaration = "<?xml version=\"1.0\"?>";
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;  // the start of the error line
    size_t peakMb;      // at most, for the whole process
  };
  const std::string notXml = "error 0x8004000B: Файл данных - не файл формата XML : ";
  const Case cases[] = {
      {"1 MB entity referenced 5000 times in an attribute",
       declaration + "<!DOCTYPE Файл [<!ENTITY a \"" + std::string(1 << 20, 'A') +
           "\">]><Файл x=\"" + Repeat("&a;", 5000) + "\"/>",
       notXml + "Объявление сущности «a» в DTD документа не допускается", 50},
      {"parameter entity", declaration + "<!DOCTYPE Файл [<!ENTITY % p \"x\">]><Файл/>",
       notXml + "Объявление сущности «p» в DTD документа не допускается", 50},
      {"reference left undeclared by an external DTD",
       declaration + "<!DOCTYPE Файл SYSTEM \"x.dtd\"><Файл>&zz;</Файл>",
       notXml + "Ссылка на сущность «zz» в документе не допускается", 50},
      {"depth above 256", Repeat("<a>", 300) + Repeat("</a>", 300),
       notXml + "Слишком глубокая вложенность элементов (более 256)", 50},
      {"20 MB attribute", "<a x=\"" + std::string(20 << 20, 'b') + "\"/>",
       notXml + "Слишком длинное значение атрибута", 100},
      {"10 MB tag name", "<" + std::string(10 << 20, 'b') + "/>",
       notXml + "Слишком длинное имя или текст", 60},
      {"NUL byte", declaration + std::string("<a>x\0y</a>", 10),
       notXml + "Char 0x0 out of allowed range", 50},
      {"64 MB file of no known kind", std::string(64 << 20, 'Z'),
       "error 0x8004000A: Файл данных - не файл формата 2/3 : Не найдена сигнатура «ИдФайл:»", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir / "data.xml";
    WriteFile(file, c.bytes);
    const auto [error, peak] = Check(file, dir / "errors");
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    // Bounded work: never the expansion (5 GB for the entity file) nor a UTF-16 copy of the
    // large file (128 MB).
    EXPECT_LT(peak, (c.peakMb << 20) * kPeakScale);
  }
}

// Where a regular file is expected, anything else is refused at once (a FIFO nobody writes
// would otherwise hold the request for ever).
TEST(HostileInput, SpecialFilesWhereRegularFilesBelongAreRefusedAtOnce) {
  TempDir dir("kvspecial");
  ASSERT_EQ(mkfifo((dir / "data.txt").c_str(), 0600), 0);
  const auto [error, peak] = Check(dir / "data.txt", dir / "errors");
  EXPECT_EQ(error.rfind("error 0x80040001: Преобразование файла формата 2/3 в 23XML : Проверка "
                        "доступности файла : Проверка существования файла : Не является обычным "
                        "файлом (именованный канал): ",
                        0),
            0u)
      << error;
  auto doc = CreateXmlDocument();
  EXPECT_FALSE(doc->Load(FromUtf8((dir / "data.txt").string())));
  EXPECT_EQ(ToUtf8(doc->ParseError()),
            "Не является обычным файлом: " + (dir / "data.txt").string());
}

}  // namespace
}  // namespace kavrinprt::test
