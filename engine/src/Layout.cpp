/*
 * Turns the sheet layout XML into optional overrides and merges them into a complete layout on
 * request. Parse stores only the values the text gives, one Entry for DEFAULT and one per sheet
 * code, and fails on the first bad one. For starts from built-in values, applies the DEFAULT
 * entry, then the sheet's own, so the later layer wins. Because the merging waits until For,
 * DEFAULT may stand before or after the SHEET elements.
 */
#include "Layout.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

#include "EngineState.h"

namespace morvapdoc {
namespace {

struct XmlDocDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

bool Named(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name);
}

std::optional<std::string> Attr(const xmlNode* n, const char* name) {
  // libxml2 returns an allocated copy, which has to go back through xmlFree.
  xmlChar* v = xmlGetNoNsProp(n, BAD_CAST name);
  if (!v) return std::nullopt;
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

std::optional<double> Number(const xmlNode* n, const char* name, const std::string& where) {
  // A missing attribute gives nullopt while a malformed or negative one fails, so callers can read
  // nullopt as not given. Zero passes and is left to the caller to judge.
  const auto text = Attr(n, name);
  if (!text) return std::nullopt;
  const auto value = ParseNumber(*text);
  if (!value || *value < 0)
    Fail(MORVAPDOC_E_LAYOUT, std::string("Неверное значение атрибута ") + name + " " + where +
                                 " в разметке листов шаблона (тэг 50400)");
  return value;
}

}  // namespace

LayoutTable LayoutTable::Parse(const std::string& xml) {
  LayoutTable table;
  if (xml.find_first_not_of(" \t\r\n") == std::string::npos) return table;
  InitXmlParser();
  std::unique_ptr<xmlDoc, XmlDocDeleter> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "layout.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
  const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root)
    Fail(MORVAPDOC_E_LAYOUT, "Разметка листов шаблона (тэг 50400) не является XML-документом");
  for (const xmlNode* n = root->children; n; n = n->next) {
    const bool isDefault = Named(n, "DEFAULT");
    if (!isDefault && !Named(n, "SHEET")) continue;
    const auto code = Attr(n, "code");
    if (!isDefault && !code)
      Fail(MORVAPDOC_E_LAYOUT,
           "Элемент SHEET без атрибута code в разметке листов шаблона (тэг 50400)");
    const std::string where = isDefault ? "элемента DEFAULT" : "листа " + *code;
    // A repeated code gets the same entry back: SHEET elements with size 11 and then columns 5
    // leave both set, and a repeated value replaces the earlier one.
    Entry& entry = isDefault ? table.default_ : table.sheets_[*code];
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (Named(c, "PDF417")) {
        const auto l = Number(c, "left", where), t = Number(c, "top", where),
                   w = Number(c, "width", where), h = Number(c, "height", where);
        // The box is all or nothing: left and top without width fail, and a given 0 counts as
        // present.
        if (l || t || w || h) {
          if (!(l && t && w && h))
            Fail(MORVAPDOC_E_LAYOUT, "Неполное положение штрихкода " + where +
                                         " в разметке листов шаблона (тэг 50400)");
          entry.barcode = Box{*l, *t, *w, *h};
        }
        if (const auto cols = Number(c, "columns", where)) {
          // The range test comes first and keeps the cast within int. 12.5 casts to 12 and is
          // refused; 0 passes and can undo a DEFAULT column count.
          if (*cols > 30 || *cols != static_cast<int>(*cols))
            Fail(MORVAPDOC_E_LAYOUT, "Неверное значение атрибута columns " + where +
                                         " в разметке листов шаблона (тэг 50400)");
          entry.columns = static_cast<int>(*cols);
        }
      } else if (Named(c, "FONTS")) {
        if (auto v = Attr(c, "text"); v && !v->empty()) entry.textFont = *v;
        if (auto v = Attr(c, "cells"); v && !v->empty()) entry.cellFont = *v;
        if (auto v = Number(c, "size", where)) entry.size = *v;
        if (auto v = Number(c, "cellSize", where)) entry.cellSize = *v;
        for (auto v : {entry.size, entry.cellSize})
          if (v && *v <= 0)
            Fail(MORVAPDOC_E_LAYOUT,
                 "Нулевой размер шрифта " + where + " в разметке листов шаблона (тэг 50400)");
      }
    }
  }
  return table;
}

void LayoutTable::Apply(const Entry& e, SheetLayout& layout) {
  if (e.barcode) layout.barcode = *e.barcode;
  if (e.columns) layout.columns = *e.columns;
  if (e.textFont) layout.textFont = *e.textFont;
  if (e.cellFont) layout.cellFont = *e.cellFont;
  if (e.size) layout.size = *e.size;
  if (e.cellSize) layout.cellSize = *e.cellSize;
}

SheetLayout LayoutTable::For(const std::string& code, double pageWidthMm,
                             double pageHeightMm) const {
  SheetLayout layout;
  // Left, top, width, height: a 210 by 297 mm page gives 10, 257, 190, 30, which leaves 10 mm at
  // the sides and the bottom.
  layout.barcode = Box{10, pageHeightMm - 40, pageWidthMm - 20, 30};
  Apply(default_, layout);
  if (auto found = sheets_.find(code); found != sheets_.end()) Apply(found->second, layout);
  return layout;
}

}  // namespace morvapdoc
