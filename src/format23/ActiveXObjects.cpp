#include "format23/ActiveXObjects.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/functions.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "errors/WinApiDllError.h"
#include "format23/FSRoutines.h"
#include "format23/PlatformFailures.h"
#include "kavrinprt/Version.h"

namespace kavrinprt {

namespace {

// Data is parsed without entity expansion, DTD loading or network access, and with
// libxml2's default size and amplification limits (no XML_PARSE_HUGE).
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS;
// Documents a stylesheet reads with document(): the same safety.
constexpr int kDocumentFunctionOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

// ---------------------------------------------------------------------------------------
// Error capture. libxml2 keeps its error handlers per thread; libxslt's generic handler
// is process-wide and is pointed once at a dispatcher that writes into the capture of the
// calling thread. A capture lives for one call.

class ErrorCapture;
thread_local ErrorCapture* tCapture = nullptr;

class ErrorCapture {
 public:
  ErrorCapture()
      : outer_(tCapture),
        prevStructured_(xmlStructuredError),
        prevStructuredCtx_(xmlStructuredErrorContext),
        prevGeneric_(xmlGenericError),
        prevGenericCtx_(xmlGenericErrorContext) {
    tCapture = this;
    xmlSetStructuredErrorFunc(this, &ErrorCapture::OnStructured);
    xmlSetGenericErrorFunc(this, &ErrorCapture::OnGeneric);
  }
  ~ErrorCapture() {
    tCapture = outer_;
    xmlSetStructuredErrorFunc(prevStructuredCtx_, prevStructured_);
    xmlSetGenericErrorFunc(prevGenericCtx_, prevGeneric_);
  }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // The first error reported (the one that names the cause), "" when none.
  std::u16string FirstError() const { return FromUtf8(first_); }
  // Every message reported, one line each, joined by "; ".
  std::u16string AllMessages() const {
    std::string all;
    for (const std::string& m : lines_) all += (all.empty() ? "" : "; ") + m;
    if (!pending_.empty()) all += (all.empty() ? "" : "; ") + pending_;
    return FromUtf8(all);
  }
  int FirstCode() const { return firstCode_; }

  // What was reported so far, to be reported again where the same work is skipped.
  struct Messages {
    std::string first;
    int firstCode = 0;
    std::string pending;
    std::vector<std::string> lines;
  };
  Messages Snapshot() const { return {first_, firstCode_, pending_, lines_}; }
  void Restore(const Messages& m) {
    first_ = m.first;
    firstCode_ = m.firstCode;
    pending_ = m.pending;
    lines_ = m.lines;
  }

  void NoteRefusal(std::string text) {
    refused_ = true;
    AddLine(std::move(text));
  }
  bool Refused() const { return refused_; }

  static void OnStructured(void* self, xmlErrorPtr e) {
    auto* c = static_cast<ErrorCapture*>(self);
    if (e == nullptr || e->level < XML_ERR_ERROR) return;  // warnings are not reasons
    std::string text = e->message ? e->message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (e->line > 0) {
      text += " (строка " + std::to_string(e->line);
      if (e->int2 > 0) text += ", столбец " + std::to_string(e->int2);
      text += ")";
    }
    if (c->first_.empty()) {
      c->first_ = text;
      c->firstCode_ = e->code;
    }
    c->AddLine(std::move(text));
  }

  static void OnGeneric(void* self, const char* format, ...) {
    va_list args;
    va_start(args, format);
    static_cast<ErrorCapture*>(self)->Append(format, args);
    va_end(args);
  }

  // libxslt's generic handler: to the calling thread's capture, if any; else dropped.
  static void OnXsltGeneric(void*, const char* format, ...) {
    ErrorCapture* c = tCapture;
    if (c == nullptr) return;
    va_list args;
    va_start(args, format);
    c->Append(format, args);
    va_end(args);
  }

 private:
  void Append(const char* format, va_list args) {
    char buf[1024];
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    if (n < 0) return;
    pending_.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
    for (size_t p; (p = pending_.find('\n')) != std::string::npos;) {
      std::string line = pending_.substr(0, p);
      pending_.erase(0, p + 1);
      if (!line.empty()) {
        if (first_.empty()) first_ = line;
        AddLine(std::move(line));
      }
    }
  }
  void AddLine(std::string line) {
    if (lines_.size() < 20) lines_.push_back(std::move(line));
  }

