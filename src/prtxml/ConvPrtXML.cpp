#include "prtxml/ConvPrtXML.h"

#include <sys/random.h>

#include <cerrno>
#include <optional>
#include <set>
#include <unordered_map>

#include "environment/Registry.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "errors/WinApiDllError.h"
#include "prtxml/cPrintableFields.h"
#include "recognition/TiffRoutines.h"

namespace kavrinprt {

namespace {

constexpr std::u16string_view kPagesFault = u"Ошибка подготовки страниц документа. ";

// Version names of transform variants, in the order in which they take precedence.
constexpr std::u16string_view kVersionNames[] = {u"v2.3.30", u"v3.0.30", u"v3.0.32"};

// The transform comes tied to its kept compiled form; BuildPrtXml ties it anew after its
// rewrite.
std::unique_ptr<XmlDocument> LoadFromTemplateFile(const std::u16string& path, int tag) {
  return LoadTemplateStylesheet(path, tag);
}

// The top-level xsl:template elements, in document order.
std::vector<xmlNodePtr> TopLevelTemplates(const XmlDocument& transform) {
  std::vector<xmlNodePtr> templates;
  xmlNodePtr root = transform.Root();
  for (xmlNodePtr n = root != nullptr ? root->children : nullptr; n != nullptr; n = n->next)
    if (n->type == XML_ELEMENT_NODE && n->ns != nullptr &&
        xmlStrEqual(n->ns->href, BAD_CAST "http://www.w3.org/1999/XSL/Transform") &&
        xmlStrEqual(n->name, BAD_CAST "template"))
      templates.push_back(n);
  return templates;
}

// Lets every variant of a known version name replace the rules of the same `match` and
// apply in the default mode. An earlier name also removes later names' variants. For each
// name v this removes what "/*/xsl:template[string(@mode) != v and @match =
// /*/xsl:template[@mode = v]/@match]" selects, then "/*/xsl:template[@mode = v]/@mode",
// walking the top level once instead of once per template.
void ApplyVersionVariants(XmlDocument& transform) {
  for (std::u16string_view v : kVersionNames) {
    const std::string name = ToUtf8(v);
    std::vector<xmlNodePtr> templates = TopLevelTemplates(transform);
    std::set<std::string> variantMatches;
    for (xmlNodePtr t : templates)
      if (PlainAttributeValue(t, "mode") == name)
        if (std::optional<std::string> match = PlainAttributeValue(t, "match"))
          variantMatches.insert(*match);
    for (xmlNodePtr t : templates) {
      if (PlainAttributeValue(t, "mode").value_or("") == name) {
        xmlRemoveProp(PlainAttribute(t, "mode"));
        continue;
      }
      std::optional<std::string> match = PlainAttributeValue(t, "match");
      if (match && variantMatches.count(*match)) {
        xmlUnlinkNode(t);
        xmlFreeNode(t);
      }
    }
  }
}

void FillRandom(uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(bytes + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(u"Не удалось получить новый GUID.");
      Raise(err::kGeneral, u"Не удалось получить новый GUID.");
    }
    done += static_cast<size_t>(n);
  }
}

// The sign byte of this thread; 0 means not known yet and is read again on the next call.
thread_local uint8_t t_guidSign = 0;

uint8_t CurrentGuidSign() {
  if (t_guidSign == 0) {
    try {
      t_guidSign = GuidSignFromText(
          GetMachineSetting(u"KAVRINPrt.KAVRINPrint", u"Internal.Property", u"GUIDSign", u"00"));
    } catch (...) {
      t_guidSign = 0;
    }
  }
  return t_guidSign;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Adds the four digits of a 16-bit half, weighted 1, 3, 5, 7 from the lowest digit up.
unsigned WeightedDigits(uint16_t half) {
  return (half & 0xF) + 3 * ((half >> 4) & 0xF) + 5 * ((half >> 8) & 0xF) + 7 * (half >> 12);
}

}  // namespace

bool IsSignedGuid(std::u16string_view text) {
  if (text.size() != 32 || text[8] != u'5') return false;
  unsigned sum = 0;
  static constexpr unsigned kWeights[4] = {7, 5, 3, 1};
  for (size_t i = 0; i < text.size(); ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0) return false;
    sum += kWeights[i % 4] * static_cast<unsigned>(d);
  }
  return sum % 16 == 0;
}

