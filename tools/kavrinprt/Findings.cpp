// The findings of a validation report and the hints on unset print parameters.
#include "Findings.h"

#include <cstdio>

#include "errors/Text.h"
#include "format23/ActiveXObjects.h"
#include "prtxml/ConvPrtXML.h"
#include "prtxml/cPrintableFields.h"
#include "recognition/TiffRoutines.h"

namespace kavrinprt {
namespace {

// A report's text on one line of a terminal: runs of white space and control characters
// (which could move the cursor or recolour the terminal) become one space.
std::string OneLine(const std::u16string& text) {
  std::u16string out;
  bool space = false;
  for (char16_t c : text) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == u' ') {
      // Leading blanks leave the flag false and trailing ones are never written, so " a\r\n b "
      // gives "a b".
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(u' ');
    space = false;
    out.push_back(c);
  }
  return ToUtf8(out);
}

}  // namespace

std::string ErrorLine(const KavrinError& error) {
  char number[16];
  // The cast prints a negative number as its 32-bit pattern, so -2147467259 gives 0x80004005. Ten
  // characters and the terminator fit the buffer.
  std::snprintf(number, sizeof number, "0x%08X", static_cast<uint32_t>(error.Number()));
  return std::string("error ") + number + ": " + error.what();
}

void WriteFindings(const XmlDocument& report, std::ostream& err) {
  const std::vector<xmlNodePtr> errors = report.SelectNodes(u"//Error");
  size_t shown = 0;
  for (xmlNodePtr entry : errors) {
    // With 53 entries, 50 are listed and the closing line counts 3; with exactly 50 the loop ends
    // without that line.
    if (shown == kFindingLines) {
      err << "… и ещё " << errors.size() - shown << "\n";
      break;
    }
    std::string where;
    for (xmlAttrPtr a = entry->properties; a; a = a->next) {
      if (!where.empty()) where += ' ';
      // libxml2 returns an allocated copy that the caller must free; a null one is shown as an
      // empty value.
      xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
      where += OneLine(FromUtf8(reinterpret_cast<const char*>(a->name))) + "=" +
               OneLine(FromUtf8(value ? reinterpret_cast<const char*>(value) : ""));
      xmlFree(value);
    }
    const std::string text = OneLine(NodeText(entry));
    // The separator appears only between two non-empty parts: "a=1: text", "a=1" or "text".
    err << "  " << where << (where.empty() || text.empty() ? "" : ": ") << text << "\n";
    ++shown;
  }
}

std::vector<std::u16string> UnsetParameters(const Options& o, const std::u16string& templatePath) {
  // The recipient is the one parameter this function can report, so once the options name it, even
  // with an empty value, the template need not be read.
  for (const auto& [name, value] : o.params)
    if (FromUtf8(name) == kRecipientParameter) return {};
  try {
    std::unique_ptr<XmlDocument> markup = LoadTemplateXml(templatePath, kTagMarkup);
    if (!markup) return {};
    // One matching field is enough to return the name, so it is never listed twice. A field
    // without a print attribute counts as printed; only the exact value "0" excludes it.
    for (xmlNodePtr field : markup->SelectNodes(u"/*/SHEET/DOCFIELD")) {
      bool hasPrint = false;
      const std::u16string print = GetAttribute(field, u"print", &hasPrint);
      if ((!hasPrint || print != u"0") && IsSpecialField(field, u"Recipient"))
        return {std::u16string(kRecipientParameter)};
    }
  } catch (...) {
  }
  return {};
}

void WriteParameterHints(const std::vector<std::u16string>& names, std::ostream& err) {
  for (const std::u16string& name : names)
    err << "подсказка: задайте --param \"" << ToUtf8(name) << "=ЗНАЧЕНИЕ\"\n";
}

void WriteUnsetWarnings(const std::vector<std::u16string>& names, std::ostream& err) {
  for (const std::u16string& name : names)
    err << "предупреждение: шаблон печати заполняет параметр «" << ToUtf8(name)
        << "», он не задан: --param \"" << ToUtf8(name) << "=ЗНАЧЕНИЕ\"\n";
}

}  // namespace kavrinprt
