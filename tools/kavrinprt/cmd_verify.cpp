// `kavrinprt verify FILE... [--data DATA]`: reads back every PDF417 of printed or scanned
// sheets, checks the engine's text layout and the signed identifiers, and with --data
// compares each sheet with what that declaration prints. One line per page on standard
// output; files that cannot be read on standard error.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <libxml/parser.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Findings.h"
#include "PageImages.h"
#include "SheetBarcodes.h"
#include "VerifyCommand.h"
#include "api/KAVRINPrint.h"
#include "errors/Text.h"
#include "prtxml/ConvPrtXML.h"

namespace kavrinprt {
namespace {

struct XmlDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// The symbols of one page: each Macro PDF417 sequence joined in index order, every other
// symbol as it is. A sequence with a part missing gives its fault instead of a text.
struct PageSymbol {
  std::string text;
  std::string fault;
};

// The page with each pixel the mean of its 3x3 neighbourhood: a scan's noise evens out
// while the bars, three dots wide at 300 dpi, stay.
GrayImage Smoothed(const GrayImage& page) {
  GrayImage out{page.width, page.height, page.pixels};
  for (int y = 1; y + 1 < page.height; ++y)
    for (int x = 1; x + 1 < page.width; ++x) {
      unsigned sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          sum += page.pixels[static_cast<size_t>(y + dy) * page.width + (x + dx)];
      out.pixels[static_cast<size_t>(y) * page.width + x] = static_cast<uint8_t>(sum / 9);
    }
  return out;
}

std::vector<PageSymbol> ReadSymbolsOnce(const GrayImage& page) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::PDF417);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  hints.setMaxNumberOfSymbols(255);
  const ZXing::Results results = ZXing::ReadBarcodes(
      {page.pixels.data(), page.width, page.height, ZXing::ImageFormat::Lum}, hints);
  std::vector<PageSymbol> symbols;
  struct Sequence {
    int size = 0;
    std::map<int, std::string> parts;
    size_t at = 0;  // where the joined text goes among the page's symbols
  };
  std::map<std::string, Sequence> sequences;
  for (const ZXing::Result& r : results) {
    if (!r.isValid()) continue;
    if (!r.isPartOfSequence()) {
      // The detector may meet one symbol twice (as found and as turned): it counts once.
      const std::string text = r.text();
      if (std::none_of(symbols.begin(), symbols.end(),
                       [&](const PageSymbol& s) { return s.text == text; }))
        symbols.push_back({text, {}});
      continue;
    }
    auto [it, fresh] = sequences.try_emplace(r.sequenceId());
    if (fresh) {
      it->second.at = symbols.size();
      symbols.emplace_back();
    }
    it->second.size = std::max(it->second.size, r.sequenceSize());
    it->second.parts.emplace(r.sequenceIndex(), r.text());
  }
  for (auto& [id, s] : sequences) {
    PageSymbol& joined = symbols[s.at];
    std::string missing;
    for (int i = 0; i < s.size; ++i) {
      auto part = s.parts.find(i);
      if (part == s.parts.end())
        missing += (missing.empty() ? "" : ", ") + std::to_string(i + 1);
      else
        joined.text += part->second;
    }
    if (!missing.empty())
      joined.fault = "штрихкод Macro PDF417 прочитан не весь: нет частей " + missing + " из " +
                     std::to_string(s.size);
  }
  return symbols;
}

// The symbols as found on the page, else on a smoothed copy of it.
std::vector<PageSymbol> ReadSymbols(const GrayImage& page) {
  std::vector<PageSymbol> symbols = ReadSymbolsOnce(page);
  if (symbols.empty()) symbols = ReadSymbolsOnce(Smoothed(page));
  return symbols;
}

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

}  // namespace

int VerifyCommand(const Options& o) {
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
    const auto verifyPage = [&](GrayImage&& page) {
      ++n;
      ++pageOverAll;
      std::string line;
      const std::vector<PageSymbol> symbols = ReadSymbols(page);
      page = {};  // a page's pixels are not needed once it is read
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
    try {
      ReadPages(file, verifyPage);
    } catch (const PageReadError& e) {
      std::cout.flush();
      std::cerr << file << ": не читается: " << e.what() << "\n";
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