uint8_t GuidSignFromText(std::u16string_view text) {
  unsigned value = 0;
  for (size_t i = 0; i < text.size() && i < 2; ++i) {
    int d = HexDigit(text[i]);
    if (d < 0) break;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return static_cast<uint8_t>(value % 256);
}

std::u16string FormatSignedGuid(const std::array<uint8_t, 16>& guid, uint8_t sign) {
  auto word = [&](int at) {
    return static_cast<uint32_t>(guid[at]) | static_cast<uint32_t>(guid[at + 1]) << 8 |
           static_cast<uint32_t>(guid[at + 2]) << 16 | static_cast<uint32_t>(guid[at + 3]) << 24;
  };
  const uint32_t d1 = word(0);
  const uint16_t d2 = static_cast<uint16_t>(guid[4] | guid[5] << 8);
  uint16_t d3 = static_cast<uint16_t>(0x5000 + 16 * sign);
  // The four little-endian words of the GUID: D1, D3:D2, D4[0..3], D4[4..7].
  uint32_t words[4] = {d1, static_cast<uint32_t>(d3) << 16 | d2, word(8), word(12)};

  unsigned sum = 0;
  for (uint32_t w : words)
    sum += WeightedDigits(static_cast<uint16_t>(w >> 16)) +
           WeightedDigits(static_cast<uint16_t>(w & 0xFFFF));
  const unsigned check = (16 - sum % 16) % 16;
  d3 = static_cast<uint16_t>(d3 + check);
  words[1] = static_cast<uint32_t>(d3) << 16 | d2;

  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string text;
  text.reserve(32);
  for (uint32_t w : words)
    for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kHex[(w >> shift) & 0xF]);
  return text;
}

std::u16string NewSignedGuid() {
  std::array<uint8_t, 16> guid;
  FillRandom(guid.data(), guid.size());
  return FormatSignedGuid(guid, CurrentGuidSign());
}

void BuildPrtXml(const std::u16string& templatePath, XmlDocument& document,
                 const PrintParameters& parameters) {
  BuildPrtXml(templatePath, document, parameters, LoadFromTemplateFile);
}

namespace {

// The steps of BuildPrtXml; the transform is released before a failure is passed on.
void TransformToPrtXml(Steps& s, const std::u16string& templatePath, XmlDocument& document,
                       const PrintParameters& parameters, const TemplateXmlLoader& load) {
  s.step = u"Получение преобразования 23XML в prtXML";
  std::unique_ptr<XmlDocument> transform = load(templatePath, kTagTransform);

  s.step = u"Проверка наличия преобразования 23XML в prtXML";
  if (!transform || transform->Empty())
    Raise(err::kPrintDocumentFault,
          u"Отсутствует преобразование. Необходимо обновить шаблон печати " + templatePath + u".");

  s.step = u"Модификация [1] преобразования 23XML в prtXML";
  transform->SetSelectionNamespaces(u"xmlns:xsl='http://www.w3.org/1999/XSL/Transform'");

  s.step = u"Модификация [2] преобразования 23XML в prtXML";
  // The rewrite depends on the transform alone: a kept transform is rewritten once, and
  // its result, with its own compiled form, is shared from then on.
  std::shared_ptr<StylesheetMemo> memo = transform->CompiledForm();
  std::shared_ptr<StylesheetMemo> rewritten = memo ? memo->Derived(u"version variants") : nullptr;
  if (std::shared_ptr<const XmlDocument> kept = rewritten ? rewritten->KeptDocument() : nullptr) {
    transform->ShareKeptContent(std::move(kept));
  } else {
    transform->ShareCompiledForm(nullptr);
    ApplyVersionVariants(*transform);
    if (rewritten) {
      std::shared_ptr<XmlDocument> copy = CreateXmlDocument();
      copy->CopyFrom(*transform);
      // Content of its own: shared with the template's kept transform, it would hold that
      // document, whose compiled form holds this memo, which holds the copy: a cycle that
      // is never freed.
      copy->Handle();
      rewritten->KeepDocument(std::move(copy));
    }
  }
  transform->ShareCompiledForm(std::move(rewritten));

  s.step = u"Преобразование 23XML в prtXML";
  TransformToDocument(document, *transform, document);

  s.step = u"Проверка корректности преобразования 23XML в prtXML";
  const std::vector<xmlNodePtr> sheets = document.SelectNodes(u"/*/SHEET");
  if (sheets.empty())
    Raise(err::kPrintDocumentFault,
          u"Не корректные данные документа. Убедитесь, что данные соответствуют утверждённой "
          u"схеме.");

  s.step = u"Добавление в prtXML заменителя MD5-хеша 23XML";
  SetAttribute(document.Root(), u"md5", NewSignedGuid());

  s.step = u"Добавление в prtXML GUID на каждый лист";
  for (size_t n = 0; n < sheets.size(); ++n) {
    s.step = u"Установка GUID на " + DecimalText(static_cast<long long>(n + 1)) + u" лист";
    SetAttribute(sheets[n], u"guid", NewSignedGuid());
  }

  s.step = u"Уточнение prtXML";
  BuildSheets(templatePath, document, parameters, load);
}

}  // namespace

