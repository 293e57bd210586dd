#include "recognition/Identification.h"

#include <libxml/tree.h>

#include <optional>
#include <vector>

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/Conv23XML.h"

namespace kavrinprt {

namespace resources {
const char* PrtXmlCheckTransformText();
const char* IdentifyTransformText();
}  // namespace resources

const std::u16string& PrtXmlCheckTransform() {
  static const std::u16string text = FromUtf8(resources::PrtXmlCheckTransformText());
  return text;
}

const std::u16string& IdentifyTransform() {
  static const std::u16string text = FromUtf8(resources::IdentifyTransformText());
  return text;
}

namespace {

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Splits at every single space, as the system splits the "KND VERSION" text.
std::vector<std::u16string> SplitAtSpaces(const std::u16string& text) {
  std::vector<std::u16string> parts(1);
  for (char16_t c : text) {
    if (c == u' ')
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  return parts;
}

// A recognition stylesheet, parsed once per process and compiled on its first use; every
// call gets a copy tied to the one compiled form.
class ResourceStylesheet {
 public:
  explicit ResourceStylesheet(const std::u16string& text) {
    std::shared_ptr<XmlDocument> parsed = CreateXmlDocument();
    if (parsed->LoadStylesheet(text)) parsed->ShareCompiledForm(std::make_shared<StylesheetMemo>());
    parsed_ = std::move(parsed);
  }
  // A text that does not parse fails every call with the parser's reason.
  void LoadInto(XmlDocument& stylesheet) const {
    if (parsed_->Empty()) Raise(err::kGeneral, parsed_->ParseError());
    stylesheet.ShareKeptContent(parsed_);
  }

 private:
  std::shared_ptr<const XmlDocument> parsed_;
};

// Kept to the end of the process: transformations may still run while statics are destroyed.
const ResourceStylesheet& PrtXmlCheckStylesheet() {
  static const ResourceStylesheet* const sheet = new ResourceStylesheet(PrtXmlCheckTransform());
  return *sheet;
}

const ResourceStylesheet& IdentifyStylesheet() {
  static const ResourceStylesheet* const sheet = new ResourceStylesheet(IdentifyTransform());
  return *sheet;
}

// The 23XML rule of IdentifyTransform, read off the tree: the first КНД and the first
// ВерФОтч with a `v`, in document order, among the children of the second fragment's
// blocks. The walk stops as soon as both are found instead of visiting every line of the
// data three times.
std::u16string Identify23Xml(xmlNodePtr file) {
  xmlNodePtr fragment = nullptr;
  int fragments = 0;
  for (xmlNodePtr n = file->children; n != nullptr && fragment == nullptr; n = n->next)
    if (IsPlainElement(n, "Fragm") && ++fragments == 2) fragment = n;
  if (fragment == nullptr) return {};
  std::optional<std::string> knd, version;
  for (xmlNodePtr block = fragment->children; block != nullptr; block = block->next) {
    if (!IsPlainElement(block, "Block")) continue;
    for (xmlNodePtr n = block->children; n != nullptr; n = n->next) {
      if (!knd && IsPlainElement(n, "КНД")) knd = PlainAttributeValue(n, "v");
      if (!version && IsPlainElement(n, "ВерФОтч")) version = PlainAttributeValue(n, "v");
      if (knd && version) return FromUtf8(*knd + " " + *version);
    }
  }
  return {};
}

}  // namespace

std::optional<std::u16string> IdentifyTextFromTree(const XmlDocument& document) {
  xmlNodePtr root = document.Root();
  if (root != nullptr && IsPlainElement(root, "Файл")) return std::nullopt;
  if (root == nullptr || !IsPlainElement(root, "File")) return std::u16string();
  const std::optional<std::string> sign = PlainAttributeValue(root, "sign23xml");
  if (!sign || FromUtf8(*sign) != kSign23XmlValue) return std::u16string();
  return Identify23Xml(root);
}

DocumentIdentity IdentifyDocument(const XmlDocument& document) {
  return Steps::Run([&](Steps& s) {
    DocumentIdentity id;
    s.step = u"Создание MSXML2.DOMDocument.4.0";
    std::unique_ptr<XmlDocument> stylesheet = CreateXmlDocument();

    // The recognising stylesheet answers only for a root DOCUMENT without a namespace; any
    // other document is told apart without running it.
    const xmlNode* root = document.Root();
    if (root && root->type == XML_ELEMENT_NODE && !root->ns &&
        xmlStrEqual(root->name, reinterpret_cast<const xmlChar*>("DOCUMENT"))) {
      s.step = u"Получение XSL-преобразования (PrtXML?)";
      const ResourceStylesheet& prtXmlCheck = PrtXmlCheckStylesheet();
      s.step = u"Загрузка XSL-преобразования (PrtXML?)";
      prtXmlCheck.LoadInto(*stylesheet);
      s.step = u"Выполнение XSL-преобразования (PrtXML?)";
      id.isPrtXml = !TransformToString(document, *stylesheet).empty();
    }

    if (id.isPrtXml) {
      s.step = u"Выделение КНД (PrtXML)";
      id.knd = NodeText(document.SelectSingleNode(u"/*/@knd"));
      s.step = u"Выделение версии для печати (PrtXML)";
      std::u16string version = NodeText(document.SelectSingleNode(u"/*/@version"));
      s.step = u"Выделение версии шаблона печати (PrtXML)";
      id.printVersion = version.substr(8, 2);
      s.step = u"Выделение версии формата отчётности (PrtXML)";
      id.formatVersion = version.substr(0, 7);
    } else {
      s.step = u"Получение XSL-преобразования (23XML)";
      std::optional<std::u16string> read = IdentifyTextFromTree(document);
      if (!read) {
        const ResourceStylesheet& identify = IdentifyStylesheet();
        s.step = u"Загрузка XSL-преобразования (23XML)";
        identify.LoadInto(*stylesheet);
        s.step = u"Выполнение XSL-преобразования (23XML)";
        read = TransformToString(document, *stylesheet);
      }
      const std::u16string& text = *read;
      s.step = u"Выделение КНД и версии формата отчётности";
      std::vector<std::u16string> parts = SplitAtSpaces(text);
      if (parts.size() != 2) {
        Raise(Is23Xml(document) ? err::kNotFormat23 : err::kUnknownXml,
              u"Не удалось выделить КНД и версию формата");
      }
      s.step = u"Выделение КНД (и версии формата)";
      id.knd = std::u16string(TrimSpaces(parts[0]));
      s.step = u"Выделение (КНД и) версии формата";
      id.formatVersion = std::u16string(TrimSpaces(parts[1]));
      id.printVersion.clear();
    }

    s.step = u"Выделение КНД";
    bool kndOk = id.knd.size() == 7;
    for (char16_t c : id.knd) kndOk = kndOk && IsDigit(c);
    if (!kndOk)
      Raise(err::kBadKnd,
            u"некоррекный КНД (" + id.knd + u") - должен состоять из 7 десятичных цифр");

    s.step = u"Выделение версии формата";
    const std::u16string& v = id.formatVersion;
    bool versionOk = (v.size() == 4 || v.size() == 7) && v[1] == u'.';
    for (size_t i = 0; versionOk && i < v.size(); ++i) versionOk = i == 1 || IsDigit(v[i]);
    if (!versionOk)
      Raise(err::kBadVersion, u"некоррекная версия формата (" + v +
                                  u") - должна состоять из шести или трёх десятичных цифр с "
                                  u"точкой после первой цифры");
    return id;
  });
}

}  // namespace kavrinprt