  ErrorCapture* outer_;
  xmlStructuredErrorFunc prevStructured_;
  void* prevStructuredCtx_;
  xmlGenericErrorFunc prevGeneric_;
  void* prevGenericCtx_;
  std::string first_;
  int firstCode_ = 0;
  std::string pending_;
  std::vector<std::string> lines_;
  bool refused_ = false;
};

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
  xmlChar* value = xmlNodeListGetString(attr->doc, attr->children, 1);
  if (value == nullptr) return;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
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

// ---------------------------------------------------------------------------------------
// Process-wide set-up of libxslt, done once: the msxsl:node-set function, the security
// preferences and the safe loader for xsl:import / xsl:include.

xsltDocLoaderFunc g_originalLoader = nullptr;
xsltSecurityPrefsPtr g_security = nullptr;

int RefuseAccess(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* value,
                 const char* what) {
  std::string text = std::string(what) + " преобразованием: " + (value ? value : "");
  if (tCapture != nullptr) tCapture->NoteRefusal(text);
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
  options = (options & ~(XML_PARSE_DTDLOAD | XML_PARSE_HUGE)) | XML_PARSE_NONET;
  xmlDocPtr doc = g_originalLoader(uri, dict, options, ctxt, type);
  if (doc != nullptr && type == XSLT_LOAD_STYLESHEET) {
    // An imported or included stylesheet is compiled as the main one is.
    try {
      SpellOutChildAxes(doc);
    } catch (const std::bad_alloc&) {
      xmlFreeDoc(doc);
      return nullptr;
    }
  }
  return doc;
}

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
      xsltSetDefaultSecurityPrefs(g_security);
    }
    xsltSetGenericErrorFunc(nullptr, &ErrorCapture::OnXsltGeneric);
    g_originalLoader = xsltDocDefaultLoader;
    xsltSetLoaderFunc(SafeLoader);
  });
}

// ---------------------------------------------------------------------------------------
// Friendly failure messages. The underlying number survives only inside the text.

constexpr char16_t kXmlLeadDefinite[] =
    u"Отсутствует или повреждён пакет «Microsoft XML 4.0», установите или восстановите его, "
    u"воспользовавшись программой установки с сайта ";
constexpr char16_t kXmlLeadProbable[] =
    u"Скорее всего, отсутствует или повреждён пакет «Microsoft XML 4.0», установите или "
    u"восстановите его, воспользовавшись программой установки с сайта ";
constexpr char16_t kScriptLeadDefinite[] =
    u"Отсутствует или повреждён пакет «Windows Script», установите или восстановите его, "
    u"воспользовавшись программой установки с сайта ";
constexpr char16_t kScriptLeadProbable[] =
    u"Скорее всего, отсутствует или повреждён пакет «Windows Script», установите или "
    u"восстановите его, воспользовавшись программой установки с сайта ";
constexpr char16_t kTail[] = u"  Дополнительная информация: ";

// Underlying numbers of our own libraries' failures:
//  - the libxml2 / libxslt found at run time is older than the one the component was built
//    against: 429 (cannot create the object) for the XML document, 0x800700C1 (bad
//    executable format) for a transformation. These are definite: the package is broken.
//  - an allocation failure: 7, probable.
//  - any failure of a stylesheet (it does not compile, it fails while running, it tries a
//    forbidden access, its result is not a document): 0x80004005 (unspecified failure),
//    probable, with libxslt's own reason.
constexpr int32_t kCannotCreateObject = 429;
constexpr int32_t kBadExecutableFormat = static_cast<int32_t>(0x800700C1);
constexpr int32_t kOutOfMemory = 7;
constexpr int32_t kUnspecifiedFailure = static_cast<int32_t>(0x80004005);

bool IsMissingXmlComponent(int32_t n) {
  switch (static_cast<uint32_t>(n)) {
    case 70:
    case 429:
    case 432:
    case 440:
    case 0x8007045A:
    case 0x8007007E:
    case 0x800700C1:
      return true;
    default:
      return false;
  }
}

