// Several DATA in one run. Each worker thread has its own public object and takes the next
// input in order; print submits the jobs in the order given. On a terminal one progress bar
// covers all sheets; at the end a summary line and one line per failed file.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BatchCommand.h"
#include "Findings.h"
#include "api/KAVRINPrint.h"
#include "driver/RunRequest.h"
#include "engineapi/FlatApiDllCalls.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "output/Printers.h"

namespace kavrinprt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned kMaxJobs = 256;

// Set by SIGINT and SIGTERM: no further input is started, and the engine is asked to cancel
// the documents in progress, so that they leave no partial file (their temporaries go too).
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt(int) {
  g_interrupted.store(true);
}

// Installs OnInterrupt for the life of the batch; a signal the caller ignores stays ignored
// (a background job's SIGINT).
class InterruptScope {
 public:
  InterruptScope() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 2; ++i) {
      sigaction(kSignals[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
    }
  }
  ~InterruptScope() {
    for (size_t i = 0; i < 2; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }

 private:
  static constexpr int kSignals[2] = {SIGINT, SIGTERM};
  struct sigaction saved_[2] {};
};

struct Input {
  std::string data;  // as given, or the folder's entry
  std::string name;  // the name outputs are named after, without its extension
};

bool HasDataExtension(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return ext == ".txt" || ext == ".xml";
}

// The inputs of the DATA words: a folder gives its .txt and .xml files, by name.
std::vector<Input> ExpandData(const Options& o) {
  std::vector<Input> inputs;
  bool standardInput = false;
  for (const std::string& word : o.words) {
    if (word == "-") {
      if (standardInput) throw UsageError{"стандартный ввод (-) указан дважды", o.command};
      standardInput = true;
      inputs.push_back({word, "stdin"});
      continue;
    }
    std::error_code ec;
    if (!fs::is_directory(word, ec)) {
      inputs.push_back({word, fs::path(word).stem().string()});
      continue;
    }
    std::vector<fs::path> files;
    for (fs::directory_iterator it(word, ec), end; !ec && it != end; it.increment(ec))
      if (HasDataExtension(it->path()) && it->is_regular_file(ec)) files.push_back(it->path());
    if (ec)
      throw UsageError{"каталог «" + word + "» не читается: " + ec.message(), o.command};
    if (files.empty())
      throw UsageError{"в каталоге «" + word + "» нет файлов .txt и .xml", o.command};
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) inputs.push_back({f.string(), f.stem().string()});
  }
  return inputs;
}

// The folder named by option `name` (-o, --report), created when it ends with "/".
std::string TargetFolder(const Options& o, const std::string& name, const std::string& what) {
  const std::string target = Value(o, name);
  std::error_code ec;
  if (!target.empty() && target.back() == '/') fs::create_directories(target, ec);
  if (target.empty() || !fs::is_directory(target, ec))
    throw UsageError{"для нескольких ДАННЫХ " + o.command + " ожидает " + what +
                         " КАТАЛОГ/: каталог, в который пишется по файлу на каждые ДАННЫЕ",
                     o.command};
  return target;
}

// Output file names (one per input) in `folder`; two inputs may not share one.
std::vector<std::string> OutputNames(const Options& o, const std::vector<Input>& inputs,
                                     const std::string& folder, const std::string& extension) {
  std::vector<std::string> names;
  std::map<std::string, std::string> taken;
  for (const Input& in : inputs) {
    const std::string path = (fs::path(folder) / (in.name + extension)).string();
    if (auto [it, fresh] = taken.emplace(path, in.data); !fresh)
      throw UsageError{"«" + it->second + "» и «" + in.data + "» дали бы один файл «" + path + "»",
                       o.command};
    names.push_back(path);
  }
  return names;
}

// One bar over all sheets (files for check and build) on standard error, redrawn a few
// times a second by a thread of its own.
class ProgressBar {
 public:
  ProgressBar(bool shown, bool bySheets, size_t files)
      : shown_(shown), bySheets_(bySheets), files_(files), start_(Clock::now()) {
    if (shown_) thread_ = std::thread([this] { Loop(); });
  }
  ~ProgressBar() { Finish(); }

  // A file's document has `sheets` sheets to output.
  void SheetsKnown(int32_t sheets) {
    sheetsKnown_ += sheets;
    ++filesKnown_;
  }
  void SheetsDone(int32_t delta) { sheetsDone_ += delta; }
  // A file is finished; `unfinished` of its known sheets will never be output.
  void FileDone(bool failed, int32_t unfinished, bool sheetsWereKnown) {
    if (failed) ++failed_;
    sheetsKnown_ -= unfinished;
    if (!sheetsWereKnown) ++filesKnown_;
    ++filesDone_;
  }

