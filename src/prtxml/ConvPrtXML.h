#pragma once
// Building the print document (prtXML) from loaded data: the template's transform, the
// signed identifiers, and the completion of every sheet from the template's page markup.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "format23/ActiveXObjects.h"

namespace kavrinprt {

// The print parameter of the recipient tax office.
inline constexpr std::u16string_view kRecipientParameter =
    u"Наименование налогового органа-получателя";

// The print parameters of the calling public object, as the document construction reads
// them: returns the value stored under `name`; a name that was never set raises number 5,
// the collection's not-found failure. An empty function acts as a collection with nothing.
using PrintParameters = std::function<std::u16string(const std::u16string& name)>;

// Reads one XML text of a template (tag 50100 page markup, 50200 transform) as a document,
// empty and without a root when the tag is absent. The overloads without a loader read the
// template file with LoadTemplateXml.
using TemplateXmlLoader =
    std::function<std::unique_ptr<XmlDocument>(const std::u16string& templatePath, int tag)>;

// Turns the data in `document` (23XML or XML of format 4 or 5) into prtXML in the same
// document object: runs the template's transform, stamps `md5` and one `guid` per sheet and
// completes the sheets with BuildSheets. On failure the document holds what the steps before
// the failure made of it; faults of the pages carry "Ошибка подготовки страниц документа. ".
void BuildPrtXml(const std::u16string& templatePath, XmlDocument& document,
                 const PrintParameters& parameters);
void BuildPrtXml(const std::u16string& templatePath, XmlDocument& document,
                 const PrintParameters& parameters, const TemplateXmlLoader& load);

// A new signed identifier: 32 upper-case hexadecimal digits of a random GUID whose D3 word
// carries 0x5000 + 16 * GUIDSign + check digit. Never fails; a missing or bad machine
// setting "GUIDSign" counts as 0. The sign byte is remembered per thread once it is not 0.
std::u16string NewSignedGuid();

// The text of a signed identifier made from the 16 bytes of a GUID (D1, D2, D3 little-endian,
// then D4) and the sign byte: D3 is replaced and the check digit computed.
std::u16string FormatSignedGuid(const std::array<uint8_t, 16>& guid, uint8_t sign);

// Whether `text` passes the check rule of a signed identifier: 32 hexadecimal digits,
// the ninth "5", and the digits of each group of four weighted 7, 5, 3, 1 summing to a
// multiple of 16 over all eight groups.
bool IsSignedGuid(std::u16string_view text);

// The sign byte of a "GUIDSign" text: the hexadecimal prefix of its first two characters.
uint8_t GuidSignFromText(std::u16string_view text);

// Completes every SHEET of a freshly transformed prtXML document from the template's page
// markup (tag 50100): special fields and constants from the page, the recipient filled
// from `parameters`, print attributes and separators copied onto the data fields.
void BuildSheets(const std::u16string& templatePath, XmlDocument& document,
                 const PrintParameters& parameters);
void BuildSheets(const std::u16string& templatePath, XmlDocument& document,
                 const PrintParameters& parameters, const TemplateXmlLoader& load);

}  // namespace kavrinprt