bool IsMissingScriptComponent(int32_t n) {
  switch (static_cast<uint32_t>(n)) {
    case 0x8007007E:
    case 0x800700C1:
    case 0x8007045A:
    case 0x80040154:
    case 0x800401F3:
    case 0x80070005:
      return true;
    default:
      return false;
  }
}

std::u16string Friendly(std::u16string_view lead, int32_t n, std::u16string_view detail) {
  std::u16string text(lead);
  text += FromUtf8(KAVRINPRT_DOWNLOAD_SITE);
  text += kTail;
  text += DecimalText(n);
  text += u' ';
  text += detail;
  return text;
}

// The version number libxml2 / libxslt report at run time (e.g. 20914).
bool RuntimeOlderThanBuild(const char* runtime, int built) {
  return runtime != nullptr && std::atoi(runtime) < built;
}

// The reason given when a library loaded at run time is older than the one built against.
std::u16string OlderLibraryText(std::u16string_view library, const char* runtime,
                                const char* built) {
  return u"Библиотека " + std::u16string(library) + u" версии " + FromUtf8(runtime) +
         u" старее той, с которой собран компонент (" + FromUtf8(built) + u")";
}

// ---------------------------------------------------------------------------------------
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
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

const xmlChar* Chars(const std::string& s) {
  return reinterpret_cast<const xmlChar*>(s.c_str());
}
std::u16string FromXml(const xmlChar* s) {
  return s ? FromUtf8(reinterpret_cast<const char*>(s)) : std::u16string();
}

// Serialises `node` (a document or any node) as UTF-8 with `options`.
std::string Serialise(xmlNodePtr node, const char* encoding, int options) {
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr) throw std::bad_alloc();
  std::string out;
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, encoding, options);
  if (save != nullptr) {
    if (node->type == XML_DOCUMENT_NODE)
      xmlSaveDoc(save, reinterpret_cast<xmlDocPtr>(node));
    else
      xmlSaveTree(save, node);
    xmlSaveClose(save);
    out.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
               static_cast<size_t>(xmlBufferLength(buffer)));
  }
  xmlBufferFree(buffer);
  if (save == nullptr)
    Raise(err::kGeneral, u"Кодировка " + FromUtf8(encoding) + u" не поддерживается");
  return out;
}

// The encoding named in the XML declaration at the start of `text`, "" when none.
std::string DeclaredEncoding(std::string_view text) {
  if (text.substr(0, 5) != "<?xml") return {};
  std::string_view decl = text.substr(0, text.find("?>"));
  size_t p = decl.find("encoding");
  if (p == std::string_view::npos) return {};
  p = decl.find_first_not_of(" \t\r\n", p + 8);
  if (p == std::string_view::npos || decl[p] != '=') return {};
  p = decl.find_first_not_of(" \t\r\n", p + 1);
  if (p == std::string_view::npos || (decl[p] != '"' && decl[p] != '\'')) return {};
  size_t end = decl.find(decl[p], p + 1);
  if (end == std::string_view::npos) return {};
  return std::string(decl.substr(p + 1, end - p - 1));
}

// True when another process holds a lock on the open file: an exclusive flock, or an
// fcntl write lock over any of it.
bool LockedByOthers(int fd) {
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  flock(fd, LOCK_UN);
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  return fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

}  // namespace

void SpellOutChildAxes(xmlDocPtr stylesheet) {
  SpellOutChildAxisBelow(reinterpret_cast<xmlNodePtr>(stylesheet), false);
}

void RaiseXmlCreationFailure(int32_t n, std::u16string_view detail) {
  if (IsMissingXmlComponent(n))
    Raise(err::kXmlServiceMissing, Friendly(kXmlLeadDefinite, n, detail));
  Raise(err::kPlatformServiceBroken, Friendly(kXmlLeadProbable, n, detail));
}

void RaiseTransformFailure(int32_t n, std::u16string_view detail) {
  Raise(
      err::kPlatformServiceBroken,
      Friendly(IsMissingScriptComponent(n) ? kScriptLeadDefinite : kScriptLeadProbable, n, detail));
}

// =========================================================================================
// XmlDocument

XmlDocument::XmlDocument() {
  InitXmlService();
  doc_ = xmlNewDoc(BAD_CAST "1.0");
  if (doc_ == nullptr) throw std::bad_alloc();
}

