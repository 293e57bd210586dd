// kavrinprt: the component's requests from the command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "OutputCommands.h"
#include "TemplateCommand.h"
#include "api/KAVRINPrint.h"
#include "driver/RunRequest.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "errors/WinApiDllError.h"
#include "format23/ActiveXObjects.h"
#include "output/FlatApiDllCalls.h"
#include "output/Printers.h"

namespace kavrinprt {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kGeneralHelp =
    "Использование: kavrinprt КОМАНДА [ПАРАМЕТРЫ] [ДАННЫЕ]\n"
    "\n"
    "Печать и просмотр налоговых деклараций на их официальных бланках.\n"
    "\n"
    "Команды:\n"
    "  print ДАННЫЕ     напечатать на принтере\n"
    "  preview ДАННЫЕ   показать окно предварительного просмотра\n"
    "  build ДАННЫЕ     построить печатный документ (prtXML)\n"
    "  check ДАННЫЕ     проверить данные; выводит путь шаблона печати\n"
    "  render ДАННЫЕ    вывести листы в файлы TIFF или в PDF\n"
    "  printers         список установленных принтеров, * отмечает принтер по умолчанию\n"
    "  template         создание и просмотр файлов шаблонов (pack, unpack, info)\n"
    "\n"
    "ДАННЫЕ: файл данных (формат 2/3, XML форматов 4 и 5, prtXML) или - для текста\n"
    "данных со стандартного ввода (UTF-8).\n"
    "\n"
    "Параметры любого запроса:\n"
    "  --templates КАТАЛОГ   каталог шаблонов печати\n"
    "  --edition 1|2|3       редакция объекта KAVRINPrint (по умолчанию 3)\n"
    "  --1c                  сообщать об ошибках в форме методов 1C\n"
    "  --param ИМЯ=ЗНАЧЕНИЕ  задать параметр печати\n"
    "  --report ФАЙЛ         записать протокол проверки, если в данных есть ошибки\n"
    "\n"
    "Параметры можно указывать до и после команды. Подробнее: kavrinprt КОМАНДА --help.\n"
    "Код завершения: 0 успех, 1 запрос не выполнен, 2 неверный вызов.\n";

struct CommandInfo {
  const char* help;
  std::vector<std::string> options;  // the command's own options
  bool request;                      // takes DATA and the options of every request
};

const std::map<std::string, CommandInfo>& Commands() {
  static const std::map<std::string, CommandInfo> commands{
      {"print",
       {"Использование: kavrinprt print ДАННЫЕ [--pages СПИСОК] [--printer ИМЯ] [--progress N]\n"
        "\n"
        "Печатает декларацию (PrintFile, для - PrintData).\n"
        "  --pages СПИСОК   [копии:]листы, например 2:1-3,5 (копии со второй редакции)\n"
        "  --printer ИМЯ    принтер (по умолчанию принтер системы по умолчанию)\n"
        "  --progress N     значение bolShowProgress, десятичное или шестнадцатеричное с 0x;\n"
        "                   не 0 показывает ход печати, 0x99071286 ещё и сохраняет\n"
        "                   диагностические копии документов запроса во временном каталоге\n",
        {"--pages", "--printer", "--progress"},
        true}},
      {"preview",
       {"Использование: kavrinprt preview ДАННЫЕ [--no-print]\n"
        "\n"
        "Показывает декларацию в окне просмотра (PreviewFile, для - PreviewData).\n"
        "  --no-print   окно без команд печати и сохранения (третья редакция)\n",
        {"--no-print"},
        true}},
      {"build",
       {"Использование: kavrinprt build ДАННЫЕ [-o ФАЙЛ] [--progress N]\n"
        "\n"
        "Выполняет запрос до готового печатного документа и записывает его (prtXML).\n"
        "  -o, --output ФАЙЛ   куда записать (по умолчанию стандартный вывод)\n"
        "  --progress N        0x99071286 сохраняет диагностические копии\n",
        {"--output", "--progress"},
        true}},
      {"check",
       {"Использование: kavrinprt check ДАННЫЕ [--report ФАЙЛ]\n"
        "\n"
        "Выполняет запрос до проверки данных и выводит путь шаблона печати.\n",
        {},
        true}},
      {"render",
       {"Использование: kavrinprt render ДАННЫЕ -o ЦЕЛЬ [--pages СПИСОК]\n"
        "\n"
        "Выводит листы печатного документа: ЦЕЛЬ с окончанием .pdf получает PDF,\n"
        "существующий каталог - по файлу TIFF на лист, любое другое имя - один\n"
        "многостраничный TIFF.\n"
        "  -o, --output ЦЕЛЬ   файл или каталог\n"
        "  --pages СПИСОК      листы (по умолчанию все)\n",
        {"--output", "--pages"},
        true}},
      {"printers",
       {"Использование: kavrinprt printers\n"
        "\n"
        "Выводит установленные принтеры; принтер по умолчанию отмечен *.\n",
        {},
        false}},
  };
  return commands;
}

const std::vector<std::string> kRequestOptions{"--templates", "--edition", "--1c", "--param",
                                               "--report"};
const std::vector<std::string> kValueOptions{"--templates", "--edition", "--param",    "--report",
                                             "--pages",     "--printer", "--progress", "--output"};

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
  int edition = 3;
  int32_t progress = 0;
};

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& s : list)
    if (s == item) return true;
  return false;
}

