#pragma once
// Declarations made from the demonstration sample, requests run through a public object, and
// the barcodes of rendered sheets read back.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/KAVRINPrint.h"
#include "support/Barcodes.h"

namespace kavrinprt::test {

extern const std::u16string kRecipient;

// The demonstration declaration (format 2/3) as a caller's string, with its ИНН and
// organisation name replaced and, when `knd` is not empty, its form code.
std::u16string DemoDeclaration(const std::string& inn, const std::string& organisation,
                               const std::string& knd = "");

// A second-edition object on the build tree's templates, the recipient set.
std::unique_ptr<KAVRINPrint2> DemoPrinter(const std::u16string& folder = u"");

// The request up to the finished print document (no output).
struct Built {
  std::unique_ptr<XmlDocument> document;
  std::u16string templatePath;
};
Built BuildPrintDocument(const KAVRINPrint2& owner, const std::u16string& data);

// Every entry under `folder` (relative paths), sorted.
std::vector<std::string> Entries(const std::filesystem::path& folder);

}  // namespace kavrinprt::test
