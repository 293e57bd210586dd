#include "Document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>

#include "EngineState.h"

namespace morvapdoc {
namespace {

struct XmlDocDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct XmlBufferDeleter {
  void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
};

bool Is(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && !node->ns &&
         xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

std::optional<std::string> Attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

std::string AttributeOr(const xmlNode* node, const char* name) {
  return Attribute(node, name).value_or(std::string());
}

bool Flag(const xmlNode* node, const char* name, bool absent) {
  const auto value = Attribute(node, name);
  return value ? *value != "0" : absent;
}

std::string Content(xmlNode* node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::string out = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return out;
}

std::string ChildXml(xmlDoc* doc, xmlNode* node) {
  for (xmlNode* child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    std::unique_ptr<xmlBuffer, XmlBufferDeleter> buffer(xmlBufferCreate());
    if (xmlNodeDump(buffer.get(), doc, child, 0, 0) < 0)
      Fail(MORVAPDOC_E_DOCUMENT, "Не удалось получить XML-текст элемента QR-CODE-XML");
    return reinterpret_cast<const char*>(xmlBufferContent(buffer.get()));
  }
  return {};
}

std::string ElementName(const xmlNode* node, const Element& e) {
  for (const char* attr : {"code", "code2"})
    if (auto v = Attribute(node, attr); v && !v->empty()) return "«" + *v + "»";
  return "в строке " + std::to_string(xmlGetLineNo(node));
}

}  // namespace

std::optional<double> ParseNumber(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  text = text.substr(first, last - first + 1);
  for (auto& c : text)
    if (c == ',') c = '.';
  double value = 0;
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

void InitXmlParser() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

Document ParseDocument(const std::string& xml) {
  InitXmlParser();
  // No network, no external entities, no DTD loading: the document is data only.
  std::unique_ptr<xmlDoc, XmlDocDeleter> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "prtxml.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
  if (!doc) {
    const xmlError* e = xmlGetLastError();
    std::string reason = e && e->message ? e->message : "";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    Fail(MORVAPDOC_E_DOCUMENT,
         "Документ для печати не является XML-документом" +
             (reason.empty()
                  ? ""
                  : ": " + reason + (e ? " (строка " + std::to_string(e->line) + ")" : "")));
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || !Is(root, "DOCUMENT"))
    Fail(MORVAPDOC_E_DOCUMENT, "Корневой элемент документа для печати не DOCUMENT");

  Document d;
  d.knd = AttributeOr(root, "knd");
  d.version = AttributeOr(root, "version");
  d.md5 = AttributeOr(root, "md5");
  d.caption = AttributeOr(root, "caption");
  for (xmlNode* s = root->children; s; s = s->next) {
    if (!Is(s, "SHEET")) continue;
    Sheet sheet;
    sheet.number = static_cast<int>(d.sheets.size()) + 1;
    sheet.code = AttributeOr(s, "code");
    sheet.guid = AttributeOr(s, "guid");
    sheet.pageNumber = AttributeOr(s, "pageNumber");
    for (xmlNode* n = s->children; n; n = n->next) {
      Element e;
      if (Is(n, "DOCFIELD")) {
        e.kind = Element::Kind::kField;
      } else if (Is(n, "CONSTANT")) {
        e.kind = Element::Kind::kConstant;
      } else if (Is(n, "QR-CODE-XML")) {
        e.kind = Element::Kind::kQrCode;
      } else {
        continue;
      }
      const bool qr = e.kind == Element::Kind::kQrCode;
      e.printed = Flag(n, "print", qr);
      e.inBarcode = Flag(n, "incBarCode", false);
      if (!e.printed && !e.inBarcode) continue;
      e.name = ElementName(n, e);
      e.text = qr ? ChildXml(doc.get(), n) : Content(n);
      const std::string where = " элемента " + e.name + " листа " + std::to_string(sheet.number) +
                                " (код " + sheet.code + ")";
      if (e.printed) {
        Box box;
        double* parts[] = {&box.left, &box.top, &box.width, &box.height};
        const char* names[] = {"left", "top", "width", "height"};
        for (int i = 0; i < 4; ++i) {
          const auto text = Attribute(n, names[i]);
          const auto value = text ? ParseNumber(*text) : std::nullopt;
          if (!value || (i >= 2 && *value < 0))
            Fail(MORVAPDOC_E_DOCUMENT,
                 std::string(text ? "Неверное значение атрибута " : "Отсутствует атрибут ") +
                     names[i] + where);
          *parts[i] = *value;
        }
        e.box = box;
        const std::string align = AttributeOr(n, "alignmentH");
        e.alignment = align == "C" || align == "R" ? align[0] : 'L';
        if (auto r = Attribute(n, "rotate"); r && !r->empty()) {
          const auto value = ParseNumber(*r);
          if (!value) Fail(MORVAPDOC_E_DOCUMENT, "Неверное значение атрибута rotate" + where);
          e.rotate = *value;
        }
        if (auto g = Attribute(n, "digits"); g && !g->empty()) {
          const auto value = ParseNumber(*g);
          if (!value || *value != std::floor(*value) || *value > 10000)
            Fail(MORVAPDOC_E_DOCUMENT, "Неверное значение атрибута digits" + where);
          e.digits = *value > 0 ? static_cast<int>(*value) : 0;
        }
      }
      sheet.elements.push_back(std::move(e));
    }
    d.sheets.push_back(std::move(sheet));
  }
  if (d.sheets.empty()) Fail(MORVAPDOC_E_DOCUMENT, "В документе для печати нет листов (SHEET)");
  return d;
}

}  // namespace morvapdoc