// A decimal or 0x-hexadecimal 32-bit value; hexadecimal gives the bit pattern.
std::optional<int32_t> ParseProgress(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(begin + 2, end, v, 16);
    if (ec != std::errc() || p != end) return std::nullopt;
    return static_cast<int32_t>(v);
  }
  int32_t v = 0;
  auto [p, ec] = std::from_chars(begin, end, v, 10);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

Options Parse(int argc, char** argv, std::vector<std::string>& templateArgs) {
  Options o;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (o.command == "template") {  // the template command parses its own words
      templateArgs.push_back(arg);
      continue;
    }
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      if (o.command.empty()) {
        o.command = arg;
        if (arg != "template" && !Commands().count(arg))
          throw UsageError{"неизвестная команда «" + arg + "»", ""};
      } else {
        o.words.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg, value;
    bool hasValue = false;
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    if (name == "-o") name = "--output";
    if (name == "-h") name = "--help";
    if (name == "--help") {
      o.help = true;
      continue;
    }
    if (Contains(kValueOptions, name)) {
      if (!hasValue) {
        if (i + 1 >= argc) throw UsageError{"у параметра " + name + " нет значения", o.command};
        value = argv[++i];
      }
    } else if (name == "--1c" || name == "--no-print") {
      if (hasValue) throw UsageError{"параметр " + name + " не принимает значения", o.command};
    } else {
      throw UsageError{"неизвестный параметр «" + arg + "»", o.command};
    }
    o.seen.push_back(name);
    if (name == "--1c") {
      o.for1C = true;
    } else if (name == "--no-print") {
      o.noPrint = true;
    } else if (name == "--param") {
      size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0)
        throw UsageError{"--param ожидает ИМЯ=ЗНАЧЕНИЕ", o.command};
      o.params.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (name == "--edition") {
      if (value != "1" && value != "2" && value != "3")
        throw UsageError{"--edition ожидает 1, 2 или 3", o.command};
      o.edition = value[0] - '0';
    } else if (name == "--progress") {
      std::optional<int32_t> v = ParseProgress(value);
      if (!v)
        throw UsageError{"--progress ожидает десятичное число или шестнадцатеричное с 0x",
                         o.command};
      o.progress = *v;
    } else {
      o.values[name] = value;
    }
  }
  return o;
}

