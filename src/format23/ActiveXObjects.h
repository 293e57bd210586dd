#pragma once
// The XML document service (libxml2 + libxslt) and the creation procedures of the
// platform objects. Documents are made only by CreateXmlDocument.
//
// Nodes are libxml2 nodes (xmlNodePtr) owned by their document: callers edit the DOM with
// the libxml2 API directly and select with the XPath helpers below.
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavrinprt {

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Parses `text` and replaces the content. Entities are not expanded, no DTD is loaded,
  // nothing is read from the network. On failure returns false, keeps the document empty
  // and leaves the parser's reason in ParseError().
  bool LoadXml(std::u16string_view text);
  bool LoadXmlUtf8(std::string_view text);
  // Parses a file (its own declared encoding applies).
  bool Load(const std::u16string& path);
  // The parser's reason of the last failed load ("" after a success).
  const std::u16string& ParseError() const { return parseError_; }

  // Prefix bindings for XPath selections, in the form "xmlns:xsl='http://...'"
  // (several separated by spaces), as the selection-namespaces property takes them.
  void SetSelectionNamespaces(std::u16string_view bindings);
  // XPath 1.0 from `context` (the document itself when null). Raises 0x80040001 with
  // the XPath engine's reason on a malformed expression.
  xmlNodePtr SelectSingleNode(std::u16string_view xpath, xmlNodePtr context = nullptr) const;
  std::vector<xmlNodePtr> SelectNodes(std::u16string_view xpath, xmlNodePtr context = nullptr) const;

  // The root element (null for an empty document).
  xmlNodePtr Root() const;
  bool Empty() const { return Root() == nullptr; }
  // The document's XML text.
  std::u16string Xml() const;
  // Writes the document as UTF-8 to `path`; raises a file error on failure.
  void Save(const std::u16string& path) const;

  // Replaces the content with a deep copy of `other` / a new empty document.
  void CopyFrom(const XmlDocument& other);
  void Reset();

  // The underlying libxml2 document (always non-null; may have no root).
  xmlDocPtr Handle() const { return doc_; }
  // Takes ownership of `doc` in place of the current content.
  void Adopt(xmlDocPtr doc);

 private:
  xmlDocPtr doc_ = nullptr;
  std::u16string parseError_;
  std::vector<std::pair<std::string, std::string>> namespaces_;
};

// Attribute and text helpers over libxml2 nodes (UTF-16 in and out).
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

// Applies the XSLT `stylesheet` to `source` (a document, or a node inside one) and returns
// the result's text / puts the result, parsed, into `target` (replacing its content).
// Stylesheets run with writing files, creating folders and network access forbidden;
// msxsl:node-set is available. Failures raise 0x80040078 with the «Windows Script» texts.
std::u16string TransformToString(const XmlDocument& source, const XmlDocument& stylesheet,
                                 xmlNodePtr sourceNode = nullptr);
void TransformToDocument(const XmlDocument& source, const XmlDocument& stylesheet,
                         XmlDocument& target, xmlNodePtr sourceNode = nullptr);

}  // namespace kavrinprt
