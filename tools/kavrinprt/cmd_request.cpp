// print, preview, build, check and render of one DATA.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Findings.h"
#include "api/KAVRINPrint.h"
#include "driver/RunRequest.h"
#include "engineapi/FlatApiDllCalls.h"
#include "errors/OutputFile.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "format23/ActiveXObjects.h"
#include "format23/FSRoutines.h"

namespace kavrinprt {
namespace {

// Runs one request from start to exit code: RunCommand builds the object, RunJob carries the
// request out, and the failure path prints findings and parameter hints. JobTrace is the shared
// state: TakeData fills in the data text and the report, RunUpToDocument adds the template path
// and prtXml even when it fails, and the hints and the report file are made from these. The data
// text must be taken before anything else uses the trace, since standard input can be read only
// once. Print and preview go through the object's public members, while check, build and render go
// through RunUpToDocument.
std::u16string ReadStandardInput() {
  std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  return FromUtf8(bytes);
}

// A fresh path with the extension `extension` in the private temporary folder.
std::u16string StagingFile(std::u16string_view extension) {
  // Process 4321 asking for ".pdf" gets "render-4321.pdf" at each call, so a second call with the
  // same extension deletes the file of the first.
  const std::u16string name =
      u"render-" + FromUtf8(std::to_string(getpid())) + std::u16string(extension);
  DeleteFileIfExists(JoinPath(TempFolder(), name));  // one left by an earlier process
  return TempFilePath(name);
}

// Sends the file to standard output and removes it (first, so that nothing stays behind
// whatever happens while it is copied).
void CopyToOutput(const std::u16string& path) {
  const std::string name = ToUtf8(path);
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseFileError(errno, path);
  unlink(name.c_str());
  // The copy below writes to the descriptor directly, so text still buffered in std::cout has to
  // go out first to keep its place.
  std::cout.flush();
  char buffer[65536];
  int code = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The code is saved before close(), which may change errno; end of file gives 0.
      code = n < 0 ? errno : 0;
      break;
    }
    if ((code = WriteAll(STDOUT_FILENO, std::string_view(buffer, static_cast<size_t>(n)))) != 0)
      break;
  }
  close(fd);
  if (code != 0) RaiseFileError(code, u"-");
}

// Draws "sheet i of n" on the terminal while a document prints.
int32_t TerminalProgress(void*, int32_t sheet, int32_t count) {
  if (count <= 0) return 0;
  const int width = 30;
  // A sheet number above `count` means the document is finished. With count 5, sheet 3 draws 2
  // done and 12 of 30 marks, and sheet 6 draws 5 done, a full bar and the closing newline.
  int32_t done = sheet > count ? count : sheet - 1;
  int filled = static_cast<int>(static_cast<int64_t>(done) * width / count);
  std::fprintf(stderr, "\r[%s%s] %d/%d", std::string(filled, '#').c_str(),
               std::string(width - filled, ' ').c_str(), done, count);
  if (sheet > count) std::fputc('\n', stderr);
  std::fflush(stderr);
  return 0;
}

// The base flags of the requests that stop at the document: no output by the engine, and data
// given as text or as a file name. Diagnostic progress sets two flags, since its level is also
// non-zero.
int32_t OutputNoneFlags(const Options& o, bool fromInput) {
  int32_t flags = request::kOutputNone | (fromInput ? request::kDataText : request::kDataFile);
  if (o.for1C) flags |= request::kFor1C;
  if (o.progress != 0) flags |= request::kShowProgress;
  if (o.progress == request::kDiagnosticProgress) flags |= request::kDiagnosticCopies;
  return flags;
}

}  // namespace

// The edition picks the class to create, with every value but 1 and 2 giving the third. The
// template folder and the parameters are set here, before a request runs on the object.
std::unique_ptr<KAVRINPrintBase> NewObject(const Options& o) {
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
  return object;
}

