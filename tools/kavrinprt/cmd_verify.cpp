// `kavrinprt verify FILE... [--data DATA]`: reads back every PDF417 of printed or scanned
// sheets, checks the engine's text layout and the signed identifiers, and with --data
// compares each sheet with what that declaration prints. One line per page on standard
// output; files that cannot be read on standard error.
#include <libxml/parser.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Findings.h"
#include "PageSymbols.h"
#include "SheetBarcodes.h"
#include "VerifyCommand.h"
#include "api/KAVRINPrint.h"
#include "engineapi/FlatApiDllCalls.h"
#include "errors/Text.h"
#include "kavrinprt/Version.h"
#include "prtxml/ConvPrtXML.h"

namespace kavrinprt {
namespace {

struct XmlDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// What --data prints: its sheets' barcodes, matched to the pages as they are read.
struct ExpectedDocument {
  std::vector<SheetBarcode> sheets;
  std::vector<int> pageOf;  // the page (1-based, over all files) that showed each sheet
  std::string md5;          // the document identifier of the first page matched
  int md5Page = 0;
};

// Checks one decoded symbol; returns the fault, empty when it verifies. `code` gets the
// sheet code read.
std::string CheckSymbol(const PageSymbol& symbol, ExpectedDocument* expected, int page,
                        std::string& code) {
  if (!symbol.fault.empty()) return symbol.fault;
  SheetBarcode read;
  std::string fault;
  if (!ParseBarcodeText(symbol.text, read, fault)) return "штрихкод прочитан, но " + fault;
  code = read.code;
  if (BarcodeLayoutText(read) != symbol.text)
    return "штрихкод прочитан, но его текст записан не так, как пишет его компонент";
  if (!IsSignedGuid(FromUtf8(read.md5)))
    return "штрихкод прочитан, но md5 " + read.md5 + " не проходит проверку подписи";
  if (!IsSignedGuid(FromUtf8(read.guid)))
    return "штрихкод прочитан, но guid " + read.guid + " не проходит проверку подписи";
  if (!expected) return {};

  // The sheet of the same code and number that no page has shown yet.
  std::optional<size_t> match;
  for (size_t i = 0; i < expected->sheets.size(); ++i) {
    const SheetBarcode& s = expected->sheets[i];
    if (s.code != read.code || s.pageNumber != read.pageNumber) continue;
    if (expected->pageOf[i] == 0) {
      match = i;
      break;
    }
  }
  if (!match) {
    for (size_t i = 0; i < expected->sheets.size(); ++i)
      if (expected->sheets[i].code == read.code &&
          expected->sheets[i].pageNumber == read.pageNumber)
        return "штрихкод прочитан, но этот лист уже был на странице " +
               std::to_string(expected->pageOf[i]);
    return "штрихкод прочитан, но листа с кодом " + read.code + " и номером страницы " +
           read.pageNumber + " нет в документе этих данных";
  }
  if (expected->md5Page == 0) {
    expected->md5 = read.md5;
    expected->md5Page = page;
  } else if (read.md5 != expected->md5) {
    return "штрихкод прочитан, но md5 " + read.md5 + " не тот, что на странице " +
           std::to_string(expected->md5Page) + ": лист из другой печати";
  }
  // The identifiers are new at every build: the ones read stand in for the new ones.
  SheetBarcode sheet = expected->sheets[*match];
  sheet.md5 = read.md5;
  sheet.guid = read.guid;
  expected->pageOf[*match] = page;
  if (BarcodeLayoutText(sheet) == symbol.text) return {};
  const std::string difference = FirstDifference(read, sheet);
  return "штрихкод прочитан, данные не совпадают: " +
         (difference.empty() ? std::string("текст отличается") : difference);
}

// The sheets --data prints, by building its print document.
std::optional<ExpectedDocument> BuildExpected(const Options& o) {
  Options build = o;
  build.command = "build";
  // The recipient goes into no barcode; a value stands in when none is given.
  bool recipient = false;
  for (const auto& [name, value] : o.params) recipient |= FromUtf8(name) == kRecipientParameter;
  if (!recipient) build.params.emplace_back(ToUtf8(kRecipientParameter), "");
  std::unique_ptr<KAVRINPrintBase> object;
  JobTrace trace;
  try {
    object = NewObject(build);
    RequestResult result = RunUpToDocument(build, *object, Job{Value(o, "--data"), {}}, trace,
                                           false);
    const std::string xml = ToUtf8(result.document->Xml());
    std::unique_ptr<xmlDoc, XmlDocFree> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "prtxml.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
    ExpectedDocument expected;
    if (doc) expected.sheets = ExpectedBarcodes(doc.get());
    expected.pageOf.assign(expected.sheets.size(), 0);
    return expected;
  } catch (...) {
    std::cerr << ErrorLine(CurrentFailure()) << "\n";
    if (trace.report) WriteFindings(*trace.report, std::cerr);
    return std::nullopt;
  }
}

// The path of the module: KAVRINPRT_VERIFY when set, else in the component's private folder.
std::string VerifyModulePath() {
  if (const char* env = std::getenv("KAVRINPRT_VERIFY"); env && *env) return env;
  return InPrivateFolder(KAVRINPRT_VERIFY_MODULE);
}

// The module's reader. Raises 53 (no module), 48 (not loadable or of another version) or
// 453 (an entry missing) with the path in the text.
ReadFileSymbolsProc* LoadFileSymbolsReader() {
  const std::string path = VerifyModulePath();
  auto* version = reinterpret_cast<VerifyModuleVersionProc*>(
      LibraryFunction(path, KAVRINPRT_VERIFY_VERSION_ENTRY));
  // The reader's interface is C++ of this build: a module of another version is not called.
  if (const std::string found = version(); found != KAVRINPRT_VERSION_TEXT)
    Raise(kLibraryLoadFailed, u"Ошибка загрузки библиотеки " + FromUtf8(path) + u": её версия " +
                                  FromUtf8(found) + u", а нужна " KAVRINPRT_VERSION_TEXT);
  return reinterpret_cast<ReadFileSymbolsProc*>(LibraryFunction(path, KAVRINPRT_VERIFY_READ_ENTRY));
}

}  // namespace

int VerifyCommand(const Options& o) {
  ReadFileSymbolsProc* readFile = nullptr;
  try {
    readFile = LoadFileSymbolsReader();
  } catch (...) {
    std::cerr << ErrorLine(CurrentFailure()) << "\n";
    return kExitFailed;
  }
  std::optional<ExpectedDocument> expected;
  if (o.values.count("--data")) {
    expected = BuildExpected(o);
    if (!expected) return kExitFailed;
  }
  bool ok = true;
  int pageOverAll = 0;
  const bool named = o.words.size() > 1;
  for (const std::string& file : o.words) {
    int n = 0;
    const auto verifyPage = [&](std::vector<PageSymbol>&& symbols) {
      ++n;
      ++pageOverAll;
      std::string line;
      if (symbols.empty()) {
        line = "штрихкод PDF417 не найден";
        ok = false;
      }
      for (const PageSymbol& symbol : symbols) {
        std::string code;
        const std::string fault =
            CheckSymbol(symbol, expected ? &*expected : nullptr, pageOverAll, code);
        if (!line.empty()) line += "; ";
        if (!code.empty()) line += "лист " + code + ", ";
        if (fault.empty()) {
          line += expected ? "штрихкод прочитан, данные совпадают"
                           : "штрихкод прочитан, структура верна";
        } else {
          line += fault;
          ok = false;
        }
      }
      std::cout << (named ? file + ": " : "") << "страница " << n << ": " << line << "\n";
    };
    if (std::string fault; !readFile(file, verifyPage, fault)) {
      std::cout.flush();
      std::cerr << file << ": не читается: " << fault << "\n";
      ok = false;
    }
  }
  if (expected) {
    for (size_t i = 0; i < expected->sheets.size(); ++i) {
      if (expected->pageOf[i] != 0) continue;
      std::cout << "лист " << expected->sheets[i].code << " (лист " << i + 1
                << " документа) не найден ни на одной странице\n";
      ok = false;
    }
  }
  std::cout.flush();
  return ok ? kExitOk : kExitFailed;
}

}  // namespace kavrinprt