XmlDocument::~XmlDocument() {
  xmlFreeDoc(doc_);
}

void XmlDocument::Reset() {
  Adopt(nullptr);
}

void XmlDocument::Adopt(xmlDocPtr doc) {
  memo_.reset();
  kept_.reset();
  if (doc == nullptr) {
    doc = xmlNewDoc(BAD_CAST "1.0");
    if (doc == nullptr) throw std::bad_alloc();
  }
  if (doc == doc_) return;
  xmlFreeDoc(doc_);
  doc_ = doc;
}

xmlDocPtr XmlDocument::Release() {
  Materialise();
  xmlDocPtr fresh = xmlNewDoc(BAD_CAST "1.0");
  if (fresh == nullptr) throw std::bad_alloc();
  xmlDocPtr old = doc_;
  doc_ = fresh;
  memo_.reset();
  return old;
}

void XmlDocument::CopyFrom(const XmlDocument& other) {
  if (&other == this) return;
  if (other.kept_) {
    ShareKeptContent(other.kept_);
    memo_ = other.memo_;
    return;
  }
  xmlDocPtr copy = xmlCopyDoc(other.doc_, 1);
  if (copy == nullptr) throw std::bad_alloc();
  Adopt(copy);
  memo_ = other.memo_;
}

void XmlDocument::ShareKeptContent(std::shared_ptr<const XmlDocument> kept) {
  if (kept.get() == this) return;
  std::shared_ptr<StylesheetMemo> memo = kept->memo_;
  Adopt(nullptr);
  // A kept document is itself never shared content.
  kept_ = kept->kept_ ? kept->kept_ : std::move(kept);
  memo_ = std::move(memo);
}

void XmlDocument::Materialise() const {
  if (!kept_) return;
  xmlDocPtr copy = xmlCopyDoc(kept_->doc_, 1);
  if (copy == nullptr) throw std::bad_alloc();
  xmlFreeDoc(doc_);
  doc_ = copy;
  kept_.reset();
}

xmlDocPtr XmlDocument::Content() const {
  return kept_ ? kept_->doc_ : doc_;
}

bool XmlDocument::Empty() const {
  return xmlDocGetRootElement(Content()) == nullptr;
}

bool XmlDocument::Finish(xmlDocPtr parsed, std::u16string reason, int32_t code) {
  if (parsed != nullptr) {
    Adopt(parsed);
    parseError_.clear();
    parseErrorCode_ = 0;
    return true;
  }
  Reset();
  parseError_ = reason.empty() ? u"Документ не является правильным XML" : std::move(reason);
  parseErrorCode_ = code != 0 ? code : err::kGeneral;
  return false;
}

bool XmlDocument::LoadXml(std::u16string_view text) {
  return LoadXmlUtf8(ToUtf8(text));
}

bool XmlDocument::LoadXmlUtf8(std::string_view text) {
  if (text.size() > static_cast<size_t>(INT_MAX))
    return Finish(nullptr, u"Текст XML слишком велик", EFBIG);
  ErrorCapture capture;
  ParserCtxtHolder ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  // A UTF-8 byte-order mark is not part of the text.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
  xmlDocPtr parsed = xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()),
                                       nullptr, "UTF-8", kParseOptions | XML_PARSE_IGNORE_ENC);
  if (parsed != nullptr) {
    // The declared encoding is the one the document saves in.
    std::string declared = DeclaredEncoding(text);
    xmlFree(const_cast<xmlChar*>(parsed->encoding));
    parsed->encoding = declared.empty() ? nullptr : xmlStrdup(Chars(declared));
  }
  return Finish(parsed, capture.FirstError(), capture.FirstCode());
}

