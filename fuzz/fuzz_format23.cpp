// Format-2/3 data → 23XML, through both loaders. The first byte chooses the path:
// even: the rest is UTF-16LE text for the string loader; odd: the rest is the content of
// a data file (code page 866) for the file loader. A 23XML document that comes back must
// give XML text that parses again to the same text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/Conv23XML.h"

using namespace kavrinprt;

namespace {

std::unique_ptr<XmlDocument> LoadAsFile(const uint8_t* data, size_t size) {
  static int fd = memfd_create("fuzz-data", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  return Convert23FileToXml(FromUtf8("/proc/self/fd/" + std::to_string(fd)));
}

std::unique_ptr<XmlDocument> LoadAsText(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return Convert23TextToXml(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::unique_ptr<XmlDocument> doc;
  try {
    doc = (data[0] & 1) ? LoadAsFile(data + 1, size - 1) : LoadAsText(data + 1, size - 1);
  } catch (const KavrinError& e) {
    if (e.Description().empty()) std::abort();  // every failure says what went wrong
    return 0;
  }
  xmlNodePtr root = doc->Root();
  if (root == nullptr || doc->Handle()->intSubset != nullptr || NodeName(root) != u"File" ||
      GetAttribute(root, kSign23XmlAttribute) != kSign23XmlValue)
    return 0;
  std::u16string xml = doc->Xml();
  auto again = CreateXmlDocument();
  if (!again->LoadXml(xml) || again->Xml() != xml) {
    std::fprintf(stderr, "the result does not parse back: %s\n", ToUtf8(xml).c_str());
    std::abort();
  }
  return 0;
}