namespace {

// The data text of `job` in the trace: its file name, or standard input read once.
void TakeData(const Job& job, JobTrace& trace) {
  if (!trace.report) trace.report = CreateXmlDocument();
  // RunJob and RunUpToDocument both come through here for one job. The text already taken is kept,
  // which also lets NeededParameters supply a text of its own.
  if (!trace.dataText.empty()) return;
  trace.fromInput = job.data == "-";
  trace.dataText = trace.fromInput ? ReadStandardInput() : FromUtf8(job.data);
}

}  // namespace

RequestResult RunUpToDocument(const Options& o, KAVRINPrintBase& object, const Job& job,
                              JobTrace& trace, bool checkOnly, const std::u16string& renderTarget,
                              bool showProgress) {
  TakeData(job, trace);
  RequestResult result;
  result.stopAfterValidation = checkOnly;
  int32_t flags = OutputNoneFlags(o, trace.fromInput);
  if (!renderTarget.empty())
    flags |= request::kRender | (showProgress ? request::kShowProgress : 0);
  // Copies what the request found into the trace. It runs on failure too, because the hints need
  // the template path of a request that did not finish.
  const auto keep = [&] {
    trace.templatePath = result.templatePath;
    trace.templateKnown = !result.templatePath.empty();
    trace.prtXml = result.prtXml;
  };
  try {
    RunRequest(flags, &object, {&trace.dataText}, FromUtf8(Value(o, "--pages")), renderTarget,
               trace.report.get(), o.progress, &result);
  } catch (...) {
    keep();
    throw;
  }
  keep();
  // After a success the template counts as known even with an empty path, so NeededParameters does
  // not repeat the request.
  trace.templateKnown = true;
  return result;
}

void RunJob(const Options& o, KAVRINPrintBase& object, const Job& job, JobTrace& trace,
            bool showProgress) {
  TakeData(job, trace);
  const bool fromInput = trace.fromInput;
  const std::u16string& data = trace.dataText;
  XmlDocument* report = trace.report.get();

  if (o.command == "print") {
    const std::u16string pages = FromUtf8(Value(o, "--pages"));
    const std::u16string printer = FromUtf8(Value(o, "--printer"));
    // A level given in the options wins; `showProgress` only raises 0 to 1.
    const int32_t progress = o.progress == 0 && showProgress ? 1 : o.progress;
    if (fromInput)
      o.for1C ? object.PrintData1C(data, pages, printer, progress, report)
              : object.PrintData(data, pages, printer, progress, report);
    else
      o.for1C ? object.PrintFile1C(data, pages, printer, progress, report)
              : object.PrintFile(data, pages, printer, progress, report);
  } else if (o.command == "preview") {
    const Member m = fromInput ? (o.for1C ? Member::PreviewData1C : Member::PreviewData)
                               : (o.for1C ? Member::PreviewFile1C : Member::PreviewFile);
    // The argument is passed by reference, so it gets a local copy and the text in the trace stays
    // as it was taken.
    std::u16string text = data;
    std::vector<Variant> args{Variant::ByRef(text), Variant(int32_t{0})};
    // Edition 3 takes one more argument, whether printing is allowed: 0 with noPrint, otherwise 1.
    // Its place before the report matters.
    if (o.edition == 3) args.emplace_back(int32_t{o.noPrint ? 0 : 1});
    // The trace owns the report, so this shared pointer has a deleter that does nothing; a normal
    // one would free the report twice.
    args.emplace_back(std::shared_ptr<XmlDocument>(report, [](XmlDocument*) {}));
    object.Invoke(object.DispIdOf(m), InvokeKind::Method, args);
  } else {
    // render: the request the public Render methods run, into the target.
    const bool render = o.command == "render";
    const bool toOutput = render && job.output == "-";
    // Standard output gets the document through a private file of the temporary folder.
    const std::u16string target =
        !render    ? std::u16string()
        : toOutput ? StagingFile(Value(o, "--format") == "pdf" ? u".pdf" : u".tif")
                   : FromUtf8(job.output);
    RequestResult result =
        RunUpToDocument(o, object, job, trace, o.command == "check", target, showProgress);
    // A check stops after validation, so there may be no document to count sheets in.
    if (result.document)
      trace.sheets = static_cast<int32_t>(result.document->SelectNodes(u"/*/SHEET").size());
    if (o.command == "check") {
      trace.checked = ToUtf8(result.templatePath);
    } else if (o.command == "build") {
      const std::string xml = Utf8Xml(*result.document);
      if (!job.output.empty()) {
        ProgramStep(u"Запись документа в файл " + FromUtf8(job.output), o.for1C,
                    [&] { WriteWhole(job.output, xml); });
      } else {
        std::cout << xml;
      }
    } else if (toOutput) {
      ProgramStep(u"Вывод документа на стандартный вывод", o.for1C,
                  [&] { CopyToOutput(target); });
    }
  }
}

