#pragma once
// Small documents and template texts for the print document tests.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"
#include "prtxml/ConvPrtXML.h"
#include "support/FailureOf.h"

namespace kavrinprt::test {

inline std::unique_ptr<XmlDocument> Parse(const std::u16string& xml) {
  auto doc = CreateXmlDocument();
  if (!xml.empty() && !doc->LoadXml(xml)) ADD_FAILURE() << ToUtf8(doc->ParseError());
  return doc;
}

// A template whose tags hold the given texts (an absent tag reads as the empty text).
inline TemplateXmlLoader Template(std::map<int, std::u16string> tags) {
  return [tags = std::move(tags)](const std::u16string&, int tag) {
    auto text = tags.find(tag);
    return Parse(text == tags.end() ? std::u16string() : text->second);
  };
}

// Print parameters holding the recipient, or nothing; a lookup of a name never set fails
// like the collection's lookup.
inline PrintParameters Recipient(std::optional<std::u16string> value) {
  return [value](const std::u16string& name) -> std::u16string {
    if (!value || name != kRecipientParameter) Raise(5, u"Элемент коллекции не найден");
    return *value;
  };
}

inline std::string Utf8(const std::u16string& text) {
  return ToUtf8(text);
}

}  // namespace kavrinprt::test
