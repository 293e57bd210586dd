#pragma once
// Shared helpers of the recognition tests: scratch folders, page images, real templates.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"

namespace kavrinprt::test {

// A fresh folder removed with everything in it at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::u16string U16() const;
  static std::u16string U16Of(const std::string& path);

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// A small PNG page: a black frame on white, with a gray inner square when `gray`.
void WritePng(const std::string& path, int width, int height, bool gray = false);

// Runs "template ARGS..."; returns the exit code, with the two streams' text.
struct ToolRun {
  int code;
  std::string out;
  std::string err;
};
ToolRun RunTemplateTool(const std::vector<std::string>& args);

// Writes a template with libtiff directly: one bilevel page per entry of `pages` (its
// PageName), and on page i the raw UTF-8 text texts[tag][i] of each tag, unchecked.
void WriteRawTemplate(const std::string& path, const std::vector<std::string>& pages,
                      const std::map<int32_t, std::vector<std::string>>& texts);

std::unique_ptr<XmlDocument> ParseXml(const std::u16string& text);

// The failure a call raises (number 0 and empty text when it does not raise).
struct Failure {
  int32_t number = 0;
  std::u16string description;
};
Failure FailureOf(const std::function<void()>& work);

std::string Utf8(const std::u16string& text);

// The folder of the demonstration template of the build tree, and the samples folder.
std::string DemoTemplates();
std::string SamplesFolder();

}  // namespace kavrinprt::test
