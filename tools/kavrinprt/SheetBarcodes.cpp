// The barcode text layout, read back and built from a print document as the engine does.
#include "SheetBarcodes.h"

#include "BarcodeEscapes.h"

#include <cctype>
#include <memory>

namespace kavrinprt {
namespace {

// Undoes the escapes of `text`; in the header a bare "|" ends a field. False on an escape
// the engine never writes.
bool Unescape(const std::string& text, bool header, std::vector<std::string>& fields) {
  // There is at least one field from the start, so callers may read the first one even for empty
  // text. In a header, "a\|b|c" gives "a|b" and "c"; in a value, a bare "|" is ordinary text and
  // "\|" is an error.
  fields.assign(1, {});
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      // A backslash at the very end has nothing to escape.
      if (++i == text.size()) return false;
      const char e = text[i];
      if (e == '\\')
        fields.back() += '\\';
      else if (e == 'n')
        fields.back() += '\n';
      else if (e == 'r')
        fields.back() += '\r';
      else if (e == '|' && header)
        fields.back() += '|';
      else
        return false;
    } else if (c == '|' && header) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return true;
}

// A count of 0 accepts any length except empty.
bool Digits(const std::string& s, size_t count) {
  if (count != 0 && s.size() != count) return false;
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

// Exactly 32 digits; lower-case letters pass only when upperOnly is false.
bool Hex(const std::string& s, bool upperOnly) {
  if (s.size() != 32) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c) && !(c >= 'A' && c <= 'F') && (upperOnly || !(c >= 'a' && c <= 'f')))
      return false;
  return true;
}

std::string Quote(const std::string& s) {
  std::string out;
  AppendEscaped(out, s, false);
  return "«" + out + "»";
}

// A missing and an empty attribute both return empty text; only `present` tells them apart. The
// libxml2 copy is freed here.
std::string Attribute(xmlNodePtr node, const char* name, bool* present = nullptr) {
  xmlChar* v = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
  if (present) *present = v != nullptr;
  std::string text = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return text;
}

// Elements in a namespace never match, even under the same local name.
bool Is(xmlNodePtr node, const char* name) {
  return node->type == XML_ELEMENT_NODE && !node->ns &&
         xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

// Any value other than "0" counts as set, including an empty one; `absent` answers for a missing
// attribute.
bool Flag(xmlNodePtr node, const char* name, bool absent) {
  bool present = false;
  const std::string v = Attribute(node, name, &present);
  return present ? v != "0" : absent;
}

std::string Content(xmlNodePtr node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::string out = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return out;
}

// Serialises the first element child without added formatting, skipping text and comments before
// it. Empty when there is no such child or the dump fails.
std::string ChildXml(xmlDocPtr doc, xmlNodePtr node) {
  for (xmlNodePtr child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    std::unique_ptr<xmlBuffer, void (*)(xmlBuffer*)> buffer(xmlBufferCreate(), xmlBufferFree);
    if (!buffer || xmlNodeDump(buffer.get(), doc, child, 0, 0) < 0) return {};
    return reinterpret_cast<const char*>(xmlBufferContent(buffer.get()));
  }
  return {};
}

// Names an element for messages: its code, else its code2, else its line in the XML.
std::string ElementName(xmlNodePtr node) {
  for (const char* attr : {"code", "code2"})
    if (std::string v = Attribute(node, attr); !v.empty()) return "«" + v + "»";
  return "в строке " + std::to_string(xmlGetLineNo(node));
}

}  // namespace

// The inverse of ParseBarcodeText. Eight header fields are joined by "|", the last being the
// number of values, then each value follows on its own line: two values give "PRT1|…|2", a line
// break, the first, a line break, the second. There is no final line break, which the parser would
// count as another value.
std::string BarcodeLayoutText(const SheetBarcode& b) {
  std::string out = "PRT1";
  for (const std::string* field : {&b.knd, &b.version, &b.md5, &b.guid, &b.code, &b.pageNumber}) {
    out += '|';
    AppendEscaped(out, *field, true);
  }
  out += '|' + std::to_string(b.values.size());
  for (const std::string& v : b.values) {
    out += '\n';
    AppendEscaped(out, v, false);
  }
  return out;
}

