#pragma once
// XSLT transformations over XmlDocument (libxslt), and the compiled forms of stylesheets
// shared between the documents that hold the same stylesheet text.
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

#include "format23/XmlDocument.h"

namespace kavrinprt {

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

// Applies the XSLT `stylesheet` to `source` (a document, or a node inside one, which is
// then transformed as a document of its own) and returns the result's text / puts the
// result, parsed, into `target` (replacing its content; `target` may be `source`).
// Stylesheets run with writing files, creating folders and network access forbidden;
// msxsl:node-set is available. Failures raise 0x80040078 with the «Windows Script» texts.
// The text of an xml-method result carries the declaration libxslt writes (with the
// stylesheet's output encoding) although the text itself is Unicode.
// The source is read, never edited, but libxslt may number its elements in place: one
// thread at a time transforms a given source (shared kept content is copied first).
std::u16string TransformToString(const XmlDocument& source, const XmlDocument& stylesheet,
                                 xmlNodePtr sourceNode = nullptr);
void TransformToDocument(const XmlDocument& source, const XmlDocument& stylesheet,
                         XmlDocument& target, xmlNodePtr sourceNode = nullptr);

// Compiles `stylesheet` as a transformation compiles it (the same loader, security and
// preparation); returns why it does not compile, "" when it does.
std::u16string StylesheetFault(const XmlDocument& stylesheet);

}  // namespace kavrinprt
