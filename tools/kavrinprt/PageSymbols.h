#pragma once
// The barcode reader of `kavrinprt verify`: the pages of a file read and their PDF417 symbols
// decoded. It lives in the module libkavrinprt-verify.so in the component's private folder,
// which only verify loads, so that the other commands do without the PDF and barcode
// libraries it needs.
#include <functional>
#include <string>
#include <vector>

namespace kavrinprt {

// One symbol of a page: each Macro PDF417 sequence joined in index order, every other symbol
// as it is. A sequence with a part missing gives its fault instead of a text.
struct PageSymbol {
  std::string text;
  std::string fault;
};

using PageSymbolsSink = std::function<void(std::vector<PageSymbol>&&)>;

// The module's entries. The program and the module are one build: the module's version
// (KavrinprtVerifyModuleVersion, KAVRINPRT_VERSION_TEXT) is checked before the reader is
// called. The reader hands each page's symbols to `page`, in order; it returns false with
// `fault` set when the file cannot be read as pages (the pages before it were handed over).
using VerifyModuleVersionProc = const char*();
using ReadFileSymbolsProc = bool(const std::string& path, const PageSymbolsSink& page,
                                 std::string& fault);

#define KAVRINPRT_VERIFY_MODULE "libkavrinprt-verify.so"
#define KAVRINPRT_VERIFY_VERSION_ENTRY "KavrinprtVerifyModuleVersion"
#define KAVRINPRT_VERIFY_READ_ENTRY "KavrinprtReadFileSymbols"

}  // namespace kavrinprt
