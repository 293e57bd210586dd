#pragma once
// What a loaded document is: a ready print document (prtXML) or data, its form code (KND),
// its format version and, for prtXML, the edition of the print template it names.
#include <optional>
#include <string>

#include "format23/ActiveXObjects.h"

namespace kavrinprt {

struct DocumentIdentity {
  bool isPrtXml = false;
  std::u16string knd;            // 7 decimal digits
  std::u16string formatVersion;  // D.DD or D.DDDDD
  std::u16string printVersion;   // two digits for prtXML, empty otherwise
};

// The two rule sets carried by the component (XSLT 1.0, text output).
// PrtXmlCheckTransform gives "PrtXMLDOCUMENT" for a valid prtXML document, "" otherwise;
// IdentifyTransform gives "KND VERSION" for 23XML and the XML formats 4 and 5, or "".
const std::u16string& PrtXmlCheckTransform();
const std::u16string& IdentifyTransform();

// The text IdentifyTransform gives for `document`, read off the tree where its rules allow
// (23XML and roots other than Файл); none for a root Файл, whose version needs the
// stylesheet's number formatting.
std::optional<std::u16string> IdentifyTextFromTree(const XmlDocument& document);

// Recognises `document`. Raises 0x8004000A / 0x8004000B when no KND and version can be
// found (23XML / other XML), 0x80040010 for a bad KND, 0x8004000F for a bad version.
DocumentIdentity IdentifyDocument(const XmlDocument& document);

}  // namespace kavrinprt
