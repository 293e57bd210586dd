#pragma once
// The request driver: one print or preview request from start to end.
#include <cstdint>
#include <memory>
#include <string>

#include "driver/ParameterCollection.h"
#include "format23/ActiveXObjects.h"

namespace kavrinprt {


// RequestFlags: the word the public methods hand to the driver.
namespace request {
constexpr int32_t kOutputMask = 3;
constexpr int32_t kOutputNone = 0;
constexpr int32_t kPreviewNoPrint = 1;
constexpr int32_t kPrint = 2;
constexpr int32_t kPreview = 3;
constexpr int32_t kDataMask = 12;
constexpr int32_t kDataFile = 0;
constexpr int32_t kDataText = 4;
constexpr int32_t kDataDocument = 8;
constexpr int32_t kShowProgress = 16;
constexpr int32_t kDiagnosticCopies = 32;
// With output 0: the sheets are rendered into the target given in place of the printer.
constexpr int32_t kRender = 64;
constexpr int32_t kFor1C = 128;
// The bolShowProgress value that also keeps diagnostic copies (the 32-bit pattern 0x99071286).
constexpr int32_t kDiagnosticProgress = static_cast<int32_t>(0x99071286u);
}  // namespace request

// What the driver reads of the public object that received the call.
class RequestOwner {
 public:
  virtual ~RequestOwner() = default;
  virtual std::u16string PrintTiffFolder() const = 0;
  // 1 for KAVRINPrint (no copies part in the page list), 2 or 3 for the later editions.
  virtual int Edition() const = 0;
  // The object's print parameters; null for an owner that is none of the public objects.
  virtual const ParameterCollection* Parameters() const = 0;
};

// The data of a request: a file name or data text (data kinds 0 and 4; the text is read in
// place, never changed), or a ready XML document (data kind 8), changed in place into prtXML.
struct RequestData {
  const std::u16string* text = nullptr;
  XmlDocument* document = nullptr;
};

// What a request leaves for callers inside the component (the command-line program's build
// and check): the template path chosen and, for output 0, the finished document (none for
// data kind 8, whose own document object becomes the result).
struct RequestResult {
  // Stop after the validation step (no prtXML is built).
  bool stopAfterValidation = false;
  std::u16string templatePath;
  bool prtXml = false;  // the data came as a ready print document
  std::unique_ptr<XmlDocument> document;
  // The copies and pages the request checked (output 0 and print).
  int32_t copies = 1;
  std::u16string pages;
};

// Runs the request; raises the composed error (ThrowOut) on failure.
void RunRequest(int32_t flags, const RequestOwner* owner, RequestData data,
                const std::u16string& pageList, const std::u16string& printer, XmlDocument* report,
                int32_t window, RequestResult* result = nullptr);

// The document's XML text in UTF-8, as the request's files are written.
std::string Utf8Xml(const XmlDocument& document);

// The last piece of a path split at "/" and "\".
std::u16string FileNameOf(std::u16string_view path);

}  // namespace kavrinprt
