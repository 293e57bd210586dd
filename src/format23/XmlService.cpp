/*
 * Sets up libxml2 and libxslt once for the process, so that stylesheets can use node-set but are
 * refused file writes, folder creation and network access. InitXmlService registers callbacks
 * which libxslt then calls by itself: a Refuse function when a forbidden operation is attempted,
 * and SafeLoader when a document or stylesheet is loaded. Until InitXmlService has run,
 * TransformSecurity returns null.
 */
#include "format23/XmlService.h"

#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/security.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <mutex>
#include <new>

#include "format23/XPath.h"
#include "format23/XmlErrorCapture.h"

namespace kavrinprt::xml {

namespace {

xsltDocLoaderFunc g_originalLoader = nullptr;
xsltSecurityPrefsPtr g_security = nullptr;

// Returning 0 denies the operation, and the stopped state ends the transformation as well. Without
// a context only the return value refuses; without a current capture the text is dropped.
int RefuseAccess(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* value,
                 const char* what) {
  std::string text = std::string(what) + " преобразованием: " + (value ? value : "");
  if (ErrorCapture* capture = ErrorCapture::Current()) capture->NoteRefusal(text);
  if (ctxt != nullptr) ctxt->state = XSLT_STATE_STOPPED;
  return 0;
}
int RefuseWriteFile(xsltSecurityPrefsPtr s, xsltTransformContextPtr c, const char* v) {
  return RefuseAccess(s, c, v, "Запись файла запрещена");
}
int RefuseCreateFolder(xsltSecurityPrefsPtr s, xsltTransformContextPtr c, const char* v) {
  return RefuseAccess(s, c, v, "Создание каталога запрещено");
}
int RefuseNetworkRead(xsltSecurityPrefsPtr s, xsltTransformContextPtr c, const char* v) {
  return RefuseAccess(s, c, v, "Чтение из сети запрещено");
}
int RefuseNetworkWrite(xsltSecurityPrefsPtr s, xsltTransformContextPtr c, const char* v) {
  return RefuseAccess(s, c, v, "Запись в сеть запрещена");
}

xmlDocPtr SafeLoader(const xmlChar* uri, xmlDictPtr dict, int options, void* ctxt,
                     xsltLoadType type) {
  if (type == XSLT_LOAD_DOCUMENT) options = kDocumentFunctionOptions;
  // Applies to stylesheets and document() alike. libxslt's default options include DTD loading, so
  // that bit has to be cleared here.
  options = (options & ~(XML_PARSE_DTDLOAD | XML_PARSE_HUGE)) | XML_PARSE_NONET;
  xmlDocPtr doc = g_originalLoader(uri, dict, options, ctxt, type);
  if (doc != nullptr && type == XSLT_LOAD_STYLESHEET) {
    // An imported or included stylesheet is compiled as the main one is.
    try {
      // The caller is C code, which an exception must not cross, so running out of memory becomes
      // a failed load (null).
      SpellOutChildAxes(doc);
    } catch (const std::bad_alloc&) {
      xmlFreeDoc(doc);
      return nullptr;
    }
  }
  return doc;
}

}  // namespace

void InitXmlService() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xsltInit();
    xsltRegisterExtModuleFunction(BAD_CAST "node-set", BAD_CAST "urn:schemas-microsoft-com:xslt",
                                  xsltFunctionNodeSet);
    g_security = xsltNewSecurityPrefs();
    if (g_security != nullptr) {
      xsltSetSecurityPrefs(g_security, XSLT_SECPREF_WRITE_FILE, RefuseWriteFile);
      xsltSetSecurityPrefs(g_security, XSLT_SECPREF_CREATE_DIRECTORY, RefuseCreateFolder);
      xsltSetSecurityPrefs(g_security, XSLT_SECPREF_READ_NETWORK, RefuseNetworkRead);
      xsltSetSecurityPrefs(g_security, XSLT_SECPREF_WRITE_NETWORK, RefuseNetworkWrite);
      // Reading local files has no callback here, so it stays allowed.
      xsltSetDefaultSecurityPrefs(g_security);
    }
    xsltSetGenericErrorFunc(nullptr, &ErrorCapture::OnXsltGeneric);
    // Must come before xsltSetLoaderFunc, which overwrites this variable; read afterwards,
    // SafeLoader would call itself without end.
    g_originalLoader = xsltDocDefaultLoader;
    xsltSetLoaderFunc(SafeLoader);
  });
}

xsltSecurityPrefsPtr TransformSecurity() {
  return g_security;
}

}  // namespace kavrinprt::xml
