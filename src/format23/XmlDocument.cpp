#include "format23/XmlDocument.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <optional>

#include "errors/FileDescriptor.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "errors/WinApiDllError.h"
#include "format23/FSRoutines.h"
#include "format23/XmlErrorCapture.h"
#include "format23/XmlService.h"

namespace kavrinprt {

using namespace xml;

namespace {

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

// Input XML keeps no entity references: a document whose DTD declares an entity is refused
// the moment the declaration is read (before anything could be expanded), and one whose
// DTD leaves a reference undeclared is refused after parsing.
class EntityGuard {
 public:
  explicit EntityGuard(xmlParserCtxtPtr ctxt) {
    ctxt->_private = this;
    ctxt->sax->entityDecl = &EntityGuard::OnDeclaration;
  }
  // The parsed document, or null (freed) when it carries an entity; `reason` then says why.
  xmlDocPtr Check(xmlDocPtr parsed, std::u16string& reason) const {
    if (!declared_ && parsed != nullptr && parsed->intSubset != nullptr)
      if (const xmlNode* reference = FindReference(reinterpret_cast<xmlNodePtr>(parsed))) {
        reason = u"Ссылка на сущность «" +
                 FromUtf8(reinterpret_cast<const char*>(reference->name)) +
                 u"» в документе не допускается";
        xmlFreeDoc(parsed);
        return nullptr;
      }
    if (!declared_) return parsed;
    if (parsed != nullptr) xmlFreeDoc(parsed);
    reason = u"Объявление сущности «" + FromUtf8(name_) + u"» в DTD документа не допускается";
    return nullptr;
  }

 private:
  static void OnDeclaration(void* ctx, const xmlChar* name, int, const xmlChar*, const xmlChar*,
                            xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* guard = static_cast<EntityGuard*>(ctxt->_private);
    if (!guard->declared_) guard->name_ = name ? reinterpret_cast<const char*>(name) : "";
    guard->declared_ = true;
    xmlStopParser(ctxt);
  }
  static const xmlNode* FindReference(xmlNodePtr node) {
    for (xmlNodePtr n = node->children; n != nullptr; n = n->next) {
      if (n->type == XML_ENTITY_REF_NODE) return n;
      if (n->type == XML_ELEMENT_NODE)
        for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
          for (xmlNodePtr v = a->children; v != nullptr; v = v->next)
            if (v->type == XML_ENTITY_REF_NODE) return v;
      if (n->children != nullptr && n->type != XML_DTD_NODE)
        if (const xmlNode* found = FindReference(n)) return found;
    }
    return nullptr;
  }

  bool declared_ = false;
  std::string name_;
};

// A stylesheet's entities are substituted as it is parsed: only its internal ones. An external
// entity (a file or URL) stops the parse at its declaration, before anything could read it.
class ExternalEntityGuard {
 public:
  explicit ExternalEntityGuard(xmlParserCtxtPtr ctxt) {
    ctxt->_private = this;
    ctxt->sax->entityDecl = &ExternalEntityGuard::OnDeclaration;
  }
  const std::string* Refused() const { return refused_ ? &name_ : nullptr; }

 private:
  static void OnDeclaration(void* ctx, const xmlChar* name, int type, const xmlChar* publicId,
                            const xmlChar* systemId, xmlChar* content) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* guard = static_cast<ExternalEntityGuard*>(ctxt->_private);
    if (type == XML_INTERNAL_GENERAL_ENTITY || type == XML_INTERNAL_PARAMETER_ENTITY) {
      xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
      return;
    }
    guard->refused_ = true;
    guard->name_ = name ? reinterpret_cast<const char*>(name) : "";
    xmlStopParser(ctxt);
  }
  bool refused_ = false;
  std::string name_;
};

}  // namespace

// =========================================================================================
// XmlDocument

void XmlCharsFree::operator()(xmlChar* text) const noexcept {
  xmlFree(text);
}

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

