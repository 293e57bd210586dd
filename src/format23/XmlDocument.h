#pragma once
// The XML document (libxml2) and attribute and text helpers over its nodes.
//
// Nodes are libxml2 nodes (xmlNodePtr) owned by their document: callers edit the DOM with
// the libxml2 API directly and select with SelectSingleNode and SelectNodes.
#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrinprt {

class StylesheetMemo;

// A string libxml2 allocated (xmlNodeGetContent, xmlDocDumpMemory, ...), freed with xmlFree
// when the holder goes.
struct XmlCharsFree {
  void operator()(xmlChar* text) const noexcept;
};
using XmlChars = std::unique_ptr<xmlChar, XmlCharsFree>;
// The text of `text` as bytes ("" for none).
inline std::string_view XmlCharsText(const XmlChars& text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text.get())) : std::string_view();
}

// ParseErrorCode() of a file that another process holds locked (a sharing violation).
constexpr int32_t kSharingViolation = static_cast<int32_t>(0x80070020);
// ParseErrorCode() of a file Load(path, true) did not parse: it cannot be XML.
constexpr int32_t kNotMarkup = static_cast<int32_t>(0x8007000D);

// Whether text that begins with `head` may be XML: after a byte-order mark (UTF-8, UTF-16,
// UTF-32) and white space (zero bytes of the wide encodings skipped), "<" comes first, or
// it opens with the EBCDIC form of "<?xm". Anything else cannot parse.
bool MayBeMarkup(std::string_view head);

