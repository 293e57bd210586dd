#include "prtxml/cPrintableFields.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"

namespace kavrinprt {

namespace {

struct FreeCompiled {
  void operator()(xmlXPathCompExprPtr p) const { xmlXPathFreeCompExpr(p); }
};
struct FreeContext {
  void operator()(xmlXPathContextPtr p) const { xmlXPathFreeContext(p); }
};
struct FreeObject {
  void operator()(xmlXPathObjectPtr p) const { xmlXPathFreeObject(p); }
};

// A compiled XPath 1.0 expression evaluated from an element of any document. The
// expression and the evaluation context are kept per thread: libxml2 builds its function
// table anew for every context, which would dominate the per-field selections here.
class NodeQuery {
 public:
  explicit NodeQuery(const std::string& xpath)
      : compiled_(xmlXPathCompile(reinterpret_cast<const xmlChar*>(xpath.c_str()))) {
    if (!compiled_) Raise(err::kGeneral, u"Неверное выражение XPath: " + FromUtf8(xpath));
  }
  NodeQuery(const NodeQuery&) = delete;
  NodeQuery& operator=(const NodeQuery&) = delete;

  std::vector<xmlNodePtr> Select(xmlNodePtr context) const {
    xmlXPathContextPtr ctxt = Context();
    ctxt->doc = context->doc;
    ctxt->node = context;
    std::unique_ptr<xmlXPathObject, FreeObject> result(xmlXPathCompiledEval(compiled_.get(), ctxt));
    ctxt->doc = nullptr;
    ctxt->node = nullptr;
    std::vector<xmlNodePtr> nodes;
    if (!result) Raise(err::kGeneral, u"Не удалось выполнить выборку XPath");
    if (result->type == XPATH_NODESET && result->nodesetval) {
      nodes.reserve(static_cast<size_t>(result->nodesetval->nodeNr));
      for (int i = 0; i < result->nodesetval->nodeNr; ++i)
        nodes.push_back(result->nodesetval->nodeTab[i]);
    }
    return nodes;
  }

  bool Matches(xmlNodePtr context) const { return !Select(context).empty(); }

 private:
  static xmlXPathContextPtr Context() {
    thread_local std::unique_ptr<xmlXPathContext, FreeContext> context(xmlXPathNewContext(nullptr));
    if (!context) Raise(7, u"Недостаточно памяти");
    return context.get();
  }

  std::unique_ptr<xmlXPathCompExpr, FreeCompiled> compiled_;
};

// An XPath string literal of `text`, whatever quotes it holds.
std::string XPathLiteral(std::u16string_view text) {
  const std::string utf8 = ToUtf8(text);
  if (utf8.find('\'') == std::string::npos) return "'" + utf8 + "'";
  if (utf8.find('"') == std::string::npos) return "\"" + utf8 + "\"";
  std::string parts = "concat(";
  size_t start = 0;
  for (size_t quote; (quote = utf8.find('\'', start)) != std::string::npos; start = quote + 1)
    parts += "'" + utf8.substr(start, quote - start) + "', \"'\", ";
  return parts + "'" + utf8.substr(start) + "')";
}

const std::string kNotInBarcode = "self::*[(not(@incBarCode) or @incBarCode = '0')]";

std::string SpecialFieldXPath(std::u16string_view name) {
  return kNotInBarcode + "[@code='' and @code2=" + XPathLiteral(name) + "]";
}

// Keys compare without regard to letter case (Latin and Cyrillic letters).
std::u16string FoldCase(std::u16string_view key) {
  std::u16string folded(key);
  for (char16_t& c : folded) {
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c + 0x20);
    else if (c >= u'\u0410' && c <= u'\u042F')
      c = static_cast<char16_t>(c + 0x20);
    else if (c >= u'\u0400' && c <= u'\u040F')
      c = static_cast<char16_t>(c + 0x50);
  }
  return folded;
}

void CopyAttribute(xmlNodePtr target, xmlNodePtr attribute) {
  xmlChar* value = xmlNodeGetContent(attribute);
  xmlSetProp(target, attribute->name, value ? value : reinterpret_cast<const xmlChar*>(""));
  xmlFree(value);
}

}  // namespace

bool cKeyedFields::Add(std::u16string_view key, xmlNodePtr element) {
  if (!index_.emplace(FoldCase(key), items_.size()).second) return false;
  items_.push_back({std::u16string(key), element});
  return true;
}

void cKeyedFields::Remove(std::u16string_view key) {
  auto found = index_.find(FoldCase(key));
  if (found == index_.end()) return;
  const size_t at = found->second;
  index_.erase(found);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
  for (auto& [folded, position] : index_)
    if (position > at) --position;
}

xmlNodePtr cKeyedFields::Find(std::u16string_view key) const {
  auto found = index_.find(FoldCase(key));
  return found == index_.end() ? nullptr : items_[found->second].element;
}

xmlNodePtr FindByKey(const cKeyedFields& collection, std::u16string_view key) {
  return collection.Find(key);
}

std::u16string PositionKey(xmlNodePtr element) {
  return u"L" + GetAttribute(element, u"left") + u"T" + GetAttribute(element, u"top") + u"W" +
         GetAttribute(element, u"width") + u"H" + GetAttribute(element, u"height");
}

