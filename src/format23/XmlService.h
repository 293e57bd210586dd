#pragma once
// What the XML files of format23 share and nobody else needs: the parse options, the
// one-time set-up of libxml2 and libxslt, and small RAII holders of libxml2 objects.
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>

#include <memory>
#include <string>

#include "errors/Text.h"

namespace kavrinprt::xml {

// Data is parsed without entity expansion, DTD loading or network access, and with
// libxml2's default size and amplification limits (no XML_PARSE_HUGE).
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS;
// Documents a stylesheet reads with document(): the same safety.
constexpr int kDocumentFunctionOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

// Sets libxml2 and libxslt up once for the process: the msxsl:node-set function, the
// security preferences (no writing files, creating folders or network access) and the safe
// loader for xsl:import, xsl:include and document().
void InitXmlService();
// The security preferences every transformation runs under (null if they could not be made).
xsltSecurityPrefsPtr TransformSecurity();

// Small RAII holders.
struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using DocHolder = std::unique_ptr<xmlDoc, DocFree>;
struct ParserCtxtFree {
  void operator()(xmlParserCtxtPtr c) const { xmlFreeParserCtxt(c); }
};
using ParserCtxtHolder = std::unique_ptr<xmlParserCtxt, ParserCtxtFree>;
struct StyleFree {
  void operator()(xsltStylesheetPtr s) const { xsltFreeStylesheet(s); }
};
using StylePtr = std::shared_ptr<xsltStylesheet>;
struct TransformCtxtFree {
  void operator()(xsltTransformContextPtr c) const { xsltFreeTransformContext(c); }
};
using TransformCtxtHolder = std::unique_ptr<xsltTransformContext, TransformCtxtFree>;
struct XPathCtxtFree {
  void operator()(xmlXPathContextPtr c) const { xmlXPathFreeContext(c); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObjectPtr o) const { xmlXPathFreeObject(o); }
};
using XPathObjectHolder = std::unique_ptr<xmlXPathObject, XPathObjectFree>;
inline const xmlChar* Chars(const std::string& s) {
  return reinterpret_cast<const xmlChar*>(s.c_str());
}
inline std::u16string FromXml(const xmlChar* s) {
  return s ? FromUtf8(reinterpret_cast<const char*>(s)) : std::u16string();
}

}  // namespace kavrinprt::xml