bool XmlDocument::Load(const std::u16string& path) {
  std::string name = ToUtf8(path);
  Fd file{open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) {
    int code = errno;
    return Finish(nullptr, DescribeSystemError(code).text + u" (" + path + u")", code);
  }
  if (LockedByOthers(file.fd))
    return Finish(nullptr,
                  u"Процесс не может получить доступ к файлу, так как этот файл занят другим "
                  u"процессом (" +
                      path + u")",
                  kSharingViolation);
  ErrorCapture capture;
  ParserCtxtHolder ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  xmlDocPtr parsed = xmlCtxtReadFd(ctxt.get(), file.fd, name.c_str(), nullptr, kParseOptions);
  return Finish(parsed, capture.FirstError(), capture.FirstCode());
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

namespace {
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

xmlNodePtr XmlDocument::SelectSingleNode(std::u16string_view xpath, xmlNodePtr context) const {
  Materialise();
  XPathObjectHolder r = EvaluateNodes(doc_, namespaces_, xpath, context);
  if (r->nodesetval == nullptr || r->nodesetval->nodeNr == 0) return nullptr;
  return r->nodesetval->nodeTab[0];
}

std::vector<xmlNodePtr> XmlDocument::SelectNodes(std::u16string_view xpath,
                                                 xmlNodePtr context) const {
  Materialise();
  XPathObjectHolder r = EvaluateNodes(doc_, namespaces_, xpath, context);
  std::vector<xmlNodePtr> nodes;
  if (r->nodesetval != nullptr)
    nodes.assign(r->nodesetval->nodeTab, r->nodesetval->nodeTab + r->nodesetval->nodeNr);
  return nodes;
}

xmlNodePtr XmlDocument::Root() const {
  Materialise();
  return xmlDocGetRootElement(doc_);
}

std::u16string XmlDocument::Xml() const {
  return FromUtf8(Serialise(reinterpret_cast<xmlNodePtr>(Content()), "UTF-8", XML_SAVE_NO_DECL));
}

std::string XmlDocument::SaveToBytes() const {
  const xmlDocPtr doc = Content();
  const char* encoding = doc->encoding ? reinterpret_cast<const char*>(doc->encoding) : "UTF-8";
  return Serialise(reinterpret_cast<xmlNodePtr>(doc), encoding, 0);
}

void XmlDocument::Save(const std::u16string& path) const {
  WritePrivateFile(path, SaveToBytes());
}

// =========================================================================================
// Node helpers

std::u16string NodeName(xmlNodePtr node) {
  if (node == nullptr) return {};
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: {
      std::u16string name = FromXml(node->name);
      if (node->ns != nullptr && node->ns->prefix != nullptr)
        name = FromXml(node->ns->prefix) + u":" + name;
      return name;
    }
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
      return FromXml(node->name);
    case XML_TEXT_NODE:
      return u"#text";
    case XML_CDATA_SECTION_NODE:
      return u"#cdata-section";
    case XML_COMMENT_NODE:
      return u"#comment";
    case XML_DOCUMENT_NODE:
      return u"#document";
    case XML_DOCUMENT_FRAG_NODE:
      return u"#document-fragment";
    default:
      return FromXml(node->name);
  }
}

namespace {
// The attribute of qualified name `name` (prefix:local matched through the prefix's
// namespace, a plain name matched without one).
xmlAttrPtr FindAttribute(xmlNodePtr node, const std::string& name) {
  size_t colon = name.find(':');
  if (colon == std::string::npos) return xmlHasNsProp(node, Chars(name), nullptr);
  xmlNsPtr ns = xmlSearchNs(node->doc, node, Chars(name.substr(0, colon)));
  if (ns == nullptr) return nullptr;
  return xmlHasNsProp(node, Chars(name.substr(colon + 1)), ns->href);
}
}  // namespace

std::u16string GetAttribute(xmlNodePtr node, std::u16string_view name, bool* found) {
  if (found) *found = false;
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return {};
  xmlAttrPtr attr = FindAttribute(node, ToUtf8(name));
  if (attr == nullptr) return {};
  if (found) *found = true;
  xmlChar* value = xmlNodeListGetString(node->doc, attr->children, 1);
  std::u16string result = FromXml(value);
  xmlFree(value);
  return result;
}

void SetAttribute(xmlNodePtr node, std::u16string_view name, std::u16string_view value) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE)
    Raise(err::kGeneral, u"Атрибут можно задать только элементу");
  std::string n = ToUtf8(name);
  std::string v = ToUtf8(value);
  size_t colon = n.find(':');
  xmlNsPtr ns = nullptr;
  if (colon != std::string::npos) {
    ns = xmlSearchNs(node->doc, node, Chars(n.substr(0, colon)));
    if (ns == nullptr)
      Raise(err::kGeneral, u"Не объявлен префикс атрибута " + std::u16string(name));
    n.erase(0, colon + 1);
  }
  if (xmlSetNsProp(node, ns, Chars(n), Chars(v)) == nullptr) throw std::bad_alloc();
}