// Thread rule: a document belongs to one thread at a time, except through const: the const
// members change nothing (the content, the kept content it shares, the parse state), so a
// const XmlDocument may be read by several threads at once. Nodes reached through a const
// document are for reading only; the non-const members hand out nodes that may be edited,
// first turning shared kept content into a copy of the document's own.
class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Parses `text` and replaces the content. No entity reference is kept: a document whose
  // DTD declares entities, or leaves a reference undeclared, is refused. No DTD is loaded,
  // nothing is read from the network; whitespace-only text between elements is dropped
  // (a DOM that does not preserve whitespace). The text is taken as it stands: an
  // encoding named in its declaration is ignored (kept only as the encoding Save writes).
  // On failure returns false, keeps the document empty and leaves the parser's reason in
  // ParseError().
  bool LoadXml(std::u16string_view text);
  bool LoadXmlUtf8(std::string_view text);
  // Loads a stylesheet's text: its own entities are substituted while it is parsed, within
  // libxml2's amplification limits and kStylesheetEntityBytes of substituted text.
  bool LoadStylesheet(std::u16string_view text);
  static constexpr unsigned long kStylesheetEntityBytes = 4ul << 20;
  // Parses a file (its byte-order mark and declared encoding apply). A file locked by
  // another process (flock or fcntl) fails with ParseErrorCode() == kSharingViolation.
  // With `markupOnly`, a file whose first bytes cannot start XML (MayBeMarkup) is not
  // parsed: Load fails with ParseErrorCode() == kNotMarkup and no reason.
  bool Load(const std::u16string& path, bool markupOnly = false);
  // The parser's reason of the last failed load ("" after a success).
  const std::u16string& ParseError() const { return parseError_; }
  // The code of the last failed load: kSharingViolation, an errno value of opening the
  // file, or the libxml2 error code; 0 after a success.
  int32_t ParseErrorCode() const { return parseErrorCode_; }

  // Prefix bindings for XPath selections, in the form "xmlns:xsl='http://...'"
  // (several separated by spaces), as the selection-namespaces property takes them.
  void SetSelectionNamespaces(std::u16string_view bindings);
  // XPath 1.0 from `context` (the document itself when null). Raises 0x80040001 with
  // the XPath engine's reason on a malformed expression or one that gives no node-set.
  // The const forms select for reading only (in the kept document while it is shared).
  xmlNodePtr SelectSingleNode(std::u16string_view xpath, xmlNodePtr context = nullptr);
  xmlNodePtr SelectSingleNode(std::u16string_view xpath, xmlNodePtr context = nullptr) const;
  std::vector<xmlNodePtr> SelectNodes(std::u16string_view xpath, xmlNodePtr context = nullptr);
  std::vector<xmlNodePtr> SelectNodes(std::u16string_view xpath,
                                      xmlNodePtr context = nullptr) const;

  // The root element (null for an empty document); the const form for reading only.
  xmlNodePtr Root();
  xmlNodePtr Root() const { return xmlDocGetRootElement(Content()); }
  bool Empty() const;
  // The root element for reading only, also of a document that is not const.
  xmlNodePtr RootForReading() const { return Root(); }
  // The document's XML text: every top-level node (processing instructions, comments, the
  // root element) each followed by "\n", without the XML declaration.
  std::u16string Xml() const;
  // Writes the document to `path` in its declared encoding (UTF-8 when it declares none),
  // with the XML declaration. The file is created 0600 and replaced whole (never through
  // a symlink, never left half-written); raises a file error on failure.
  void Save(const std::u16string& path) const;
  // The bytes Save writes.
  std::string SaveToBytes() const;

  // Replaces the content with a deep copy of `other` (with its compiled form) / a new
  // empty document.
  void CopyFrom(const XmlDocument& other);
  void Reset();

  // Ties the document to the compiled form `memo` (null unties it): transformations with
  // this document as the stylesheet then use the form compiled once per memo. The caller
  // vouches that the content is the one every document tied to `memo` holds; after
  // editing the DOM directly, tie the document anew. Loading, Adopt, Reset and Release
  // untie it.
  void ShareCompiledForm(std::shared_ptr<StylesheetMemo> memo) { memo_ = std::move(memo); }

  // Replaces the content with that of `kept` (and its compiled form), a document nobody
  // changes any more. The content is copied only when a caller may change its nodes (the
  // non-const Handle, Root and selections); reading it and transforming with it as the
  // stylesheet copy nothing.
  void ShareKeptContent(std::shared_ptr<const XmlDocument> kept);
  // True while the content is shared kept content.
  bool SharesKeptContent() const { return kept_ != nullptr; }
  const std::shared_ptr<StylesheetMemo>& CompiledForm() const { return memo_; }

  // The underlying libxml2 document (always non-null; may have no root); the const form
  // for reading only.
  xmlDocPtr Handle() {
    Materialise();
    return doc_;
  }
  xmlDocPtr Handle() const { return Content(); }
  // Takes ownership of `doc` in place of the current content.
  void Adopt(xmlDocPtr doc);
  // Hands the libxml2 document over to the caller; this object becomes empty.
  xmlDocPtr Release();

 private:
  bool Finish(xmlDocPtr parsed, std::u16string reason, int32_t code);
  bool Parse(std::string_view text, bool stylesheet);
  // Turns shared kept content into a copy of this document's own.
  void Materialise();
  // The document to read without handing out nodes: the kept one while shared.
  xmlDocPtr Content() const;

  xmlDocPtr doc_ = nullptr;
  std::shared_ptr<const XmlDocument> kept_;
  std::u16string parseError_;
  int32_t parseErrorCode_ = 0;
  std::vector<std::pair<std::string, std::string>> namespaces_;
  std::shared_ptr<StylesheetMemo> memo_;
};

// An element `name` (UTF-8) in no namespace.
bool IsPlainElement(const xmlNode* node, const char* name);
// The attribute `name` in no namespace, as XPath's @name sees it (no DTD defaults).
xmlAttrPtr PlainAttribute(xmlNodePtr node, const char* name);
// Its value (UTF-8); none when there is no such attribute.
std::optional<std::string> PlainAttributeValue(xmlNodePtr node, const char* name);

// Attribute and text helpers over libxml2 nodes (UTF-16 in and out).
// The node's qualified name (prefix:local); "#text", "#comment", "#document" and so on
// for nodes other than elements, attributes and processing instructions.
std::u16string NodeName(xmlNodePtr node);
// The value of attribute `name`; `found` tells a missing attribute from an empty one.
std::u16string GetAttribute(xmlNodePtr node, std::u16string_view name, bool* found = nullptr);
void SetAttribute(xmlNodePtr node, std::u16string_view name, std::u16string_view value);
// The node's text content (for an attribute node, its value).
std::u16string NodeText(xmlNodePtr node);
// The XML text of one node.
std::u16string NodeXml(xmlNodePtr node);

}  // namespace kavrinprt