std::u16string PlaceText(xmlNodePtr element) {
  return GetAttribute(element, u"left") + u" и " + GetAttribute(element, u"top") + u" мм" +
         u" размером " + GetAttribute(element, u"width") + u" х " +
         GetAttribute(element, u"height") + u" мм";
}

bool IsSpecialField(xmlNodePtr element, std::u16string_view specialName) {
  if (specialName.empty() || specialName == u"Recipient") {
    thread_local const NodeQuery recipient(SpecialFieldXPath(u"Recipient"));
    return recipient.Matches(element);
  }
  return NodeQuery(SpecialFieldXPath(specialName)).Matches(element);
}

cPrintableFields ClassifySheetFields(xmlNodePtr sheet) {
  thread_local const NodeQuery printedFields("DOCFIELD[@print!='0']");
  thread_local const NodeQuery printedConstants("CONSTANT[@print!='0']");

  cPrintableFields fields;
  fields.sheet = sheet;
  for (xmlNodePtr element : printedFields.Select(sheet)) {
    if (IsSpecialField(element, u"")) {
      fields.special.push_back(element);
    } else if (!fields.normal.Add(PositionKey(element), element)) {
      Raise(err::kPrintDocumentFault, u"Разная информация печатается на листе " +
                                          GetAttribute(sheet, u"code") +
                                          u" на одном и том же месте " + PlaceText(element));
    }
  }
  for (xmlNodePtr element : printedConstants.Select(sheet)) fields.special.push_back(element);
  return fields;
}

void ReplaceSpecialFields(std::u16string& step, cPrintableFields& data, cPrintableFields& page,
                          const PrintParameters& parameters) {
  step = u"Обработка полей специальных значений";
  // A data field in the box of a page special field keeps its place but is not completed.
  for (xmlNodePtr element : page.special) {
    const std::u16string key = PositionKey(element);
    if (FindByKey(data.normal, key)) data.normal.Remove(key);
  }

  step = u"Удаление полей специальных значений";
  for (xmlNodePtr element : data.special) {
    xmlUnlinkNode(element);
    xmlFreeNode(element);
  }
  data.special.clear();

  step = u"Копирование полей специальных значений из шаблона";
  for (xmlNodePtr element : page.special) {
    xmlNodePtr copy = xmlDocCopyNode(element, data.sheet->doc, 1);
    if (!copy) Raise(7, u"Недостаточно памяти");
    xmlAddChild(data.sheet, copy);
    data.special.push_back(copy);
    FillSpecialField(copy, parameters);
  }
}

void FillSpecialField(xmlNodePtr element, const PrintParameters& parameters) {
  if (!IsSpecialField(element, u"Recipient")) return;
  const std::u16string name(kRecipientParameter);
  if (!parameters) Raise(5, u"Параметр печати \"" + name + u"\" не задан");
  const std::string value = ToUtf8(parameters(name));
  // The value is plain text: xmlNodeAddContentLen takes it literally, unlike
  // xmlNodeSetContent, which would read "&" as the start of an entity reference.
  xmlNodeSetContent(element, nullptr);
  xmlNodeAddContentLen(element, reinterpret_cast<const xmlChar*>(value.data()),
                       static_cast<int>(value.size()));
}

void CopyFieldAttributes(cPrintableFields& data, cPrintableFields& page) {
  thread_local const NodeQuery copied(
      "@print|@incBarCode[.!='0']|@left|@top|@width|@height|@rotate[.!='0']"
      "|@alignmentH[.!='0' and .!='L' and ../@dataType != '10']|@dataType|@digits");
  for (size_t i = 0; i < data.normal.Count(); ++i) {
    xmlNodePtr field = data.normal.At(i);
    xmlNodePtr pageField = FindByKey(page.normal, PositionKey(field));
    if (!pageField) Raise(err::kPrintDocumentFault, u"Отсутствует информация о печатаемом поле");
    for (xmlNodePtr attribute : copied.Select(pageField)) CopyAttribute(field, attribute);
  }
}

void CopySeparators(cPrintableFields& data, cPrintableFields& page) {
  bool ended = true;
  bool sound = false;
  std::u16string currentCode2;
  size_t first = 0;  // 1-based index of the first field of the current run
  const size_t count = page.normal.Count();
  for (size_t i = 1; i <= count; ++i) {
    xmlNodePtr f = page.normal.At(i - 1);

    bool hasCode2 = false;
    const std::u16string code2 = GetAttribute(f, u"code2", &hasCode2);
    if (!hasCode2) {
      sound = false;
    } else if (code2 != currentCode2 || ended) {
      sound = true;
      ended = false;
      currentCode2 = code2;
      first = i;
    }

    bool hasSeparator = false;
    const std::u16string separator = GetAttribute(f, u"separator", &hasSeparator);
    if (!hasSeparator || (separator != u"0" && separator != u"4"))
      sound = false;
    else
      ended = separator == u"0";

    if (ended && i > first && sound) {
      for (size_t j = first; j <= i; ++j) {
        xmlNodePtr g = page.normal.At(j - 1);
        if (xmlNodePtr target = FindByKey(data.normal, PositionKey(g)))
          CopyAttribute(target, reinterpret_cast<xmlNodePtr>(xmlHasNsProp(
                                    g, reinterpret_cast<const xmlChar*>("separator"), nullptr)));
      }
    }
  }
}

}  // namespace kavrinprt