  void Finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    Draw();
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) {
      lock.unlock();
      Draw();
      lock.lock();
    }
  }

  void Draw() {
    int64_t done, total;
    bool estimated = false;
    if (bySheets_) {
      done = sheetsDone_;
      total = sheetsKnown_;
      const int64_t known = filesKnown_;
      if (known < static_cast<int64_t>(files_)) {
        // Files not reached yet count as many sheets as the average one so far.
        total += known > 0 ? (static_cast<int64_t>(files_) - known) * total / known
                           : static_cast<int64_t>(files_) - known;
        estimated = true;
      }
    } else {
      done = filesDone_;
      total = static_cast<int64_t>(files_);
    }
    total = std::max<int64_t>(total, done);
    constexpr int kWidth = 30;
    const int filled = total > 0 ? static_cast<int>(done * kWidth / total) : 0;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    char left[32] = "?";
    if (done > 0) {
      const long seconds = std::lround(elapsed * static_cast<double>(total - done) / done);
      std::snprintf(left, sizeof left, "%ld:%02ld", seconds / 60, seconds % 60);
    }
    std::fprintf(stderr, "\r[%s%s] %lld/%s%lld %s, ошибок: %d, осталось %s\033[K",
                 std::string(filled, '#').c_str(), std::string(kWidth - filled, '-').c_str(),
                 static_cast<long long>(done), estimated ? "~" : "",
                 static_cast<long long>(total), bySheets_ ? "листов" : "файлов", failed_.load(),
                 left);
    std::fflush(stderr);
  }

  const bool shown_, bySheets_;
  const size_t files_;
  const Clock::time_point start_;
  std::atomic<int64_t> sheetsKnown_{0}, sheetsDone_{0};
  std::atomic<int64_t> filesKnown_{0}, filesDone_{0};
  std::atomic<int> failed_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// The engine's progress calls of one worker thread, turned into the bar's sheet counts.
struct WorkerSheets {
  ProgressBar* bar = nullptr;
  int32_t count = 0;  // sheets of the current document, 0 until the engine tells
  int32_t done = 0;
};

int32_t CountSheets(void* context, int32_t sheet, int32_t count) {
  auto* w = static_cast<WorkerSheets*>(context);
  if (count <= 0) return 0;
  if (w->count == 0) {
    w->count = count;
    w->bar->SheetsKnown(count);
  }
  const int32_t done = std::min(sheet - 1, count);
  if (done > w->done) w->bar->SheetsDone(done - w->done);
  w->done = std::max(done, w->done);
  return g_interrupted.load() ? 1 : 0;
}

struct Result {
  bool started = false;
  bool ok = false;
  std::string error;                   // the error line of a failure
  std::vector<std::u16string> unset;   // parameters the template needs and the line lacks
  std::string checked;                 // check: the template path
  int32_t sheets = 0;
};

// Hands out the inputs in order, and (for print) the turns to submit in that order.
class Queue {
 public:
  explicit Queue(size_t size) : size_(size) {}
  bool Take(size_t& index) {
    if (g_interrupted.load()) return false;
    index = next_++;
    return index < size_;
  }
  void WaitTurn(size_t index) {
    std::unique_lock lock(mutex_);
    turnChanged_.wait(lock, [&] { return turn_ == index; });
  }
  void EndTurn() {
    {
      std::lock_guard lock(mutex_);
      ++turn_;
    }
    turnChanged_.notify_all();
  }

 private:
  const size_t size_;
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable turnChanged_;
  size_t turn_ = 0;
};

// print in a batch: the document is built now, and printed when the input's turn comes.
void PrintInTurn(const Options& o, KAVRINPrintBase& object, const Job& job, JobTrace& trace,
                 Queue& queue, size_t index) {
  RequestResult result;
  try {
    result = RunUpToDocument(o, object, job, trace, false);
  } catch (...) {
    queue.WaitTurn(index);
    queue.EndTurn();
    throw;
  }
  queue.WaitTurn(index);
  try {
    ProgramStep(u"", o.for1C, [&] {
      PrintToPrinter(static_cast<const XmlDocument*>(result.document.get()), result.copies,
                     result.pages, result.templatePath, FromUtf8(Value(o, "--printer")), true,
                     0);
    });
  } catch (...) {
    queue.EndTurn();
    throw;
  }
  queue.EndTurn();
}

}  // namespace

bool TakesSeveralData(const std::string& command) {
  return command == "render" || command == "print" || command == "check" || command == "build";
}

bool IsBatch(const Options& o) {
  if (o.words.size() > 1) return true;
  std::error_code ec;
  return o.words.size() == 1 && o.words[0] != "-" && fs::is_directory(o.words[0], ec);
}