std::u16string NodeText(xmlNodePtr node) {
  if (node == nullptr) return {};
  xmlChar* content = xmlNodeGetContent(node);
  std::u16string result = FromXml(content);
  xmlFree(content);
  return result;
}

std::u16string NodeXml(xmlNodePtr node) {
  if (node == nullptr) return {};
  return FromUtf8(Serialise(node, "UTF-8", XML_SAVE_NO_DECL));
}

// =========================================================================================
// Creation

std::unique_ptr<XmlDocument> CreateXmlDocument() {
  InitXmlService();
  if (RuntimeOlderThanBuild(xmlParserVersion, LIBXML_VERSION))
    RaiseXmlCreationFailure(kCannotCreateObject,
                            OlderLibraryText(u"libxml2", xmlParserVersion, LIBXML_VERSION_STRING));
  try {
    return std::make_unique<XmlDocument>();
  } catch (const std::bad_alloc&) {
    RaiseXmlCreationFailure(kOutOfMemory, u"Недостаточно памяти");
  }
}

// =========================================================================================
// Transformations

namespace {

// Replaces references to internal entities in a stylesheet by their content: libxslt
// expects a stylesheet parsed with entities substituted and drops references otherwise.
// The budget bounds the nodes created, against nested-entity amplification.
bool ExpandEntityReferences(xmlNodePtr parent, long& budget) {
  for (xmlNodePtr n = parent->children; n != nullptr;) {
    xmlNodePtr next = n->next;
    if (n->type == XML_ENTITY_REF_NODE) {
      xmlEntityPtr entity = xmlGetDocEntity(n->doc, n->name);
      if (entity != nullptr && entity->etype == XML_INTERNAL_GENERAL_ENTITY) {
        // The replacement text is parsed where the reference stands (the copied document
        // keeps the declarations, not their parsed content).
        xmlNodePtr copies = nullptr;
        if (entity->content != nullptr &&
            xmlParseInNodeContext(parent, reinterpret_cast<const char*>(entity->content),
                                  xmlStrlen(entity->content), XML_PARSE_NONET,
                                  &copies) != XML_ERR_OK) {
          xmlFreeNodeList(copies);
          return false;
        }
        xmlNodePtr first = copies;
        for (xmlNodePtr c = copies; c != nullptr;) {
          xmlNodePtr following = c->next;
          if (--budget < 0) {
            xmlFreeNodeList(c);
            return false;
          }
          // Linked by hand: xmlAddPrevSibling may merge text nodes and free `c`.
          c->parent = parent;
          c->prev = n->prev;
          c->next = n;
          if (n->prev != nullptr)
            n->prev->next = c;
          else
            parent->children = c;
          n->prev = c;
          c = following;
        }
        xmlUnlinkNode(n);
        xmlFreeNode(n);
        // What was inserted may hold references itself: go over it again.
        n = first != nullptr ? first : next;
        continue;
      }
    } else if (n->children != nullptr && n->type == XML_ELEMENT_NODE) {
      if (!ExpandEntityReferences(n, budget)) return false;
    }
    n = next;
  }
  return true;
}

// Runs `stylesheet` over `source` (or the subtree `sourceNode`) and returns the result
// document with the compiled stylesheet (needed to serialise it).
struct TransformResult {
  StylePtr style;
  DocHolder doc;
};

[[noreturn]] void FailTransform(const ErrorCapture& capture, std::u16string_view fallback) {
  std::u16string reason = capture.AllMessages();
  RaiseTransformFailure(kUnspecifiedFailure, reason.empty() ? std::u16string(fallback) : reason);
}

StylePtr CompileStylesheet(const XmlDocument& stylesheet, ErrorCapture& capture) {
  // libxslt takes the document it compiles (and may edit it): it gets a copy, which stays
  // ours when compiling fails.
  DocHolder styleCopy(xmlCopyDoc(stylesheet.Handle(), 1));
  if (!styleCopy) throw std::bad_alloc();
  long budget = 1'000'000;
  if (!ExpandEntityReferences(reinterpret_cast<xmlNodePtr>(styleCopy.get()), budget))
    FailTransform(capture, u"Слишком много подстановок сущностей в преобразовании");
  SpellOutChildAxes(styleCopy.get());
  StylePtr style(xsltParseStylesheetDoc(styleCopy.get()), StyleFree());
  if (!style) FailTransform(capture, u"Преобразование не является правильной таблицей стилей XSLT");
  styleCopy.release();  // the compiled stylesheet owns it now
  if (style->errors > 0 || capture.Refused())
    FailTransform(capture, u"Преобразование не является правильной таблицей стилей XSLT");
  return style;
}

}  // namespace