void XmlDocument::Materialise() {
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
  return Parse(text, false);
}

bool XmlDocument::LoadStylesheet(std::u16string_view text) {
  return Parse(ToUtf8(text), true);
}

bool XmlDocument::Parse(std::string_view text, bool stylesheet) {
  if (text.size() > static_cast<size_t>(INT_MAX))
    return Finish(nullptr, u"Текст XML слишком велик", EFBIG);
  ErrorCapture capture;
  ParserCtxtHolder ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  // A UTF-8 byte-order mark is not part of the text.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
  std::optional<EntityGuard> guard;
  std::optional<ExternalEntityGuard> external;
  if (stylesheet)
    external.emplace(ctxt.get());
  else
    guard.emplace(ctxt.get());
  std::u16string refusal;
  xmlDocPtr parsed =
      xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                        kParseOptions | XML_PARSE_IGNORE_ENC | (stylesheet ? XML_PARSE_NOENT : 0));
  if (guard) parsed = guard->Check(parsed, refusal);
  if (external && external->Refused()) {
    xmlFreeDoc(parsed);
    parsed = nullptr;
    refusal = u"Внешняя сущность «" + FromUtf8(*external->Refused()) +
              u"» в таблице стилей не допускается";
  }
  if (stylesheet && ctxt->sizeentcopy > kStylesheetEntityBytes) {
    xmlFreeDoc(parsed);
    parsed = nullptr;
    refusal = u"Подстановка сущностей в таблице стилей превышает " +
              FromUtf8(std::to_string(kStylesheetEntityBytes >> 20)) + u" МБ";
  }
  if (!refusal.empty()) return Finish(nullptr, refusal, err::kGeneral);
  if (parsed != nullptr) {
    // The declared encoding is the one the document saves in.
    std::string declared = DeclaredEncoding(text);
    xmlFree(const_cast<xmlChar*>(parsed->encoding));
    parsed->encoding = declared.empty() ? nullptr : xmlStrdup(Chars(declared));
  }
  return Finish(parsed, capture.FirstError(), capture.FirstCode());
}

bool MayBeMarkup(std::string_view head) {
  auto starts = [head](std::string_view mark) { return head.substr(0, mark.size()) == mark; };
  if (starts("\x4C\x6F\xA7\x94")) return true;  // "<?xm" in EBCDIC
  size_t i = 0;
  for (std::string_view mark :
       {std::string_view("\x00\x00\xFE\xFF", 4), std::string_view("\xFF\xFE\x00\x00", 4),
        std::string_view("\xEF\xBB\xBF"), std::string_view("\xFF\xFE"),
        std::string_view("\xFE\xFF")})
    if (starts(mark)) {
      i = mark.size();
      break;
    }
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' ||
                             head[i] == '\n' || head[i] == '\0'))
    ++i;
  return i < head.size() && head[i] == '<';
}

