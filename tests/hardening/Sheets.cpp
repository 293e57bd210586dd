#include "Sheets.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "driver/RunRequest.h"
#include "errors/Text.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace kavrinprt::test {

namespace fs = std::filesystem;

const std::u16string kRecipient = u"Наименование налогового органа-получателя";

namespace {

// The whole program has a temporary area of its own (TMPDIR), set before its first test and
// given back at exit, so that the private temporary folder its tests inspect holds only what
// their own requests left, whatever runs beside it.
const TempDir kOwnTemp("kvhard");
const ScopedEnv kOwnTempSetting("TMPDIR", kOwnTemp.Path().string());

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Code page 866 to UTF-8 for the sample file: ASCII, А..п at 0x80..0xAF, р..я at 0xE0..0xEF,
// Ё/ё at 0xF0/0xF1 (all the sample uses).
std::u16string FromCp866(const std::string& bytes) {
  std::u16string out;
  for (unsigned char c : bytes) {
    if (c < 0x80)
      out.push_back(c);
    else if (c < 0xB0)
      out.push_back(static_cast<char16_t>(0x0410 + (c - 0x80)));
    else if (c >= 0xE0 && c < 0xF0)
      out.push_back(static_cast<char16_t>(0x0440 + (c - 0xE0)));
    else if (c == 0xF0)
      out.push_back(u'Ё');
    else if (c == 0xF1)
      out.push_back(u'ё');
    else
      out.push_back(u'?');
  }
  return out;
}

void ReplaceLineValue(std::u16string& text, std::u16string_view key, const std::string& value) {
  const std::u16string head = u"\n" + std::u16string(key) + u":";
  const size_t at = text.find(head);
  if (at == std::u16string::npos) return;
  const size_t from = at + head.size();
  const size_t to = text.find_first_of(u"\r\n", from);
  text.replace(from, to - from, FromUtf8(value));
}

}  // namespace

std::u16string DemoDeclaration(const std::string& inn, const std::string& organisation,
                               const std::string& knd) {
  std::u16string text = FromCp866(ReadBytes(KV_SAMPLES_DIR "/demo.txt"));
  ReplaceLineValue(text, u"ИННЮЛ", inn);
  ReplaceLineValue(text, u"НаимОрг", organisation);
  if (!knd.empty()) ReplaceLineValue(text, u"КНД", knd);
  return text;
}

std::unique_ptr<KAVRINPrint2> DemoPrinter(const std::u16string& folder) {
  auto printer = std::make_unique<KAVRINPrint2>();
  printer->PrintTiffFolder(folder.empty() ? FromUtf8(KV_TEMPLATES_DIR) : folder);
  printer->SetPrintTiffParam(kRecipient, Variant(std::u16string(u"ИФНС № 1")));
  return printer;
}

Built BuildPrintDocument(const KAVRINPrint2& owner, const std::u16string& data) {
  RequestResult result;
  RunRequest(request::kOutputNone | request::kDataText, &owner, RequestData{&data, nullptr}, u"",
             u"", nullptr, 0, &result);
  return {std::move(result.document), result.templatePath};
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec))
    out.push_back(fs::relative(it->path(), folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kavrinprt::test
