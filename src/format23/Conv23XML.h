#pragma once
// Format-2/3 data to 23XML, and the loaders of data files and data strings.
#include <memory>
#include <string>
#include <string_view>

#include "format23/ActiveXObjects.h"

namespace kavrinprt {

class Stream23;

// The 23XML root's signature attribute and value.
inline constexpr char16_t kSign23XmlAttribute[] = u"sign23xml";
inline constexpr char16_t kSign23XmlValue[] = u"MORVA:KAVRINPrt.KAVRINPrint:23XML";
// Whether the document is 23XML (its root File carries the sign).
bool Is23Xml(const XmlDocument& document);

// Reads the bound `stream` from its start to "===" or the end and builds 23XML
// (File / Fragm / Block / TAG v="VALUE"). Syntax errors raise 0x8004000A with the line
// (and column) in the description.
std::unique_ptr<XmlDocument> Convert23StreamToXml(Stream23& stream);

// The data string as XML if it is well-formed XML, else converted from format 2/3. The
// string is read in place and must not change during the call.
std::unique_ptr<XmlDocument> Convert23TextToXml(std::u16string_view data);

// The data file as XML if it is well-formed XML, else read as code page 866 format 2/3.
// A missing file raises 0x80040032 "Отсутствует файл " + path, an unreadable or locked one
// 0x80040033.
std::unique_ptr<XmlDocument> Convert23FileToXml(const std::u16string& path);

}  // namespace kavrinprt
