// kavrinprt: the component's requests from the command line.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BatchCommand.h"
#include "CommandLine.h"
#include "OutputCommands.h"
#include "TemplateCommand.h"
#include "VerifyCommand.h"
#include "errors/TheError.h"

namespace kavrinprt {
namespace {

// Turns the command line into an Options value and hands it to the function that carries out the
// chosen command. Main calls Parse first, then answers template, --version and --help, and after
// that CheckUsage judges whether the options and words suit the command. This order lets options
// stand before the command, since Parse checks names and value forms but not whether an option
// belongs to the command. The table from Commands serves three purposes: it tells which command
// names exist, which options each takes and what its help says. Wrong usage travels as a
// UsageError to Main, which prints it with a help hint and returns kExitUsage.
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
    "  verify ФАЙЛ...   прочитать и проверить штрихкоды напечатанных листов\n"
    "  template         создание и просмотр файлов шаблонов (pack, unpack, info)\n"
    "\n"
    "ДАННЫЕ: файл данных (формат 2/3, XML форматов 4 и 5, prtXML) или - для текста\n"
    "данных со стандартного ввода (UTF-8). print, render, check и build принимают\n"
    "несколько ДАННЫХ; каталог означает его файлы .txt и .xml. Они обрабатываются\n"
    "параллельно (--jobs N, по умолчанию по числу процессоров); в конце выводится\n"
    "итог и по строке на каждый файл с ошибкой.\n"
    "\n"
    "Параметры любого запроса:\n"
    "  --templates КАТАЛОГ   каталог шаблонов печати\n"
    "  --edition 1|2|3       редакция объекта KAVRINPrint (по умолчанию 3)\n"
    "  --1c                  сообщать об ошибках в форме методов 1C\n"
    "  --param ИМЯ=ЗНАЧЕНИЕ  задать параметр печати\n"
    "  --report ФАЙЛ         записать протокол проверки, если в данных есть ошибки\n"
    "\n"
    "kavrinprt --version выводит версии программы, пакета, движка и библиотек.\n"
    "Параметры можно указывать до и после команды. Подробнее: kavrinprt КОМАНДА --help.\n"
    "Код завершения: 0 успех, 1 запрос не выполнен, 2 неверный вызов.\n";

// One row of the command table. Parse and Main use the key and the help; CheckUsage uses the other
// two fields.
struct CommandInfo {
  const char* help;
  std::vector<std::string> options;  // the command's own options
  bool request;                      // takes DATA and the options of every request
};

// Built on the first call and shared afterwards, so references to its entries stay valid.
// "template" has no row because it parses its own words; Parse and Main therefore treat it before
// any lookup here.
const std::map<std::string, CommandInfo>& Commands() {
  static const std::map<std::string, CommandInfo> commands{
      {"print",
       {"Использование: kavrinprt print ДАННЫЕ... [--pages СПИСОК] [--printer ИМЯ] [--progress N]\n"
        "\n"
        "Печатает декларацию (PrintFile, для - PrintData); несколько ДАННЫХ - по заданию\n"
        "печати на каждую, в заданном порядке.\n"
        "  --pages СПИСОК   [копии:]листы, например 2:1-3,5 (копии со второй редакции)\n"
        "  --printer ИМЯ    принтер (по умолчанию принтер системы по умолчанию)\n"
        "  --progress N     значение bolShowProgress, десятичное или шестнадцатеричное с 0x;\n"
        "                   не 0 показывает ход печати, 0x99071286 ещё и сохраняет\n"
        "                   диагностические копии документов запроса во временном каталоге\n",
        {"--pages", "--printer", "--progress", "--jobs"},
        true}},
      {"preview",
       {"Использование: kavrinprt preview ДАННЫЕ [--no-print]\n"
        "\n"
        "Показывает декларацию в окне просмотра (PreviewFile, для - PreviewData).\n"
        "  --no-print   окно без команд печати и сохранения (третья редакция)\n",
        {"--no-print"},
        true}},
      {"build",
       {"Использование: kavrinprt build ДАННЫЕ... [-o ФАЙЛ|КАТАЛОГ/] [--progress N]\n"
        "\n"
        "Выполняет запрос до готового печатного документа и записывает его (prtXML).\n"
        "  -o, --output ФАЙЛ   куда записать (по умолчанию стандартный вывод); для\n"
        "                      нескольких ДАННЫХ - каталог, ИМЯ.prt.xml на каждые\n"
        "  --progress N        0x99071286 сохраняет диагностические копии\n",
        {"--output", "--progress", "--jobs"},
        true}},
      {"check",
       {"Использование: kavrinprt check ДАННЫЕ... [--report ФАЙЛ|КАТАЛОГ/]\n"
        "\n"
        "Выполняет запрос до проверки данных и выводит путь шаблона печати (для\n"
        "нескольких ДАННЫХ - строкой «ФАЙЛ: ПУТЬ» на каждые).\n",
        {"--jobs"},
        true}},
      {"render",
       {"Использование: kavrinprt render ДАННЫЕ... -o ЦЕЛЬ [--pages СПИСОК] [--format pdf|tiff]\n"
        "\n"
        "Выводит листы печатного документа: ЦЕЛЬ с окончанием .pdf получает PDF,\n"
        "существующий каталог - по файлу TIFF на лист, любое другое имя - один\n"
        "многостраничный TIFF; - выводит документ на стандартный вывод. Для нескольких\n"
        "ДАННЫХ ЦЕЛЬ - каталог (КАТАЛОГ/), в нём по файлу ИМЯ.tif (или ИМЯ.pdf) на каждые.\n"
        "  -o, --output ЦЕЛЬ   файл, каталог или -\n"
        "  --pages СПИСОК      листы (по умолчанию все)\n"
        "  --format pdf|tiff   формат вывода на стандартный вывод и файлов для нескольких\n"
        "                      ДАННЫХ (по умолчанию tiff)\n",
        {"--output", "--pages", "--format", "--jobs"},
        true}},
      {"verify",
       {"Использование: kavrinprt verify ФАЙЛ... [--data ДАННЫЕ] [--templates КАТАЛОГ]\n"
        "\n"
        "Читает штрихкоды PDF417 каждой страницы напечатанных или отсканированных листов\n"
        "(TIFF, PDF - с разрешением 300 dpi, PNG, JPEG), проверяет их текст и подписанные\n"
        "идентификаторы и выводит по строке на страницу. С --data строит печатный\n"
        "документ этих ДАННЫХ и сравнивает с ним текст штрихкода каждого листа и набор\n"
        "листов. Код завершения 0, если проверены все страницы.\n"
        "  --data ДАННЫЕ        декларация, которая была напечатана\n"
        "  --templates КАТАЛОГ  каталог шаблонов печати для --data\n"
        "  --param, --edition   как у запросов, для --data\n",
        {"--data", "--templates", "--param", "--edition"},
        false}},
      {"printers",
       {"Использование: kavrinprt printers\n"
        "\n"
        "Выводит установленные принтеры; принтер по умолчанию отмечен *.\n",
        {},
        false}},
  };
  return commands;
}

// Accepted in addition to a command's own options when its request flag is set. verify has the
// flag off, so it lists the ones it shares, such as --templates, in its own row, and --report is
// refused there.
const std::vector<std::string> kRequestOptions{"--templates", "--edition", "--1c", "--param",
                                               "--report"};
// Options that need a value, whichever command they belong to. A new one must be added here as
// well as to its command's row, otherwise Parse rejects it as unknown before CheckUsage sees it.
const std::vector<std::string> kValueOptions{
    "--templates", "--edition", "--param",  "--report", "--pages",
    "--printer",   "--progress", "--output", "--jobs",   "--format", "--data"};

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& s : list)
    if (s == item) return true;
  return false;
}

