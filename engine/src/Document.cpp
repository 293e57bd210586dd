#include "Document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>

#include "EngineState.h"
#include "Unicode.h"

namespace morvapdoc {
namespace {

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

std::string ChildXml(xmlNode* node) {
  for (xmlNode* child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    std::unique_ptr<xmlBuffer, XmlBufferDeleter> buffer(xmlBufferCreate());
    if (xmlNodeDump(buffer.get(), node->doc, child, 0, 0) < 0)
      Fail(MORVAPDOC_E_DOCUMENT, "Не удалось получить XML-текст элемента QR-CODE-XML");
    return reinterpret_cast<const char*>(xmlBufferContent(buffer.get()));
  }
  return {};
}

std::string ElementName(const xmlNode* node) {
  for (const char* attr : {"code", "code2"})
    if (auto v = Attribute(node, attr); v && !v->empty()) return "«" + *v + "»";
  return "в строке " + std::to_string(xmlGetLineNo(node));
}

void ReadPlacement(const xmlNode* n, Element& e, const std::string& where) {
  Box box;
  double* parts[] = {&box.left, &box.top, &box.width, &box.height};
  const char* names[] = {"left", "top", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    const auto text = Attribute(n, names[i]);
    const auto value = text ? ParseNumber(*text) : std::nullopt;
    if (!value || (i >= 2 && *value < 0))
      Fail(MORVAPDOC_E_DOCUMENT,
           std::string(text ? "Неверное значение атрибута " : "Отсутствует атрибут ") + names[i] +
               where);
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

// One SHEET element as the engine draws it; number is its position in the document.
Sheet ReadSheet(xmlNode* s, int number) {
  Sheet sheet;
  sheet.number = number;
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
    e.name = ElementName(n);
    e.text = qr ? ChildXml(n) : Content(n);
    // Drawing costs grow with the text: a field beyond any form is refused.
    if (e.text.size() > kFieldTextLimit)
      Fail(MORVAPDOC_E_DOCUMENT, "Текст элемента " + e.name + " листа " + std::to_string(number) +
                                     " длиннее " + std::to_string(kFieldTextLimit) + " байт");
    if (e.printed) ReadPlacement(n, e, " элемента " + e.name + " листа " + std::to_string(number) +
                                           " (код " + sheet.code + ")");
    sheet.elements.push_back(std::move(e));
  }
  return sheet;
}

// libxml2's text reader over the UTF-16 text, which is converted to UTF-8 a block at a time
// as the parser asks for it, so no second copy of the whole text is made.
class Reader {
 public:
  explicit Reader(std::u16string_view text) : text_(text) {
    InitXmlParser();
    // No network, no external entities, no DTD loading: the document is data only.
    reader_ = xmlReaderForIO(&Feed, nullptr, this, "prtxml.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    if (!reader_) throw std::bad_alloc();
    xmlTextReaderSetStructuredErrorHandler(reader_, &Note, this);
  }
  // The reader frees its document only while nothing has asked for it
  // (xmlTextReaderCurrentDoc hands it over): it is taken over and freed here on every path.
  ~Reader() {
    xmlDocPtr doc = xmlTextReaderCurrentDoc(reader_);
    xmlFreeTextReader(reader_);
    if (doc) xmlFreeDoc(doc);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Moves to the next node (Read) or past the current node's subtree (Skip); false at the
  // end of the text. Text that is not well-formed fails.
  bool Read() { return Check(xmlTextReaderRead(reader_)); }
  bool Skip() { return Check(xmlTextReaderNext(reader_)); }

  // The current node; only its attributes are read unless it is expanded.
  xmlNode* Node() const { return xmlTextReaderCurrentNode(reader_); }
  // The current element with all of its subtree.
  xmlNode* Expand() {
    xmlNode* node = xmlTextReaderExpand(reader_);
    if (!node) FailXml();
    return node;
  }
  int Depth() const { return xmlTextReaderDepth(reader_); }
  bool AtElement() const { return xmlTextReaderNodeType(reader_) == XML_READER_TYPE_ELEMENT; }
  bool Empty() const { return xmlTextReaderIsEmptyElement(reader_) == 1; }

  // Moves to the root element; text without one is not XML.
  void ToRoot() {
    for (bool more = Read(); more; more = Read())
      if (AtElement()) {
        // A print document keeps no entities: one whose DTD declares any is refused before
        // anything could expand them.
        // Through the node: xmlTextReaderCurrentDoc would leave the document to the caller.
        const xmlNode* root = Node();
        const xmlDoc* doc = root ? root->doc : nullptr;
        if (doc && doc->intSubset && (doc->intSubset->entities || doc->intSubset->pentities))
          Fail(MORVAPDOC_E_DOCUMENT,
               "Документ для печати не является XML-документом: DTD документа объявляет "
               "сущности");
        return;
      }
    if (reason_.empty()) reason_ = "Document is empty", line_ = 1;
    FailXml();
  }

 private:
  static int Feed(void* context, char* buffer, int length) {
    auto* self = static_cast<Reader*>(context);
    return static_cast<int>(
        ToUtf8Part(self->text_, self->at_, buffer, static_cast<size_t>(std::max(length, 0))));
  }

  bool Check(int result) {
    if (result < 0) FailXml();
    return result == 1;
  }

  // The first fault the parser met tells what is wrong; later ones follow from it.
  static void Note(void* context, xmlError* error) {
    auto* self = static_cast<Reader*>(context);
    if (!error || error->level < XML_ERR_ERROR) return;
    if (!self->reason_.empty() && (error->level != XML_ERR_FATAL || self->fatal_)) return;
    self->reason_ = error->message ? error->message : "";
    while (!self->reason_.empty() && (self->reason_.back() == '\n' || self->reason_.back() == ' '))
      self->reason_.pop_back();
    self->line_ = error->line;
    self->fatal_ = error->level == XML_ERR_FATAL;
    // The reader parses in blocks and, when the text ends early, says only that the document
    // did not end where it should: name what is missing instead.
    const auto* parser = static_cast<const xmlParserCtxt*>(error->ctxt);
    if (error->code == XML_ERR_DOCUMENT_END && parser && self->at_ == self->text_.size()) {
      if (parser->nameNr > 0 && parser->name)
        self->reason_ = "Premature end of data in tag " +
                        std::string(reinterpret_cast<const char*>(parser->name));
      else if (parser->instate != XML_PARSER_EPILOG)
        self->reason_ =
            self->text_.empty() ? "Document is empty" : "Start tag expected, '<' not found";
    }
  }

 public:
  [[noreturn]] void FailXml() const {
    Fail(MORVAPDOC_E_DOCUMENT,
         "Документ для печати не является XML-документом" +
             (reason_.empty() ? ""
                              : ": " + reason_ + " (строка " + std::to_string(line_) + ")"));
  }

 private:
  std::u16string_view text_;
  size_t at_ = 0;
  xmlTextReaderPtr reader_ = nullptr;
  std::string reason_;
  int line_ = 0;
  bool fatal_ = false;
};

// Texts up to this many UTF-16 units keep their sheets from the first reading.
constexpr size_t kKeptText = size_t(1) << 20;

// The first reading of a large text, building nothing: libxml2's parser with handlers that
// only count the sheets and keep the attributes the outline needs. Its sheets are read (and
// their content checked) once, while they are drawn. It answers only for a plain document:
// well-formed without any error or warning, no DTD, the root DOCUMENT, at least one sheet,
// the kept attributes without character references (the parser hands "&" on as "&#38;" to
// handlers that build no tree). For anything else it gives up, and the full reading names
// the fault.
class Scan {
 public:
  static std::optional<DocumentOutline> Run(std::u16string_view text) {
    InitXmlParser();
    xmlSAXHandler handlers{};
    handlers.initialized = XML_SAX2_MAGIC;
    handlers.startElementNs = &Start;
    handlers.endElementNs = &End;
    handlers.internalSubset = &Subset;
    handlers.serror = &Fault;
    Scan scan;
    scan.outline_.checked = false;
    scan.parser_ = xmlCreatePushParserCtxt(&handlers, &scan, nullptr, 0, "prtxml.xml");
    if (!scan.parser_) throw std::bad_alloc();
    xmlCtxtUseOptions(scan.parser_, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    std::string block(64 * 1024, '\0');
    size_t at = 0;
    while (scan.plain_) {
      const size_t n = ToUtf8Part(text, at, block.data(), block.size());
      const bool last = at == text.size();
      if (xmlParseChunk(scan.parser_, block.data(), static_cast<int>(n), last) != 0)
        scan.plain_ = false;
      if (last) break;
    }
    const bool sound = scan.plain_ && scan.parser_->wellFormed && scan.parser_->nsWellFormed &&
                       scan.parser_->errNo == 0 && scan.depth_ == 0 && !scan.outline_.codes.empty();
    xmlFreeParserCtxt(scan.parser_);
    if (!sound) return std::nullopt;
    return std::move(scan.outline_);
  }

 private:
  void GiveUp() {
    plain_ = false;
    xmlStopParser(parser_);
  }

  // The value of the attribute `name` without a namespace; false when it must be given up.
  bool Value(int count, const xmlChar** attributes, const char* name, std::string& out) {
    for (int i = 0; i < count; ++i, attributes += 5) {
      if (attributes[1] || !xmlStrEqual(attributes[0], reinterpret_cast<const xmlChar*>(name)))
        continue;
      out.assign(reinterpret_cast<const char*>(attributes[3]),
                 static_cast<size_t>(attributes[4] - attributes[3]));
      if (out.find('&') != std::string::npos) return false;
    }
    return true;
  }

  static void Start(void* self, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri,
                    int, const xmlChar**, int count, int, const xmlChar** attributes) {
    auto& s = *static_cast<Scan*>(self);
    const int depth = s.depth_++;
    if (!s.plain_ || depth > 1) return;
    const bool plainName = !prefix && !uri;
    const auto is = [&](const char* what) {
      return plainName && xmlStrEqual(name, reinterpret_cast<const xmlChar*>(what));
    };
    Document& h = s.outline_.header;
    if (depth == 0) {
      if (!is("DOCUMENT") || !s.Value(count, attributes, "knd", h.knd) ||
          !s.Value(count, attributes, "version", h.version) ||
          !s.Value(count, attributes, "md5", h.md5) ||
          !s.Value(count, attributes, "caption", h.caption))
        s.GiveUp();
    } else if (is("SHEET")) {
      std::string code;
      if (!s.Value(count, attributes, "code", code)) return s.GiveUp();
      s.outline_.codes.push_back(std::move(code));
    }
  }
  static void End(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
    --static_cast<Scan*>(self)->depth_;
  }
  static void Subset(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
    static_cast<Scan*>(self)->GiveUp();
  }
  static void Fault(void* self, xmlError*) { static_cast<Scan*>(self)->GiveUp(); }

  xmlParserCtxtPtr parser_ = nullptr;
  DocumentOutline outline_;
  int depth_ = 0;
  bool plain_ = true;
};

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

DocumentOutline ReadOutline(std::u16string_view text) {
  if (text.size() > kKeptText)
    if (auto scanned = Scan::Run(text)) return std::move(*scanned);
  return CheckedOutline(text);
}

DocumentOutline CheckedOutline(std::u16string_view text) {
  Reader reader(text);
  DocumentOutline outline;
  // A failure of the document's content waits until the whole text has been read, because
  // text that is not XML says so first, wherever its fault is.
  std::optional<EngineFailure> failure;
  const auto check = [&](auto&& body) {
    if (failure) return;
    try {
      body();
    } catch (const EngineFailure& f) {
      failure = f;
    }
  };
  const bool keep = text.size() <= kKeptText;
  reader.ToRoot();
  bool more = true;
  check([&] {
    xmlNode* root = reader.Node();
    if (!Is(root, "DOCUMENT"))
      Fail(MORVAPDOC_E_DOCUMENT, "Корневой элемент документа для печати не DOCUMENT");
    outline.header = {AttributeOr(root, "knd"), AttributeOr(root, "version"),
                      AttributeOr(root, "md5"), AttributeOr(root, "caption")};
  });
  if (!failure && !reader.Empty()) {
    for (more = reader.Read(); more && reader.Depth() > 0;) {
      if (reader.Depth() == 1 && reader.AtElement() && Is(reader.Node(), "SHEET")) {
        const int number = outline.Count() + 1;
        outline.codes.push_back(AttributeOr(reader.Node(), "code"));
        if (!failure) {
          xmlNode* node = reader.Expand();  // a fault of the XML itself is not deferred
          check([&] {
            Sheet sheet = ReadSheet(node, number);
            if (keep) outline.sheets.push_back(std::move(sheet));
          });
        }
      }
      more = reader.Skip();
    }
  }
  // The rest of the text, for its faults only.
  while (more) more = reader.Skip();
  if (failure) throw *failure;
  if (outline.codes.empty())
    Fail(MORVAPDOC_E_DOCUMENT, "В документе для печати нет листов (SHEET)");
  if (!keep) outline.sheets.clear();
  return outline;
}

void ReadSheets(std::u16string_view text, const std::vector<int>& numbers,
                const std::function<void(const Sheet&)>& visit, bool checkAll) {
  if (numbers.empty() && !checkAll) return;
  Reader reader(text);
  reader.ToRoot();
  if (reader.Empty()) return;
  size_t next = 0;
  int number = 0;
  for (bool more = reader.Read(); more && reader.Depth() > 0; more = reader.Skip()) {
    if (reader.Depth() != 1 || !reader.AtElement() || !Is(reader.Node(), "SHEET")) continue;
    ++number;
    const bool wanted = next < numbers.size() && number == numbers[next];
    if (!wanted && !checkAll) continue;
    Sheet sheet = ReadSheet(reader.Expand(), number);
    if (!wanted) continue;
    visit(sheet);
    if (++next == numbers.size() && !checkAll) return;
  }
}

}  // namespace morvapdoc
