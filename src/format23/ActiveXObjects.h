#pragma once
// The XML document service (libxml2 + libxslt) and the creation procedures of the
// platform objects. Documents are made only by CreateXmlDocument.
//
// Nodes are libxml2 nodes (xmlNodePtr) owned by their document: callers edit the DOM with
// the libxml2 API directly and select with the XPath helpers below.
#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavrinprt {

class XmlDocument;

// The compiled form of one stylesheet text, shared by every document tied to it
// (XmlDocument::ShareCompiledForm). It is compiled on the first transformation that uses
// it and then reused; several threads may transform with it at once. A stylesheet that
// imports or includes other files is compiled anew every time (those files may change).
class StylesheetMemo {
 public:
  StylesheetMemo();
  ~StylesheetMemo();
  StylesheetMemo(const StylesheetMemo&) = delete;
  StylesheetMemo& operator=(const StylesheetMemo&) = delete;

  // The memo of the form the stylesheet takes after the fixed rewrite named `rewrite`
  // (the same memo for the same name).
  std::shared_ptr<StylesheetMemo> Derived(std::u16string_view rewrite);

  // A document of the stylesheet this memo stands for, kept here by whoever made it (the
  // result of a rewrite, shared from then on instead of rewriting again); null if none.
  // The kept document must not be tied to this memo itself.
  std::shared_ptr<const XmlDocument> KeptDocument();
  void KeepDocument(std::shared_ptr<const XmlDocument> document);

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// ParseErrorCode() of a file that another process holds locked (a sharing violation).
constexpr int32_t kSharingViolation = static_cast<int32_t>(0x80070020);

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Parses `text` and replaces the content. Entities are not expanded, no DTD is loaded,
  // nothing is read from the network; whitespace-only text between elements is dropped
  // (a DOM that does not preserve whitespace). The text is taken as it stands: an
  // encoding named in its declaration is ignored (kept only as the encoding Save writes).
  // On failure returns false, keeps the document empty and leaves the parser's reason in
  // ParseError().
  bool LoadXml(std::u16string_view text);
  bool LoadXmlUtf8(std::string_view text);
  // Parses a file (its byte-order mark and declared encoding apply). A file locked by
  // another process (flock or fcntl) fails with ParseErrorCode() == kSharingViolation.
  bool Load(const std::u16string& path);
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
  xmlNodePtr SelectSingleNode(std::u16string_view xpath, xmlNodePtr context = nullptr) const;
  std::vector<xmlNodePtr> SelectNodes(std::u16string_view xpath,
                                      xmlNodePtr context = nullptr) const;

  // The root element (null for an empty document).
  xmlNodePtr Root() const;
  bool Empty() const;
  // The root element for reading only: while the content is shared kept content
  // (ShareKeptContent), these are the kept document's nodes, which nobody may change.
  xmlNodePtr RootForReading() const { return xmlDocGetRootElement(Content()); }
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
  // changes any more. The content is copied only when a caller may see or change its nodes
  // (Handle, Root, the selections); transforming with it as the stylesheet copies nothing.
  void ShareKeptContent(std::shared_ptr<const XmlDocument> kept);
  const std::shared_ptr<StylesheetMemo>& CompiledForm() const { return memo_; }

  // The underlying libxml2 document (always non-null; may have no root).
  xmlDocPtr Handle() const {
    Materialise();
    return doc_;
  }
  // Takes ownership of `doc` in place of the current content.
  void Adopt(xmlDocPtr doc);
  // Hands the libxml2 document over to the caller; this object becomes empty.
  xmlDocPtr Release();

 private:
  bool Finish(xmlDocPtr parsed, std::u16string reason, int32_t code);
  // Turns shared kept content into a copy of this document's own.
  void Materialise() const;
  // The document to read without handing out nodes: the kept one while shared.
  xmlDocPtr Content() const;

  mutable xmlDocPtr doc_ = nullptr;
  mutable std::shared_ptr<const XmlDocument> kept_;
  std::u16string parseError_;
  int32_t parseErrorCode_ = 0;
  std::vector<std::pair<std::string, std::string>> namespaces_;
  std::shared_ptr<StylesheetMemo> memo_;
};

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

// A new, empty XML document, configured for synchronous loading without validation.
// Creation failures raise the friendly «Microsoft XML 4.0» messages.
std::unique_ptr<XmlDocument> CreateXmlDocument();

// Applies the XSLT `stylesheet` to `source` (a document, or a node inside one, which is
// then transformed as a document of its own) and returns the result's text / puts the
// result, parsed, into `target` (replacing its content; `target` may be `source`).
// Stylesheets run with writing files, creating folders and network access forbidden;
// msxsl:node-set is available. Failures raise 0x80040078 with the «Windows Script» texts.
// The text of an xml-method result carries the declaration libxslt writes (with the
// stylesheet's output encoding) although the text itself is Unicode.
std::u16string TransformToString(const XmlDocument& source, const XmlDocument& stylesheet,
                                 xmlNodePtr sourceNode = nullptr);
void TransformToDocument(const XmlDocument& source, const XmlDocument& stylesheet,
                         XmlDocument& target, xmlNodePtr sourceNode = nullptr);

// Rewrites, in place, every XPath expression, pattern and attribute value template of a
// stylesheet document so that a step after "/" or "//" that begins with a non-ASCII name
// names its axis ("/Файл" → "/child::Файл"): libxml2 2.9 does not compile "/Файл[1]" or
// "/Файл/@ИдФайл" otherwise. The meaning stays the same. The transformations above (and the
// XPath selections of XmlDocument) do this themselves, also for imported and included
// stylesheets; call it before compiling a stylesheet with xsltParseStylesheetDoc elsewhere.
void SpellOutChildAxes(xmlDocPtr stylesheet);

}  // namespace kavrinprt