// Finds which parameters to hint at after a failure. If the template is still unknown, the request
// is repeated up to validation just to learn its path.
std::vector<std::u16string> NeededParameters(const Options& o, KAVRINPrintBase& object,
                                             JobTrace& trace) {
  if (!trace.templateKnown && !trace.dataText.empty()) {
    // The probe has its own trace, so its findings do not mix with the report of the real run. Its
    // text is filled in beforehand, which is why the empty Job is enough and standard input is not
    // read again.
    JobTrace probe;
    probe.dataText = trace.dataText;
    probe.fromInput = trace.fromInput;
    Options quiet = o;
    quiet.progress = 0;
    // A failure here is expected and dropped: the caller has already reported the real one, and
    // the path found so far is kept in the probe.
    try {
      RunUpToDocument(quiet, object, Job{}, probe, true);
    } catch (...) {
    }
    trace.templatePath = probe.templatePath;
    trace.prtXml = probe.prtXml;
    // Set whatever the probe gave, so that a later call does not probe again.
    trace.templateKnown = true;
  }
  if (trace.templatePath.empty() || trace.prtXml) return {};
  return UnsetParameters(o, trace.templatePath);
}

// Needs at least one word in `o`.
int RunCommand(const Options& o) {
  std::unique_ptr<KAVRINPrintBase> object;
  JobTrace trace;
  const Job job{o.words[0], Value(o, "--output")};
  const bool terminal = isatty(STDERR_FILENO);
  // Called after success and after failure alike, since a failed check is when the report has
  // content. If the writing itself fails, that failure replaces the one being handled.
  auto writeReport = [&] {
    if (o.values.count("--report") && trace.report && !trace.report->Empty()) {
      const std::string path = Value(o, "--report");
      ProgramStep(u"Запись протокола проверки в файл " + FromUtf8(path), o.for1C,
                  [&] { WriteWhole(path, Utf8Xml(*trace.report)); });
    }
  };
  try {
    object = NewObject(o);
    if (o.command == "print" && o.progress != 0 && terminal)
      engine::SetProgressHandler(TerminalProgress, nullptr);
    try {
      RunJob(o, *object, job, trace, false);
    } catch (...) {
      writeReport();
      throw;
    }
    writeReport();
  } catch (...) {
    const KavrinError e = CurrentFailure();
    std::cout.flush();
    std::cerr << ErrorLine(e) << "\n";
    if (trace.report) WriteFindings(*trace.report, std::cerr);
    // `object` is null when its creation failed, and then there is nothing to probe with. Data
    // errors are explained by the findings above, so they get no hints.
    if (object && e.Number() != err::kDataErrors)
      WriteParameterHints(NeededParameters(o, *object, trace), std::cerr);
    return kExitFailed;
  }
  if (o.command == "check") {
    std::cout << trace.checked << "\n";
    const std::vector<std::u16string> unset =
        trace.prtXml ? std::vector<std::u16string>{} : UnsetParameters(o, trace.templatePath);
    WriteUnsetWarnings(unset, std::cerr);
  }
  std::cout.flush();
  return kExitOk;
}

}  // namespace kavrinprt