// A decimal or 0x-hexadecimal 32-bit value; hexadecimal gives the bit pattern.
std::optional<int32_t> ParseProgress(const std::string& text) {
  // The whole text must be consumed: "12a" leaves p before end and gives nullopt, as do an empty
  // text and a lone "0x", which falls through to the decimal branch and stops at the x.
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // Parsed unsigned because values with the top bit set do not fit int32_t: 0x99071286 is
    // 2567377542 and becomes -1727589754. The same bits in decimal must be written as the negative
    // number, since 2567377542 is out of range below.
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

// Makes one pass over the arguments. The first word becomes the command and later ones go to
// o.words; after "template" everything goes to templateArgs instead. Throws UsageError at the
// first bad argument, with o.command still empty if the option came before the command.
Options Parse(int argc, char** argv, std::vector<std::string>& templateArgs) {
  Options o;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Tested before anything else so that even "--help" or "--" after template reaches that
    // command untouched.
    if (o.command == "template") {  // the template command parses its own words
      templateArgs.push_back(arg);
      continue;
    }
    // A lone "-" is a word, since it names standard input as the data. After "--" a file name may
    // begin with a dash.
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
    // Splits at the first "=", so --param=A=b yields the name --param and the value "A=b". Short
    // names are not split: "-o=x" stays whole and ends as an unknown option.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    // Short names are replaced before any lookup, so o.seen, o.values and the option tables deal
    // with the long form alone.
    if (name == "-o") name = "--output";
    if (name == "-h") name = "--help";
    if (name == "--help") {
      o.help = true;
      continue;
    }
    // "--version=x" does not match here and falls through to the unknown option error.
    if (name == "--version" && !hasValue) {
      o.version = true;
      continue;
    }
    if (Contains(kValueOptions, name)) {
      if (!hasValue) {
        if (i + 1 >= argc) throw UsageError{"у параметра " + name + " нет значения", o.command};
        // Takes the next argument whatever it looks like, which is what makes "-o -" work; the
        // increment keeps it from being read again as a word.
        value = argv[++i];
      }
    } else if (name == "--1c" || name == "--no-print") {
      if (hasValue) throw UsageError{"параметр " + name + " не принимает значения", o.command};
    } else {
      throw UsageError{"неизвестный параметр «" + arg + "»", o.command};
    }
    // Kept for CheckUsage, which can compare the names with the command only once the whole line
    // has been read. --help and --version have already left the loop, so they are not recorded.
    o.seen.push_back(name);
    if (name == "--1c") {
      o.for1C = true;
    } else if (name == "--no-print") {
      o.noPrint = true;
    } else if (name == "--param") {
      size_t eq = value.find('=');
      // The name must not be empty, but the value may be: "A=" is accepted and "=b" is refused.
      // Repeated --param options are appended in the order given.
      if (eq == std::string::npos || eq == 0)
        throw UsageError{"--param ожидает ИМЯ=ЗНАЧЕНИЕ", o.command};
      o.params.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (name == "--edition") {
      if (value != "1" && value != "2" && value != "3")
        throw UsageError{"--edition ожидает 1, 2 или 3", o.command};
      // The check above leaves a single digit, so the character difference is the number: "2"
      // gives 2.
      o.edition = value[0] - '0';
    } else if (name == "--progress") {
      std::optional<int32_t> v = ParseProgress(value);
      if (!v)
        throw UsageError{"--progress ожидает десятичное число или шестнадцатеричное с 0x",
                         o.command};
      o.progress = *v;
    } else {
      // The remaining value options are stored as text under their long name; a repeated one
      // replaces the earlier value.
      o.values[name] = value;
    }
  }
  return o;
}

// Expects a command that has a row in the table: at() would throw std::out_of_range for an empty
// name or "template", both of which Main deals with beforehand.
void CheckUsage(const Options& o) {
  const CommandInfo& info = Commands().at(o.command);
  for (const std::string& name : o.seen) {
    bool allowed =
        Contains(info.options, name) || (info.request && Contains(kRequestOptions, name));
    if (!allowed)
      throw UsageError{"параметр " + name + " не относится к команде " + o.command, o.command};
  }
  const bool verify = o.command == "verify";
  // The number of words required: one for requests and verify, none for printers. It doubles as
  // the index of the first surplus word, so "preview a b" reports words[1], which is b.
  const size_t wanted = info.request || verify ? 1 : 0;
  if (o.words.size() < wanted)
    throw UsageError{verify ? "не указаны ФАЙЛЫ" : "не указаны ДАННЫЕ", o.command};
  if (o.words.size() > wanted && !TakesSeveralData(o.command) && !verify)
    throw UsageError{"лишний аргумент «" + o.words[wanted] + "»", o.command};
  if (o.command == "render" && !o.values.count("--output"))
    throw UsageError{"render ожидает -o ЦЕЛЬ", o.command};
  // render is the one command whose row lists --format, and the check above has made sure it has
  // --output, so the target can be examined here.
  if (o.values.count("--format")) {
    if (Value(o, "--output") != "-" && !(TakesSeveralData(o.command) && IsBatch(o)))
      throw UsageError{"--format задаёт формат только для -o - и для нескольких ДАННЫХ",
                       o.command};
    if (Value(o, "--format") != "pdf" && Value(o, "--format") != "tiff")
      throw UsageError{"--format ожидает pdf или tiff", o.command};
  }
  if (o.noPrint && o.edition != 3)
    throw UsageError{"--no-print есть только у третьей редакции (--edition 3)", o.command};
}

int Main(int argc, char** argv) {
  std::vector<std::string> templateArgs;
  Options o;
  try {
    o = Parse(argc, argv, templateArgs);
    if (o.command == "template") {
      // Any option recorded by Parse stood before the word template, because later ones went into
      // templateArgs.
      if (!o.seen.empty())
        throw UsageError{"параметр " + o.seen[0] + " не относится к команде template", ""};
      // A --help given before template is put in front of its arguments, so both positions reach
      // TemplateCommand.
      if (o.help) templateArgs.insert(templateArgs.begin(), "--help");
      return TemplateCommand(templateArgs, std::cout, std::cerr);
    }
    // Comes before the check for a missing command, as --version needs none. Together with --help,
    // the help wins.
    if (o.version && !o.help) return VersionCommand(std::cout);
    if (o.command.empty()) {
      if (o.help) {
        std::cout << kGeneralHelp;
        return kExitOk;
      }
      throw UsageError{"не указана команда", ""};
    }
    // Help is answered before CheckUsage, so "render --help" works without data or -o.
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
  if (o.command == "verify") return VerifyCommand(o);
  // The first test keeps a command limited to one data item, such as preview, out of the batch
  // path whatever its word names.
  if (TakesSeveralData(o.command) && IsBatch(o)) return BatchCommand(o);
  return RunCommand(o);
}

}  // namespace
}  // namespace kavrinprt

int main(int argc, char** argv) {
  return kavrinprt::Main(argc, argv);
}
