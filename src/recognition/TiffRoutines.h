#pragma once
// The print template store: template file names, the choice of a request's template and
// the XML texts carried in the private tags of a template TIFF.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"
#include "recognition/Identification.h"

namespace kavrinprt {

constexpr int32_t kTagMarkup = 50100;     // page markup
constexpr int32_t kTagTransform = 50200;  // XSLT from the data to prtXML
constexpr int32_t kTagCheck = 50300;      // XSLT producing the validation report
constexpr int32_t kTagLayout = 50400;     // the engine's page layout

// Characters (UTF-16 units) one page's tag holds; longer texts continue on the next pages.
constexpr int32_t TemplateTagLimit(int32_t tag) {
  return tag == kTagMarkup || tag == kTagTransform || tag == kTagCheck || tag == kTagLayout
             ? 1000000
             : 30000;
}

// Full paths of the existing files folder/KND_version_NN.tif, NN ascending from 00 to 99.
// Tests at most 100 names for existence; never lists the folder. Raises 76 "Нет каталога"
// for a missing folder and 75 "Нет доступа" for an unreadable one.
std::vector<std::u16string> FindTemplateFile(const std::u16string& folder, std::u16string_view knd,
                                             std::u16string_view version);

// KKKKKKK_D.DDDDD_NN.tif (22 characters, the name after the last "/" or "\").
bool IsTemplateFileName(std::u16string_view path);

// Raises 0x8004003C for a missing and 0x8004003D for an unreadable template file.
void CheckTemplateFile(const std::u16string& path);

// The text of tag `tag` of the template, joined across pages (read through the engine).
std::u16string ReadTemplateText(const std::u16string& path, int32_t tag);

// The tag's text as an XML document; an empty text gives a document without a root.
std::unique_ptr<XmlDocument> LoadTemplateXml(const std::u16string& path, int32_t tag);

// LoadTemplateXml for a stylesheet tag (50200, 50300): the document comes tied to the
// compiled form kept with the file's text (XmlDocument::ShareCompiledForm), so that
// transformations with it compile nothing; after editing it, tie it anew.
std::unique_ptr<XmlDocument> LoadTemplateStylesheet(const std::u16string& path, int32_t tag);

// The request driver's template choice: sets the driver's step texts in `s` and raises
// the folder and template failures (0x80040046, 0x80040047, 0x8004003C, 0x8004003D).
// Returns the path of an existing, readable template file.
std::u16string ChooseTemplateFile(Steps& s, const std::u16string& folder,
                                  const DocumentIdentity& identity);

}  // namespace kavrinprt