void CheckUsage(const Options& o) {
  const CommandInfo& info = Commands().at(o.command);
  for (const std::string& name : o.seen) {
    bool allowed =
        Contains(info.options, name) || (info.request && Contains(kRequestOptions, name));
    if (!allowed)
      throw UsageError{"параметр " + name + " не относится к команде " + o.command, o.command};
  }
  const size_t wanted = info.request ? 1 : 0;
  if (o.words.size() < wanted) throw UsageError{"не указаны ДАННЫЕ", o.command};
  if (o.words.size() > wanted)
    throw UsageError{"лишний аргумент «" + o.words[wanted] + "»", o.command};
  if (o.command == "render" && !o.values.count("--output"))
    throw UsageError{"render ожидает -o ЦЕЛЬ", o.command};
  if (o.noPrint && o.edition != 3)
    throw UsageError{"--no-print есть только у третьей редакции (--edition 3)", o.command};
}

std::string Value(const Options& o, const std::string& name) {
  auto it = o.values.find(name);
  return it == o.values.end() ? std::string() : it->second;
}

// The folder of this program, for the default template folder beside an installation.
std::filesystem::path ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

std::u16string TemplateFolder(const Options& o) {
  if (o.values.count("--templates")) return FromUtf8(Value(o, "--templates"));
  return FromUtf8(
      (ProgramFolder() / ".." / "share" / "kavrinprt" / "templates").lexically_normal().string());
}

std::u16string ReadStandardInput() {
  std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  return FromUtf8(bytes);
}

// Writes `bytes` to `path` through a temporary file beside it, so that a failure leaves
// neither a half-written file nor the temporary one. Raises a system error.
void WriteWhole(const std::string& path, std::string_view bytes) {
  std::filesystem::path target(path);
  std::string pattern =
      (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
      ("." + target.filename().string() + ".XXXXXX");
  int fd = mkstemp(pattern.data());
  if (fd < 0) RaiseSystemError(u"");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    done += static_cast<size_t>(n);
  }
  int saved = errno;
  // mkstemp makes the file 0600; the finished file gets the usual mode of a new file.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = done == bytes.size() && fchmod(fd, 0666 & ~mask) == 0;
  if (!ok) saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(pattern.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(pattern.c_str());
    errno = saved;
    RaiseSystemError(u"");
  }
}

// Runs a step of the program itself (writing its files) with the component's error form.
template <class Work>
void ProgramStep(const std::u16string& step, bool for1C, Work&& work) {
  try {
    work();
  } catch (...) {
    TheError error;
    error.AssociateCurrent(step);
    error.ThrowOut(for1C);
  }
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

int Main(int argc, char** argv) {
  std::vector<std::string> templateArgs;
  Options o;
  try {
    o = Parse(argc, argv, templateArgs);
    if (o.command == "template") {
      if (!o.seen.empty())
        throw UsageError{"параметр " + o.seen[0] + " не относится к команде template", ""};
      if (o.help) templateArgs.insert(templateArgs.begin(), "--help");
      return TemplateCommand(templateArgs, std::cout, std::cerr);
    }
    if (o.command.empty()) {
      if (o.help) {
        std::cout << kGeneralHelp;
        return kExitOk;
      }
      throw UsageError{"не указана команда", ""};
    }
    if (o.help) {
      std::cout << Commands().at(o.command).help;
      return kExitOk;
    }
    CheckUsage(o);
  } catch (const UsageError& e) {
    std::cerr << "kavrinprt: " << e.message << "\n"
              << "Справка: kavrinprt " << (e.command.empty() ? "" : e.command + " ") << "--help\n";
    return kExitUsage;
  }

  if (o.command == "printers") return PrintersCommand(std::cout, std::cerr);
  try {
    RunCommand(o);
    std::cout.flush();
    return kExitOk;
  } catch (...) {
    KavrinError e = CurrentFailure();
    std::fprintf(stderr, "error 0x%08X: %s\n", static_cast<uint32_t>(e.Number()), e.what());
    return kExitFailed;
  }
}

}  // namespace
}  // namespace kavrinprt

int main(int argc, char** argv) {
  return kavrinprt::Main(argc, argv);
}