int BatchCommand(const Options& o) {
  std::vector<Input> inputs;
  std::vector<Job> jobs;
  std::vector<std::string> reports;
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  try {
    inputs = ExpandData(o);
    if (o.values.count("--jobs")) {
      const std::string text = Value(o, "--jobs");
      char* end = nullptr;
      const unsigned long n = std::strtoul(text.c_str(), &end, 10);
      if (text.empty() || *end || n < 1 || n > kMaxJobs || text[0] == '-')
        throw UsageError{"--jobs ожидает число от 1 до " + std::to_string(kMaxJobs), o.command};
      workers = static_cast<unsigned>(n);
    }
    std::vector<std::string> outputs(inputs.size());
    if (o.command == "render")
      outputs = OutputNames(o, inputs, TargetFolder(o, "--output", "-o"),
                            Value(o, "--format") == "pdf" ? ".pdf" : ".tif");
    else if (o.command == "build")
      outputs = OutputNames(o, inputs, TargetFolder(o, "--output", "-o"), ".prt.xml");
    if (o.values.count("--report"))
      reports = OutputNames(o, inputs, TargetFolder(o, "--report", "--report"), ".report.xml");
    for (size_t i = 0; i < inputs.size(); ++i) jobs.push_back({inputs[i].data, outputs[i]});
  } catch (const UsageError& e) {
    std::cerr << "kavrinprt: " << e.message << "\n"
              << "Справка: kavrinprt " << o.command << " --help\n";
    return kExitUsage;
  }
  workers = std::min<unsigned>(workers, static_cast<unsigned>(jobs.size()));

  const bool terminal = isatty(STDERR_FILENO);
  const bool bySheets = o.command == "render" || o.command == "print";
  const auto start = Clock::now();
  std::vector<Result> results(jobs.size());
  ProgressBar bar(terminal, bySheets, jobs.size());
  Queue queue(jobs.size());
  InterruptScope interrupts;

  auto work = [&] {
    WorkerSheets counted;
    counted.bar = &bar;
    std::unique_ptr<KAVRINPrintBase> object;
    std::string objectFailure;
    try {
      object = NewObject(o);
      // The engine's progress calls count the sheets output, also off a terminal.
      if (bySheets) engine::SetProgressHandler(CountSheets, &counted);
    } catch (...) {
      objectFailure = ErrorLine(CurrentFailure());
    }
    for (size_t i; queue.Take(i);) {
      Result& r = results[i];
      r.started = true;
      JobTrace trace;
      counted.count = counted.done = 0;
      if (!object) {
        r.error = objectFailure;
        if (o.command == "print") queue.WaitTurn(i), queue.EndTurn();
      } else {
        try {
          if (o.command == "print")
            PrintInTurn(o, *object, jobs[i], trace, queue, i);
          else
            RunJob(o, *object, jobs[i], trace, bySheets);
          r.ok = true;
          r.checked = trace.checked;
          r.sheets = bySheets ? counted.count : trace.sheets;
          if (o.command == "check" && !trace.prtXml)
            r.unset = UnsetParameters(o, trace.templatePath);
        } catch (...) {
          const KavrinError e = CurrentFailure();
          r.error = ErrorLine(e);
          if (e.Number() != err::kDataErrors) r.unset = NeededParameters(o, *object, trace);
        }
      }
      if (!reports.empty() && trace.report && !trace.report->Empty()) {
        try {
          ProgramStep(u"Запись протокола проверки в файл " + FromUtf8(reports[i]), o.for1C,
                      [&] { WriteWhole(reports[i], Utf8Xml(*trace.report)); });
        } catch (...) {
          r.ok = false;
          r.error = ErrorLine(CurrentFailure());
        }
      }
      bar.FileDone(!r.ok, counted.count - counted.done, counted.count != 0);
    }
    if (object && bySheets) engine::SetProgressHandler(nullptr, nullptr);
  };
  {
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
  }
  bar.Finish();

  size_t failed = 0, notStarted = 0;
  int64_t sheets = 0;  // output
  std::vector<std::u16string> unset;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Result& r = results[i];
    if (o.command == "check" && r.ok) std::cout << jobs[i].data << ": " << r.checked << "\n";
    notStarted += r.started ? 0 : 1;
    failed += r.ok || !r.started ? 0 : 1;
    sheets += r.ok ? r.sheets : 0;
    for (const std::u16string& name : r.unset)
      if (std::find(unset.begin(), unset.end(), name) == unset.end()) unset.push_back(name);
  }
  std::cout.flush();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  char summary[200];
  std::snprintf(summary, sizeof summary, "готово: %zu, с ошибками: %zu, ",
                jobs.size() - failed - notStarted, failed);
  std::cerr << (notStarted ? "прервано: " : "") << summary;
  if (notStarted) std::cerr << "не начато: " << notStarted << ", ";
  std::snprintf(summary, sizeof summary, "листов: %lld, время: %.1f с",
                static_cast<long long>(sheets), seconds);
  std::cerr << summary << "\n";
  for (size_t i = 0; i < jobs.size(); ++i)
    if (results[i].started && !results[i].ok)
      std::cerr << jobs[i].data << ": " << results[i].error << "\n";
  if (o.command == "check")
    WriteUnsetWarnings(unset, std::cerr);
  else
    WriteParameterHints(unset, std::cerr);
  return failed == 0 && notStarted == 0 ? kExitOk : kExitFailed;
}

}  // namespace kavrinprt
