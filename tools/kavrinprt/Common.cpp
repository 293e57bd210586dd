// Helpers every command of the kavrinprt program uses: option values, the template folder
// and the writing of whole output files.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "CommandLine.h"
#include "errors/OutputFile.h"
#include "errors/Text.h"
#include "errors/WinApiDllError.h"

namespace kavrinprt {

std::string Value(const Options& o, const std::string& name) {
  auto it = o.values.find(name);
  return it == o.values.end() ? std::string() : it->second;
}

namespace {

// The folder of this program, for the default template folder beside an installation.
std::filesystem::path ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::u16string TemplateFolder(const Options& o) {
  if (o.values.count("--templates")) return FromUtf8(Value(o, "--templates"));
  return FromUtf8(
      (ProgramFolder() / ".." / "share" / "kavrinprt" / "templates").lexically_normal().string());
}

// Through the one output writer; "-" is standard output.
void WriteWhole(const std::string& path, std::string_view bytes) {
  std::cout.flush();
  const int code = path == "-" ? WriteAll(STDOUT_FILENO, bytes) : WriteWholeFile(path, bytes);
  if (code != 0) {
    errno = code;
    RaiseSystemError(u"");
  }
}

}  // namespace kavrinprt
