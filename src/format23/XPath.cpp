#include "format23/XPath.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/xsltInternals.h>

#include <new>
#include <unordered_map>
#include <utility>

#include "errors/OwnErrors.h"
#include "errors/TheError.h"
#include "format23/XmlDocument.h"
#include "format23/XmlErrorCapture.h"
#include "format23/XmlService.h"

namespace kavrinprt {

using namespace xml;

namespace {

// ---------------------------------------------------------------------------------------
// Non-ASCII names after "/". libxml2's XPath compiler (seen in 2.9.14) takes the step after a
// lone "/" only when it begins with an ASCII letter, "_", ".", "@" or "*": "/Файл[1]",
// "/Файл/@ИдФайл" and "count(/Файл)" do not compile, while "/child::Файл[1]" does. Every
// expression and pattern is therefore compiled with the child axis spelled out before such a
// step. A step there that begins with a non-ASCII character can only be a name test (axes,
// node types and operators are ASCII), so the meaning, and a pattern's priority, stay.

bool IsXPathSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The end of the string literal that opens at `at` (past its closing quote; the end of the
// text when it is not closed).
size_t LiteralEnd(std::string_view text, size_t at) {
  size_t close = text.find(text[at], at + 1);
  return close == std::string_view::npos ? text.size() : close + 1;
}

// "/Х" → "/child::Х", "//Х" → "//child::Х" outside string literals; UTF-8.
std::string SpellOutChildAxis(std::string_view xpath) {
  std::string out;
  out.reserve(xpath.size() + 16);
  for (size_t i = 0; i < xpath.size();) {
    char c = xpath[i];
    if (c == '\'' || c == '"') {
      size_t end = LiteralEnd(xpath, i);
      out.append(xpath, i, end - i);
      i = end;
      continue;
    }
    out += c;
    ++i;
    if (c != '/') continue;
    if (i < xpath.size() && xpath[i] == '/') out += xpath[i++];
    while (i < xpath.size() && IsXPathSpace(xpath[i])) out += xpath[i++];
    if (i < xpath.size() && static_cast<unsigned char>(xpath[i]) >= 0x80) out += "child::";
  }
  return out;
}

// The same in the {...} expressions of an attribute value template. "{{" and "}}" outside
// an expression stand for braces; a "}" in a string literal does not end the expression.
std::string SpellOutChildAxisInTemplate(std::string_view avt) {
  std::string out;
  out.reserve(avt.size() + 16);
  for (size_t i = 0; i < avt.size();) {
    char c = avt[i];
    if ((c == '{' || c == '}') && i + 1 < avt.size() && avt[i + 1] == c) {
      out.append(2, c);
      i += 2;
      continue;
    }
    if (c != '{') {
      out += c;
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < avt.size() && avt[end] != '}')
      end = avt[end] == '\'' || avt[end] == '"' ? LiteralEnd(avt, end) : end + 1;
    if (end >= avt.size()) {  // not closed: left for libxslt to report
      out.append(avt, i, std::string_view::npos);
      break;
    }
    out += '{';
    out += SpellOutChildAxis(avt.substr(i + 1, end - i - 1));
    out += '}';
    i = end + 1;
  }
  return out;
}

bool InXsltNamespace(const xmlNs* ns) {
  return ns != nullptr && xmlStrEqual(ns->href, XSLT_NAMESPACE);
}

enum class XPathText { kNone, kExpression, kValueTemplate };

// What an attribute (in no namespace) of the XSLT instruction `element` holds.
XPathText XsltAttributeText(const xmlChar* element, const xmlChar* attribute) {
  static constexpr const char* kExpressions[] = {"select", "test", "match", "use",
                                                 "count",  "from", "value"};
  static constexpr std::pair<const char*, const char*> kValueTemplates[] = {
      {"element", "name"},
      {"element", "namespace"},
      {"attribute", "name"},
      {"attribute", "namespace"},
      {"processing-instruction", "name"},
      {"number", "format"},
      {"number", "lang"},
      {"number", "letter-value"},
      {"number", "grouping-separator"},
      {"number", "grouping-size"},
      {"sort", "lang"},
      {"sort", "data-type"},
      {"sort", "order"},
      {"sort", "case-order"}};
  for (const char* name : kExpressions)
    if (xmlStrEqual(attribute, BAD_CAST name)) return XPathText::kExpression;
  for (const auto& [owner, name] : kValueTemplates)
    if (xmlStrEqual(element, BAD_CAST owner) && xmlStrEqual(attribute, BAD_CAST name))
      return XPathText::kValueTemplate;
  return XPathText::kNone;
}

void SpellOutInAttribute(xmlAttrPtr attr, XPathText kind) {
  // Read as libxslt reads it: entity references replaced by their text.
  const XmlChars value(xmlNodeListGetString(attr->doc, attr->children, 1));
  if (value == nullptr) return;
  std::string text(XmlCharsText(value));
  std::string mended =
      kind == XPathText::kExpression ? SpellOutChildAxis(text) : SpellOutChildAxisInTemplate(text);
  if (mended != text &&
      xmlSetNsProp(attr->parent, attr->ns, attr->name, BAD_CAST mended.c_str()) == nullptr)
    throw std::bad_alloc();
}

// The elements under `parent`. At the top level of a stylesheet an element outside the XSLT
// namespace is data, not a literal result element, and is left as it is.
void SpellOutChildAxisBelow(xmlNodePtr parent, bool topLevel) {
  for (xmlNodePtr n = parent->children; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    bool instruction = InXsltNamespace(n->ns);
    if (topLevel && !instruction) continue;
    for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
      XPathText kind = XPathText::kNone;
      if (instruction)
        kind = a->ns == nullptr ? XsltAttributeText(n->name, a->name) : XPathText::kNone;
      else if (!InXsltNamespace(a->ns))
        kind = XPathText::kValueTemplate;
      if (kind != XPathText::kNone) SpellOutInAttribute(a, kind);
    }
    SpellOutChildAxisBelow(n, instruction && (xmlStrEqual(n->name, BAD_CAST "stylesheet") ||
                                              xmlStrEqual(n->name, BAD_CAST "transform")));
  }
}

struct XPathCompFree {
  void operator()(xmlXPathCompExprPtr c) const { xmlXPathFreeCompExpr(c); }
};
using XPathCompHolder = std::unique_ptr<xmlXPathCompExpr, XPathCompFree>;

// The XPath state of a thread, kept between selections: making a context registers every
// XPath function anew, and the same expressions are selected request after request.
struct ThreadXPath {
  std::unique_ptr<xmlXPathContext, XPathCtxtFree> context;
  bool busy = false;
  std::unordered_map<std::u16string, XPathCompHolder> compiled;
  static constexpr size_t kMaxCompiled = 512;
};
thread_local ThreadXPath tXPath;

XPathObjectHolder EvaluateNodes(xmlDocPtr doc,
                                const std::vector<std::pair<std::string, std::string>>& ns,
                                std::u16string_view xpath, xmlNodePtr context) {
  ErrorCapture capture;
  // The thread's context serves one selection at a time; a nested one gets its own.
  std::unique_ptr<xmlXPathContext, XPathCtxtFree> own;
  xmlXPathContextPtr ctx = nullptr;
  if (tXPath.busy) {
    own.reset(xmlXPathNewContext(doc));
    ctx = own.get();
  } else {
    if (!tXPath.context) tXPath.context.reset(xmlXPathNewContext(doc));
    ctx = tXPath.context.get();
  }
  if (ctx == nullptr) throw std::bad_alloc();
  struct Hold {
    bool& busy;
    bool shared;
    ~Hold() {
      if (shared) busy = false;
    }
  } hold{tXPath.busy, own == nullptr};
  if (hold.shared) tXPath.busy = true;

  ctx->doc = doc;
  ctx->node = context != nullptr ? context : reinterpret_cast<xmlNodePtr>(doc);
  xmlXPathRegisteredNsCleanup(ctx);
  for (const auto& [prefix, uri] : ns) xmlXPathRegisterNs(ctx, Chars(prefix), Chars(uri));

  auto refuse = [&] {
    std::u16string reason = capture.FirstError();
    Raise(err::kGeneral,
          (reason.empty() ? u"Неверное выражение XPath" : reason) + u": " + std::u16string(xpath));
  };
  // Prefixes are resolved when the expression is evaluated, so a compiled expression serves
  // every document and binding.
  auto found = tXPath.compiled.find(std::u16string(xpath));
  xmlXPathCompExprPtr comp = found != tXPath.compiled.end() ? found->second.get() : nullptr;
  if (comp == nullptr) {
    std::string expr = SpellOutChildAxis(ToUtf8(xpath));
    XPathCompHolder made(xmlXPathCtxtCompile(ctx, Chars(expr)));
    if (!made) refuse();
    if (tXPath.compiled.size() >= ThreadXPath::kMaxCompiled) tXPath.compiled.clear();
    comp = made.get();
    tXPath.compiled.emplace(std::u16string(xpath), std::move(made));
  }
  XPathObjectHolder result(xmlXPathCompiledEval(comp, ctx));
  if (!result) refuse();
  if (result->type != XPATH_NODESET)
    Raise(err::kGeneral, u"Выражение XPath не выбирает узлы: " + std::u16string(xpath));
  return result;
}

}  // namespace

void SpellOutChildAxes(xmlDocPtr stylesheet) {
  SpellOutChildAxisBelow(reinterpret_cast<xmlNodePtr>(stylesheet), false);
}

void XmlDocument::SetSelectionNamespaces(std::u16string_view bindings) {
  // Entries: xmlns:prefix='uri' or xmlns:prefix="uri", separated by white space.
  std::vector<std::pair<std::string, std::string>> parsed;
  std::string text = ToUtf8(bindings);
  size_t p = 0;
  while (true) {
    p = text.find_first_not_of(" \t\r\n", p);
    if (p == std::string::npos) break;
    size_t eq = text.find('=', p);
    if (text.compare(p, 6, "xmlns:") != 0 || eq == std::string::npos || eq + 1 >= text.size() ||
        (text[eq + 1] != '\'' && text[eq + 1] != '"'))
      Raise(err::kGeneral,
            u"Неверное задание пространств имён для выборки: " + std::u16string(bindings));
    char quote = text[eq + 1];
    size_t end = text.find(quote, eq + 2);
    if (end == std::string::npos)
      Raise(err::kGeneral,
            u"Неверное задание пространств имён для выборки: " + std::u16string(bindings));
    parsed.emplace_back(text.substr(p + 6, eq - p - 6), text.substr(eq + 2, end - eq - 2));
    p = end + 1;
  }
  namespaces_ = std::move(parsed);
}

xmlNodePtr XmlDocument::SelectSingleNode(std::u16string_view xpath, xmlNodePtr context) const {
  XPathObjectHolder r = EvaluateNodes(Content(), namespaces_, xpath, context);
  if (r->nodesetval == nullptr || r->nodesetval->nodeNr == 0) return nullptr;
  return r->nodesetval->nodeTab[0];
}

xmlNodePtr XmlDocument::SelectSingleNode(std::u16string_view xpath, xmlNodePtr context) {
  Materialise();
  return std::as_const(*this).SelectSingleNode(xpath, context);
}

std::vector<xmlNodePtr> XmlDocument::SelectNodes(std::u16string_view xpath,
                                                 xmlNodePtr context) const {
  XPathObjectHolder r = EvaluateNodes(Content(), namespaces_, xpath, context);
  std::vector<xmlNodePtr> nodes;
  if (r->nodesetval != nullptr)
    nodes.assign(r->nodesetval->nodeTab, r->nodesetval->nodeTab + r->nodesetval->nodeNr);
  return nodes;
}

std::vector<xmlNodePtr> XmlDocument::SelectNodes(std::u16string_view xpath, xmlNodePtr context) {
  Materialise();
  return std::as_const(*this).SelectNodes(xpath, context);
}

}  // namespace kavrinprt
