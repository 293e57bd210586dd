#include "format23/Transform.h"

#include <libxslt/imports.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <mutex>
#include <new>
#include <vector>

#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/PlatformFailures.h"
#include "format23/XPath.h"
#include "format23/XmlErrorCapture.h"
#include "format23/XmlService.h"

namespace kavrinprt {

using namespace xml;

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

}  // namespace

std::u16string StylesheetFault(const XmlDocument& stylesheet) {
  InitXmlService();
  ErrorCapture capture;
  if (stylesheet.Empty()) return u"Преобразование не содержит элементов";
  try {
    CompileStylesheet(stylesheet, capture);
  } catch (const KavrinError&) {
    const std::u16string reason = capture.AllMessages();
    return reason.empty() ? u"Преобразование не является правильной таблицей стилей XSLT" : reason;
  }
  return {};
}

namespace {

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
  } else if (r.style->stripSpaces != nullptr || r.style->stripAll || source.SharesKeptContent()) {
    // libxslt may also number the input's elements in place (document order), so a kept
    // document shared with other threads is never handed to it.
    inputCopy.reset(xmlCopyDoc(input, 1));
    if (!inputCopy) throw std::bad_alloc();
  }
  if (inputCopy) input = inputCopy.get();

  TransformCtxtHolder ctxt(xsltNewTransformContext(r.style.get(), input));
  if (!ctxt) throw std::bad_alloc();
  if (xsltSecurityPrefsPtr security = TransformSecurity())
    xsltSetCtxtSecurityPrefs(security, ctxt.get());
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
