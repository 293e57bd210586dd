#pragma once
// Shared helpers of the recognition tests: page images, real templates, the tool run.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"
#include "support/FailureOf.h"
#include "support/TempDir.h"

namespace kavrinprt::test {

// A path as the component's text.
std::u16string U16Of(const std::string& path);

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

std::string Utf8(const std::u16string& text);

// The folder of the demonstration template of the build tree, and the samples folder.
std::string DemoTemplates();
std::string SamplesFolder();

}  // namespace kavrinprt::test
