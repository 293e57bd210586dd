#pragma once
// What the commands of the kavrinprt program share: the parsed command line, the exit codes,
// the template folder and the error form of the program's own steps.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/RunRequest.h"
#include "errors/TheError.h"

namespace kavrinprt {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct UsageError {
  std::string message;
  std::string command;
};

struct Options {
  std::string command;
  std::vector<std::string> words;  // positional arguments after the command
  std::map<std::string, std::string> values;
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::string> seen;  // every option given, by its long name
  bool for1C = false;
  bool noPrint = false;
  bool help = false;
  bool version = false;
  int edition = 3;
  int32_t progress = 0;
};

// The value of option `name`, empty when it was not given.
std::string Value(const Options& o, const std::string& name);

// The --templates folder, else the one beside an installation of this program.
std::u16string TemplateFolder(const Options& o);

// Writes `bytes` to `path` so that a failure leaves neither a half-written file nor a
// temporary one. Raises a system error.
void WriteWhole(const std::string& path, std::string_view bytes);

// Runs a step of the program itself (writing its files) with the component's error form.
template <class Work>
void ProgramStep(const std::u16string& step, bool for1C, Work&& work) {
  Steps::Run(
      [&](Steps& s) {
        s.step = step;
        work();
      },
      [for1C](TheError& error) { error.ThrowOut(for1C); });
}

namespace automation {
class KAVRINPrintBase;
}
using automation::KAVRINPrintBase;
class XmlDocument;

// One request of a command on one DATA.
struct Job {
  std::string data;    // a file name, or "-" for standard input
  std::string output;  // the -o target of this DATA (build, render); empty: none
};

// What a request leaves beside its result, for the lines after an error and the summary.
struct JobTrace {
  std::unique_ptr<XmlDocument> report;  // the validation report, filled on data errors
  std::u16string dataText;              // the file name, or the text read from standard input
  bool fromInput = false;
  std::u16string templatePath;          // empty until the request chose one
  bool templateKnown = false;
  bool prtXml = false;
  std::string checked;  // what check prints: the template path
  int32_t sheets = 0;   // sheets in the finished document (build, render)
};

// A public object of the edition `o` asks for, with its template folder and parameters.
std::unique_ptr<KAVRINPrintBase> NewObject(const Options& o);

// The request of `job` up to the finished document (output none), or with `checkOnly` up to
// the validation; with a `renderTarget` its sheets are then rendered there, as the public
// Render methods do. The trace gets the template and the report. Raises the component's error.
RequestResult RunUpToDocument(const Options& o, KAVRINPrintBase& object, const Job& job,
                              JobTrace& trace, bool checkOnly,
                              const std::u16string& renderTarget = {}, bool showProgress = false);

// Runs the command of `o` on `job` with `object`; raises the component's error. With
// `showProgress` the engine reports every sheet to the thread's progress handler.
void RunJob(const Options& o, KAVRINPrintBase& object, const Job& job, JobTrace& trace,
            bool showProgress);

// The print parameters the request's template needs and `o` does not set: after a failed
// request whose template is not known yet, found by a request up to the validation.
std::vector<std::u16string> NeededParameters(const Options& o, KAVRINPrintBase& object,
                                             JobTrace& trace);

// A command on the one DATA of `o`: the result, or the error line with its findings and
// hints on standard error. Returns the exit code.
int RunCommand(const Options& o);

}  // namespace kavrinprt