struct StylesheetMemo::State {
  std::mutex mutex;
  StylePtr style;
  // The messages of the compilation, reported again by every transformation that uses it.
  ErrorCapture::Messages messages;
  std::vector<std::pair<std::u16string, std::shared_ptr<StylesheetMemo>>> derived;
  std::shared_ptr<const XmlDocument> document;
};

StylesheetMemo::StylesheetMemo() : state_(std::make_unique<State>()) {}
StylesheetMemo::~StylesheetMemo() = default;

std::shared_ptr<StylesheetMemo> StylesheetMemo::Derived(std::u16string_view rewrite) {
  std::lock_guard lock(state_->mutex);
  for (const auto& [name, memo] : state_->derived)
    if (name == rewrite) return memo;
  return state_->derived.emplace_back(std::u16string(rewrite), std::make_shared<StylesheetMemo>())
      .second;
}

std::shared_ptr<const XmlDocument> StylesheetMemo::KeptDocument() {
  std::lock_guard lock(state_->mutex);
  return state_->document;
}

void StylesheetMemo::KeepDocument(std::shared_ptr<const XmlDocument> document) {
  std::lock_guard lock(state_->mutex);
  state_->document = std::move(document);
}

namespace {

// The compiled stylesheet: the memo's one, compiled on first use, or a fresh one.
StylePtr CompiledForm(const XmlDocument& stylesheet, ErrorCapture& capture) {
  StylesheetMemo* memo = stylesheet.CompiledForm().get();
  if (memo == nullptr) return CompileStylesheet(stylesheet, capture);
  StylesheetMemo::State& state = memo->state();
  std::lock_guard lock(state.mutex);
  if (state.style) {
    capture.Restore(state.messages);
    return state.style;
  }
  StylePtr style = CompileStylesheet(stylesheet, capture);
  // Files it imports or includes are read while compiling and may change on disk.
  if (style->imports == nullptr && style->docList == nullptr && style->includes == nullptr) {
    state.style = style;
    state.messages = capture.Snapshot();
  }
  return style;
}

TransformResult RunTransform(const XmlDocument& source, const XmlDocument& stylesheet,
                             xmlNodePtr sourceNode, ErrorCapture& capture) {
  InitXmlService();
  if (RuntimeOlderThanBuild(xsltEngineVersion, LIBXSLT_VERSION))
    RaiseTransformFailure(kBadExecutableFormat,
                          OlderLibraryText(u"libxslt", xsltEngineVersion, LIBXSLT_DOTTED_VERSION));
  TransformResult r;
  if (stylesheet.Empty()) FailTransform(capture, u"Преобразование не содержит элементов");
  r.style = CompiledForm(stylesheet, capture);

  // The input is read, not changed: a subtree or a stylesheet that strips white space
  // (libxslt strips in place) works on a copy.
  xmlDocPtr input = source.Handle();
  DocHolder inputCopy;
  if (sourceNode != nullptr && sourceNode != reinterpret_cast<xmlNodePtr>(input) &&
      sourceNode->type != XML_DOCUMENT_NODE) {
    inputCopy.reset(xmlNewDoc(BAD_CAST "1.0"));
    if (!inputCopy) throw std::bad_alloc();
    xmlNodePtr copy = xmlDocCopyNode(sourceNode, inputCopy.get(), 1);
    if (copy == nullptr) throw std::bad_alloc();
    if (copy->type == XML_ELEMENT_NODE)
      xmlDocSetRootElement(inputCopy.get(), copy);
    else
      xmlAddChild(reinterpret_cast<xmlNodePtr>(inputCopy.get()), copy);
  } else if (r.style->stripSpaces != nullptr || r.style->stripAll) {
    inputCopy.reset(xmlCopyDoc(input, 1));
    if (!inputCopy) throw std::bad_alloc();
  }
  if (inputCopy) input = inputCopy.get();

  TransformCtxtHolder ctxt(xsltNewTransformContext(r.style.get(), input));
  if (!ctxt) throw std::bad_alloc();
  if (g_security != nullptr) xsltSetCtxtSecurityPrefs(g_security, ctxt.get());
  xsltSetCtxtParseOptions(ctxt.get(), kDocumentFunctionOptions);
  xsltSetTransformErrorFunc(ctxt.get(), &capture, &ErrorCapture::OnGeneric);
  r.doc.reset(xsltApplyStylesheetUser(r.style.get(), input, nullptr, nullptr, nullptr, ctxt.get()));
  if (!r.doc || ctxt->state != XSLT_STATE_OK || capture.Refused())
    FailTransform(capture, u"Ошибка выполнения преобразования");
  return r;
}

int AppendToString(void* context, const char* bytes, int length) {
  static_cast<std::string*>(context)->append(bytes, static_cast<size_t>(length));
  return length;
}

// The result as libxslt serialises it, in UTF-8 whatever the output encoding.
std::string ResultText(const TransformResult& r) {
  std::string text;
  xmlOutputBufferPtr out =
      xmlOutputBufferCreateIO(AppendToString, nullptr, &text, xmlFindCharEncodingHandler("UTF-8"));
  if (out == nullptr) throw std::bad_alloc();
  int written = xsltSaveResultTo(out, r.doc.get(), r.style.get());
  if (xmlOutputBufferClose(out) < 0 || written < 0)
    RaiseTransformFailure(kUnspecifiedFailure, u"Не удалось вывести результат преобразования");
  return text;
}

bool IsTreeOutput(const xsltStylesheetPtr style) {
  const xmlChar* method = nullptr;
  XSLT_GET_IMPORT_PTR(method, style, method);
  return method == nullptr || xmlStrEqual(method, BAD_CAST "xml");
}

// A result tree is a document when it has at most one element at its top and no text
// there other than white space (which goes).
bool MakeWellFormed(xmlDocPtr doc) {
  int elements = 0;
  for (xmlNodePtr n = doc->children; n != nullptr;) {
    xmlNodePtr next = n->next;
    if (n->type == XML_ELEMENT_NODE) {
      ++elements;
    } else if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (!xmlIsBlankNode(n)) return false;
      xmlUnlinkNode(n);
      xmlFreeNode(n);
    }
    n = next;
  }
  return elements <= 1;
}

}  // namespace

