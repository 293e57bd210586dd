// The module libkavrinprt-verify.so: the pages of a file (PageImages) and their PDF417
// symbols decoded with zxing-cpp.
#include "PageSymbols.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <map>
#include <type_traits>

#include "PageImages.h"
#include "kavrinprt/Version.h"

namespace kavrinprt {
namespace {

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

}  // namespace
}  // namespace kavrinprt

extern "C" __attribute__((visibility("default"))) const char* KavrinprtVerifyModuleVersion() {
  return KAVRINPRT_VERSION_TEXT;
}

extern "C" __attribute__((visibility("default"))) bool KavrinprtReadFileSymbols(
    const std::string& path, const kavrinprt::PageSymbolsSink& page, std::string& fault) {
  try {
    kavrinprt::ReadPages(path, [&](kavrinprt::GrayImage&& image) {
      std::vector<kavrinprt::PageSymbol> symbols = kavrinprt::ReadSymbols(image);
      image = {};  // a page's pixels are not needed once it is read
      page(std::move(symbols));
    });
    return true;
  } catch (const kavrinprt::PageReadError& e) {
    fault = e.what();
    return false;
  }
}

static_assert(
    std::is_same_v<decltype(KavrinprtVerifyModuleVersion), kavrinprt::VerifyModuleVersionProc>);
static_assert(std::is_same_v<decltype(KavrinprtReadFileSymbols), kavrinprt::ReadFileSymbolsProc>);
