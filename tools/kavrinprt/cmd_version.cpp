// `kavrinprt --version`: the program's, the package's and the engine's versions and those of
// the libraries the process runs on, as loaded (not as built against).
#include <dlfcn.h>
#include <link.h>

#include <cups/cups.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "Findings.h"
#include "OutputCommands.h"
#include "engineapi/FlatApiDllCalls.h"
#include "environment/CheckPackage.h"
#include "errors/Text.h"
#include "kavrinprt/Version.h"
#include "output/OpenPreview.h"
#include "output/PreviewWindow.h"

namespace kavrinprt {
namespace {

// The path of the loaded object whose file name begins with `prefix` ("libcairo.so").
std::string LoadedLibrary(const char* prefix) {
  struct Search {
    const char* prefix;
    std::string path;
  } search{prefix, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        const std::string name = std::filesystem::path(info->dlpi_name).filename().string();
        if (name.rfind(s->prefix, 0) != 0) return 0;
        s->path = info->dlpi_name;
        return 1;
      },
      &search);
  return search.path;
}

// A function or variable of the loaded library `prefix`, or null when it is not loaded.
void* LoadedSymbol(const char* prefix, const char* symbol) {
  const std::string path = LoadedLibrary(prefix);
  if (path.empty()) return nullptr;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void* found = dlsym(handle, symbol);
  dlclose(handle);  // NOLOAD took one more reference; the library stays loaded
  return found;
}

// "21004" (major, two digits minor, two digits release) as "2.10.4".
std::string Dotted(long number) {
  return std::to_string(number / 10000) + "." + std::to_string(number / 100 % 100) + "." +
         std::to_string(number % 100);
}

std::string LibraryVersion(const std::string& library) {
  if (library == "libxml2") {
    if (auto* f = reinterpret_cast<const char** (*)()>(
            LoadedSymbol("libxml2.so", "__xmlParserVersion")))
      return Dotted(std::strtol(*f(), nullptr, 10));
  } else if (library == "libxslt") {
    if (auto* v = static_cast<const int*>(LoadedSymbol("libxslt.so", "xsltLibxsltVersion")))
      return Dotted(*v);
  } else if (library == "libtiff") {
    if (auto* f =
            reinterpret_cast<const char* (*)()>(LoadedSymbol("libtiff.so", "TIFFGetVersion"))) {
      // "LIBTIFF, Version 4.5.0\nCopyright ..."
      std::string text = f();
      const size_t at = text.find("Version ");
      if (at != std::string::npos) {
        text = text.substr(at + 8);
        return text.substr(0, text.find_first_of("\n "));
      }
    }
  } else if (library == "cairo") {
    if (auto* f = reinterpret_cast<const char* (*)()>(
            LoadedSymbol("libcairo.so", "cairo_version_string")))
      return f();
  } else if (library == "pango") {
    if (auto* f = reinterpret_cast<const char* (*)()>(
            LoadedSymbol("libpango-1.0.so", "pango_version_string")))
      return f();
  } else if (library == "zint") {
    if (auto* f = reinterpret_cast<int (*)()>(LoadedSymbol("libzint.so", "ZBarcode_Version")))
      return Dotted(f());
  }
  return {};
}

}  // namespace

int VersionCommand(std::ostream& out) {
  out << "kavrinprt " << KAVRINPRT_VERSION_TEXT << "\n";
  try {
    out << "пакет: " << ToUtf8(CheckPackage()) << "\n";
  } catch (const KavrinError& e) {
    out << "пакет: " << ErrorLine(e) << "\n";
  }
  // The engine brings libtiff, cairo, pango and zint with it.
  try {
    out << "движок MORVAPDOCh: " << ToUtf8(GetEngineVersion()) << "\n";
  } catch (const KavrinError& e) {
    out << "движок MORVAPDOCh: " << ErrorLine(e) << "\n";
  }
  for (const char* library : {"libxml2", "libxslt", "libtiff", "cairo", "pango", "zint"}) {
    const std::string version = LibraryVersion(library);
    out << library << " " << (version.empty() ? "не загружена" : version) << "\n";
  }
  // libcups tells no version of its own at run time; the one built against stands in.
  out << "CUPS " << CUPS_VERSION_MAJOR << "." << CUPS_VERSION_MINOR << "." << CUPS_VERSION_PATCH
      << " (при сборке)\n";
  // Qt only for this question: a program that renders never loads the preview library.
  try {
    auto* qtVersion = reinterpret_cast<const char* (*)()>(
        LibraryFunction(PreviewLibraryPath(), KAVRINPRT_UI_QT_VERSION));
    out << "Qt " << qtVersion() << " (" << PreviewLibraryPath() << ")\n";
  } catch (const KavrinError& e) {
    out << "Qt: не определена, библиотека просмотра недоступна: " << ErrorLine(e) << "\n";
  }
  return 0;
}

}  // namespace kavrinprt