std::u16string TransformToString(const XmlDocument& source, const XmlDocument& stylesheet,
                                 xmlNodePtr sourceNode) {
  ErrorCapture capture;
  TransformResult r = RunTransform(source, stylesheet, sourceNode, capture);
  return FromUtf8(ResultText(r));
}

void TransformToDocument(const XmlDocument& source, const XmlDocument& stylesheet,
                         XmlDocument& target, xmlNodePtr sourceNode) {
  ErrorCapture capture;
  TransformResult r = RunTransform(source, stylesheet, sourceNode, capture);
  if (IsTreeOutput(r.style.get())) {
    if (!MakeWellFormed(r.doc.get()))
      RaiseTransformFailure(kUnspecifiedFailure,
                            u"Результат преобразования не является правильным XML-документом");
    target.Adopt(r.doc.release());
    return;
  }
  // Text or html output is parsed as XML text, as a DOM target takes it.
  std::string text = ResultText(r);
  auto parsed = std::make_unique<XmlDocument>();
  if (!parsed->LoadXmlUtf8(text) && text.find_first_not_of(" \t\r\n") != std::string::npos)
    RaiseTransformFailure(
        kUnspecifiedFailure,
        u"Результат преобразования не является правильным XML-документом: " + parsed->ParseError());
  target.Adopt(parsed->Release());
}

}  // namespace kavrinprt