void BuildPrtXml(const std::u16string& templatePath, XmlDocument& document,
                 const PrintParameters& parameters, const TemplateXmlLoader& load) {
  Steps::Run([&](Steps& s) { TransformToPrtXml(s, templatePath, document, parameters, load); },
             [](TheError& e) {
               if (e.Number == err::kPrintDocumentFault)
                 e.Description = std::u16string(kPagesFault) + e.Description;
             });
}

void BuildSheets(const std::u16string& templatePath, XmlDocument& document,
                 const PrintParameters& parameters) {
  BuildSheets(templatePath, document, parameters, LoadFromTemplateFile);
}

namespace {

// A page of the markup and its fields, classified when a sheet first needs them: many
// sheets of a document share one page (the list sheets of a declaration).
struct MarkupPage {
  xmlNodePtr node;
  std::optional<cPrintableFields> fields;
};

// The SHEET children of the markup's root by their `code`, the first of each code; read
// once, so that finding a page does not walk the markup again for every sheet. The markup is
// only read: its pages are copied from, never changed.
std::unordered_map<std::u16string, MarkupPage> PagesByCode(const XmlDocument& markup) {
  std::unordered_map<std::u16string, MarkupPage> pages;
  xmlNodePtr root = markup.RootForReading();
  if (!root) return pages;
  for (xmlNodePtr child = root->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || child->ns ||
        !xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>("SHEET")))
      continue;
    bool found = false;
    std::u16string code = GetAttribute(child, u"code", &found);
    if (found) pages.emplace(std::move(code), MarkupPage{child, std::nullopt});
  }
  return pages;
}

}  // namespace

void BuildSheets(const std::u16string& templatePath, XmlDocument& document,
                 const PrintParameters& parameters, const TemplateXmlLoader& load) {
  Steps::Run([&](Steps& s) {
    s.step = u"Получение разметки страниц";
    std::unique_ptr<XmlDocument> markup = load(templatePath, kTagMarkup);
    if (!markup) markup = CreateXmlDocument();
    std::unordered_map<std::u16string, MarkupPage> pages = PagesByCode(*markup);

    for (xmlNodePtr sheet : document.SelectNodes(u"/*/SHEET")) {
      s.step = u"Поиск страницы в шаблоне";
      bool hasCode = false;
      const std::u16string code = GetAttribute(sheet, u"code", &hasCode);
      if (!hasCode) Raise(err::kPrintDocumentFault, u"Отсутствует код формы страницы");
      const auto page = pages.find(code);
      if (page == pages.end()) Raise(err::kPrintDocumentFault, u"Неизвестный код формы страницы");

      s.step = u"Подготовка копирования информации из шаблона";
      cPrintableFields dataFields = ClassifySheetFields(sheet);
      MarkupPage& markupPage = page->second;
      if (!markupPage.fields) markupPage.fields = ClassifySheetFields(markupPage.node);
      const cPrintableFields& pageFields = *markupPage.fields;
      ReplaceSpecialFields(s.step, dataFields, pageFields, parameters);

      s.step = u"Копирование информации из шаблона";
      CopyFieldAttributes(dataFields, pageFields);
      CopySeparators(dataFields, pageFields);
    }
  });
}

}  // namespace kavrinprt