bool XmlDocument::Load(const std::u16string& path, bool markupOnly) {
  std::string name = ToUtf8(path);
  // Non-blocking, so that a FIFO at the path is refused at once instead of waited on.
  Fd file(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.IsOpen()) {
    int code = errno;
    return Finish(nullptr, DescribeSystemError(code).text + u" (" + path + u")", code);
  }
  struct stat st;
  if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
    return Finish(nullptr, u"Не является обычным файлом: " + path, EINVAL);
  fcntl(file.Get(), F_SETFL, fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
  if (LockedByOthers(file.Get()))
    return Finish(nullptr,
                  u"Процесс не может получить доступ к файлу, так как этот файл занят другим "
                  u"процессом (" +
                      path + u")",
                  kSharingViolation);
  if (markupOnly) {
    char head[256];
    ssize_t got;
    while ((got = pread(file.Get(), head, sizeof head, 0)) < 0 && errno == EINTR) {
    }
    if (got >= 0 && !MayBeMarkup(std::string_view(head, static_cast<size_t>(got))))
      return Finish(nullptr, u"", kNotMarkup);
  }
  ErrorCapture capture;
  ParserCtxtHolder ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  EntityGuard guard(ctxt.get());
  std::u16string refusal;
  xmlDocPtr parsed = guard.Check(
      xmlCtxtReadFd(ctxt.get(), file.Get(), name.c_str(), nullptr, kParseOptions), refusal);
  if (!refusal.empty()) return Finish(nullptr, refusal, err::kGeneral);
  return Finish(parsed, capture.FirstError(), capture.FirstCode());
}

xmlNodePtr XmlDocument::Root() {
  Materialise();
  return xmlDocGetRootElement(doc_);
}

std::u16string XmlDocument::Xml() const {
  // Written twice, first only counted: the text is made at its final size, without a UTF-8
  // copy of the whole document beside it. A large document is this text and its tree.
  struct Sink {
    std::u16string* out = nullptr;  // null while counting
    size_t units = 0;
    std::string carry;  // the start of a character the last block cut
  };
  const auto write = [](void* context, const char* data, int length) -> int {
    auto& sink = *static_cast<Sink*>(context);
    std::string_view block(data, static_cast<size_t>(length));
    if (!sink.out) {
      for (unsigned char b : block) sink.units += (b & 0xC0) != 0x80 ? (b >= 0xF0 ? 2 : 1) : 0;
      return length;
    }
    sink.carry.append(block);
    size_t whole = sink.carry.size();
    for (size_t back = 1; back <= std::min<size_t>(3, whole); ++back) {
      const auto b = static_cast<unsigned char>(sink.carry[whole - back]);
      if ((b & 0xC0) == 0x80) continue;
      const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (need > back) whole -= back;
      break;
    }
    sink.out->append(FromUtf8(std::string_view(sink.carry).substr(0, whole)));
    sink.carry.erase(0, whole);
    return length;
  };
  const auto save = [&](Sink& sink) {
    xmlSaveCtxtPtr ctxt = xmlSaveToIO(write, nullptr, &sink, "UTF-8", XML_SAVE_NO_DECL);
    if (ctxt == nullptr) throw std::bad_alloc();
    xmlSaveDoc(ctxt, Content());
    if (xmlSaveClose(ctxt) < 0) throw std::bad_alloc();
  };
  Sink count;
  save(count);
  std::u16string text;
  text.reserve(count.units);
  Sink fill;
  fill.out = &text;
  save(fill);
  if (!fill.carry.empty()) text.append(FromUtf8(fill.carry));
  return text;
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

bool IsPlainElement(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && node->ns == nullptr &&
         xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

xmlAttrPtr PlainAttribute(xmlNodePtr node, const char* name) {
  for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next)
    if (a->ns == nullptr && xmlStrEqual(a->name, BAD_CAST name)) return a;
  return nullptr;
}

std::optional<std::string> PlainAttributeValue(xmlNodePtr node, const char* name) {
  xmlAttrPtr a = PlainAttribute(node, name);
  if (a == nullptr) return std::nullopt;
  return std::string(XmlCharsText(XmlChars(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a)))));
}

std::u16string GetAttribute(xmlNodePtr node, std::u16string_view name, bool* found) {
  if (found) *found = false;
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return {};
  xmlAttrPtr attr = FindAttribute(node, ToUtf8(name));
  if (attr == nullptr) return {};
  if (found) *found = true;
  return FromUtf8(XmlCharsText(XmlChars(xmlNodeListGetString(node->doc, attr->children, 1))));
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
  return FromUtf8(XmlCharsText(XmlChars(xmlNodeGetContent(node))));
}

std::u16string NodeXml(xmlNodePtr node) {
  if (node == nullptr) return {};
  return FromUtf8(Serialise(node, "UTF-8", XML_SAVE_NO_DECL));
}

}  // namespace kavrinprt