bool ParseBarcodeText(const std::string& text, SheetBarcode& out, std::string& fault) {
  // Split before unescaping: a real line break separates values, while one inside a value is still
  // written as "\n" and stays in its line. The list starts with one line, so the header exists
  // even for empty text.
  std::vector<std::string> lines{{}};
  for (char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  std::vector<std::string> header;
  if (!Unescape(lines[0], true, header)) {
    fault = "неверная escape-последовательность в заголовке";
    return false;
  }
  if (header[0] != "PRT1") {
    fault = "заголовок не начинается с PRT1";
    return false;
  }
  if (header.size() != 8) {
    fault = "в заголовке " + std::to_string(header.size()) + " полей вместо 8";
    return false;
  }
  // Failures above leave `out` as the caller passed it; those below leave it partly filled, so it
  // is meaningful only when the result is true.
  out = {};
  out.knd = header[1];
  out.version = header[2];
  out.md5 = header[3];
  out.guid = header[4];
  out.code = header[5];
  out.pageNumber = header[6];
  const auto bad = [&](const std::string& what) {
    fault = what;
    return false;
  };
  if (!Digits(out.knd, 7)) return bad("КНД " + Quote(out.knd) + " не из 7 цифр");
  const std::string& v = out.version;
  // The length is tested first, which keeps the indexing and substr calls in range. "5.03000_01"
  // passes: one digit, a dot, five digits, an underscore, two digits.
  if (!(v.size() == 10 && std::isdigit(static_cast<unsigned char>(v[0])) && v[1] == '.' &&
        Digits(v.substr(2, 5), 5) && v[7] == '_' && Digits(v.substr(8), 2)))
    return bad("версия " + Quote(v) + " не вида D.DDDDD_DD");
  if (!Hex(out.md5, false))
    return bad("md5 " + Quote(out.md5) + " не из 32 шестнадцатеричных цифр");
  // Stricter than md5 above: lower-case letters are refused here.
  if (!Hex(out.guid, true))
    return bad("guid " + Quote(out.guid) + " не из 32 шестнадцатеричных цифр");
  if (!Digits(out.code, 8)) return bad("код листа " + Quote(out.code) + " не из 8 цифр");
  if (!Digits(out.pageNumber, 0))
    return bad("номер страницы " + Quote(out.pageNumber) + " не число");
  // At most six digits, so the conversion below cannot fail or overflow.
  if (!Digits(header[7], 0) || header[7].size() > 6)
    return bad("число значений " + Quote(header[7]) + " не число");
  const size_t count = std::stoul(header[7]);
  // The header is one of the lines, hence the minus one; a count of 0 requires the header alone.
  if (count != lines.size() - 1)
    return bad("число значений " + header[7] + ", а строк значений " +
               std::to_string(lines.size() - 1));
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> value;
    if (!Unescape(lines[i], false, value))
      return bad("неверная escape-последовательность в значении " + std::to_string(i));
    // Outside the header nothing splits the text, so there is exactly one field.
    out.values.push_back(value[0]);
  }
  return true;
}

// One entry per SHEET child of the root, in document order. The form's attributes come from the
// root and repeat in each entry; missing ones become empty text and are not checked here.
std::vector<SheetBarcode> ExpectedBarcodes(xmlDocPtr prtXml) {
  std::vector<SheetBarcode> sheets;
  xmlNodePtr root = xmlDocGetRootElement(prtXml);
  if (!root) return sheets;
  for (xmlNodePtr s = root->children; s; s = s->next) {
    if (!Is(s, "SHEET")) continue;
    SheetBarcode b;
    b.knd = Attribute(root, "knd");
    b.version = Attribute(root, "version");
    b.md5 = Attribute(root, "md5");
    b.guid = Attribute(s, "guid");
    b.code = Attribute(s, "code");
    b.pageNumber = Attribute(s, "pageNumber");
    for (xmlNodePtr n = s->children; n; n = n->next) {
      const bool qr = Is(n, "QR-CODE-XML");
      if (!qr && !Is(n, "DOCFIELD") && !Is(n, "CONSTANT")) continue;
      // Without the incBarCode attribute an element stays out of the barcode.
      if (!Flag(n, "incBarCode", false)) continue;
      // The order of the children sets the order of the values. A QR element contributes its child
      // as XML markup, the others their text. A name is added with each value, so both lists keep
      // the same indexes.
      b.values.push_back(qr ? ChildXml(prtXml, n) : Content(n));
      b.valueNames.push_back(ElementName(n));
    }
    sheets.push_back(std::move(b));
  }
  return sheets;
}

// Header fields are compared first, then values by position, and the counts last. Reading a, c
// where a, b, c is expected therefore reports value 2, not the count; the count is reported only
// when one list begins with the whole of the other. Empty means equal.
std::string FirstDifference(const SheetBarcode& read, const SheetBarcode& expected) {
  const struct {
    const char* name;
    const std::string SheetBarcode::*field;
  } fields[] = {{"КНД", &SheetBarcode::knd},        {"версия", &SheetBarcode::version},
                {"md5", &SheetBarcode::md5},        {"guid", &SheetBarcode::guid},
                {"код листа", &SheetBarcode::code}, {"номер страницы", &SheetBarcode::pageNumber}};
  for (const auto& f : fields)
    if (read.*f.field != expected.*f.field)
      return std::string(f.name) + ": " + Quote(read.*f.field) + " вместо " +
             Quote(expected.*f.field);
  const size_t common = std::min(read.values.size(), expected.values.size());
  for (size_t i = 0; i < common; ++i)
    if (read.values[i] != expected.values[i])
      return "значение " + std::to_string(i + 1) +
             (i < expected.valueNames.size() ? " (" + expected.valueNames[i] + ")" : "") + ": " +
             Quote(read.values[i]) + " вместо " + Quote(expected.values[i]);
  if (read.values.size() != expected.values.size())
    return "число значений: " + std::to_string(read.values.size()) + " вместо " +
           std::to_string(expected.values.size());
  return {};
}

}  // namespace kavrinprt
