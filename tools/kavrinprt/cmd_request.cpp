// print, preview, build, check and render of one DATA.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "api/KAVRINPrint.h"
#include "driver/RunRequest.h"
#include "errors/Text.h"
#include "format23/ActiveXObjects.h"
#include "output/FlatApiDllCalls.h"
#include "output/Printers.h"

namespace kavrinprt {
namespace {

std::u16string ReadStandardInput() {
  std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  return FromUtf8(bytes);
}

// Draws "sheet i of n" on the terminal while a document prints.
int32_t TerminalProgress(void*, int32_t sheet, int32_t count) {
  if (count <= 0) return 0;
  const int width = 30;
  int32_t done = sheet > count ? count : sheet - 1;
  int filled = static_cast<int>(static_cast<int64_t>(done) * width / count);
  std::fprintf(stderr, "\r[%s%s] %d/%d", std::string(filled, '#').c_str(),
               std::string(width - filled, ' ').c_str(), done, count);
  if (sheet > count) std::fputc('\n', stderr);
  std::fflush(stderr);
  return 0;
}

}  // namespace

void RunCommand(const Options& o) {
  std::unique_ptr<KAVRINPrintBase> object =
      CreateObject(o.edition == 1   ? u"KAVRINPrt.KAVRINPrint"
                   : o.edition == 2 ? u"KAVRINPrt.KAVRINPrint2"
                                    : u"KAVRINPrt.KAVRINPrint3");
  object->PrintTiffFolder(TemplateFolder(o));
  for (const auto& [name, value] : o.params) {
    if (o.for1C)
      object->SetPrintTiffParam1C(FromUtf8(name), Variant(FromUtf8(value)));
    else
      object->SetPrintTiffParam(FromUtf8(name), Variant(FromUtf8(value)));
  }

  const bool fromInput = o.words[0] == "-";
  const std::u16string data = fromInput ? ReadStandardInput() : FromUtf8(o.words[0]);
  std::unique_ptr<XmlDocument> report;
  if (o.values.count("--report")) report = CreateXmlDocument();
  auto writeReport = [&] {
    if (report && !report->Empty()) {
      const std::string path = Value(o, "--report");
      ProgramStep(u"Запись протокола проверки в файл " + FromUtf8(path), o.for1C,
                  [&] { WriteWhole(path, Utf8Xml(*report)); });
    }
  };

  try {
    if (o.command == "print") {
      const std::u16string pages = FromUtf8(Value(o, "--pages"));
      const std::u16string printer = FromUtf8(Value(o, "--printer"));
      if (o.progress != 0 && isatty(STDERR_FILENO))
        engine::SetProgressHandler(TerminalProgress, nullptr);
      if (fromInput)
        o.for1C ? object->PrintData1C(data, pages, printer, o.progress, report.get())
                : object->PrintData(data, pages, printer, o.progress, report.get());
      else
        o.for1C ? object->PrintFile1C(data, pages, printer, o.progress, report.get())
                : object->PrintFile(data, pages, printer, o.progress, report.get());
    } else if (o.command == "preview") {
      const Member m = fromInput ? (o.for1C ? Member::PreviewData1C : Member::PreviewData)
                                 : (o.for1C ? Member::PreviewFile1C : Member::PreviewFile);
      std::u16string text = data;
      std::vector<Variant> args{Variant::ByRef(text), Variant(int32_t{0})};
      if (o.edition == 3) args.emplace_back(int32_t{o.noPrint ? 0 : 1});
      if (report)
        args.emplace_back(std::shared_ptr<XmlDocument>(report.get(), [](XmlDocument*) {}));
      object->Invoke(object->DispIdOf(m), InvokeKind::Method, args);
    } else {
      int32_t flags = request::kOutputNone | (fromInput ? request::kDataText : request::kDataFile);
      if (o.for1C) flags |= request::kFor1C;
      if (o.progress != 0) flags |= request::kShowProgress;
      if (o.progress == request::kDiagnosticProgress) flags |= request::kDiagnosticCopies;
      RequestResult result;
      result.stopAfterValidation = o.command == "check";
      RunRequest(flags, object.get(), {&data}, FromUtf8(Value(o, "--pages")), u"", report.get(),
                 o.progress, &result);
      if (o.command == "check") {
        std::cout << ToUtf8(result.templatePath) << "\n";
      } else if (o.command == "build") {
        const std::string xml = Utf8Xml(*result.document);
        if (o.values.count("--output")) {
          const std::string path = Value(o, "--output");
          ProgramStep(u"Запись документа в файл " + FromUtf8(path), o.for1C,
                      [&] { WriteWhole(path, xml); });
        } else {
          std::cout << xml;
        }
      } else {  // render
        ProgramStep(u"", o.for1C, [&] {
          PrintToTiff(static_cast<const XmlDocument*>(result.document.get()), result.pages,
                      result.templatePath, FromUtf8(Value(o, "--output")), false);
        });
      }
    }
  } catch (...) {
    writeReport();
    throw;
  }
  writeReport();
}

}  // namespace kavrinprt
