#include "prtxml/cPrintableFields.h"

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/XmlDocument.h"

namespace kavrinprt {

namespace {

// Whether a libxml2 name is `want`, compared in place: these names are short and mostly
// differ in their first byte, so this is cheaper than a call per comparison.
bool NameIs(const xmlChar* name, std::string_view want) {
  for (char c : want)
    if (*name++ != static_cast<unsigned char>(c)) return false;
  return *name == 0;
}

// The text of a no-namespace attribute (what an XPath "@name" step selects), read in place
// where libxml2 keeps the value as one text node.
class AttributeText {
 public:
  AttributeText(xmlNodePtr element, const char* name) {
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
      if (a->ns == nullptr && NameIs(a->name, name)) {
        Read(a);
        break;
      }
    }
  }
  explicit AttributeText(xmlAttrPtr attribute) { Read(attribute); }
  AttributeText(const AttributeText&) = delete;
  AttributeText& operator=(const AttributeText&) = delete;

  explicit operator bool() const { return attribute_ != nullptr; }
  xmlAttrPtr Node() const { return attribute_; }
  std::string_view Text() const { return text_; }
  // The text, ended by a zero.
  const char* CText() const {
    return owned_.empty() && !text_.empty() ? text_.data() : owned_.c_str();
  }
  // XPath "@name = 'value'": present and equal.
  bool Is(std::string_view value) const { return attribute_ && text_ == value; }
  // XPath "@name != 'value'": present and different.
  bool IsNot(std::string_view value) const { return attribute_ && text_ != value; }

 private:
  void Read(xmlAttrPtr attribute) {
    attribute_ = attribute;
    xmlNodePtr value = attribute->children;
    if (value == nullptr) return;
    if (value->type == XML_TEXT_NODE && value->next == nullptr) {
      text_ = reinterpret_cast<const char*>(value->content);
    } else {
      owned_ = XmlCharsText(XmlChars(xmlNodeListGetString(attribute->doc, value, 1)));
      text_ = owned_;
    }
  }

  xmlAttrPtr attribute_ = nullptr;
  std::string_view text_;
  std::string owned_;
};

// The children that "<name>[@print!='0']" selects under `sheet`, in document order.
std::vector<xmlNodePtr> PrintedChildren(xmlNodePtr sheet, const char* name) {
  std::vector<xmlNodePtr> printed;
  for (xmlNodePtr child = sheet->children; child; child = child->next)
    if (IsPlainElement(child, name) && AttributeText(child, "print").IsNot("0"))
      printed.push_back(child);
  return printed;
}

std::u16string AttributeValue(xmlNodePtr element, const char* name) {
  return FromUtf8(AttributeText(element, name).Text());
}

// Keys compare without regard to letter case: Latin and Cyrillic capitals (U+0400 to
// U+042F) become small letters, in place in the UTF-8 text.
void FoldCase(std::string& key) {
  for (size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c >= 'A' && c <= 'Z') {
      key[i] = static_cast<char>(c + 0x20);
    } else if (c == 0xD0 && i + 1 < key.size()) {
      const auto next = static_cast<unsigned char>(key[i + 1]);
      if (next >= 0x90 && next <= 0x9F) {  // А..П -> а..п
        key[i + 1] = static_cast<char>(next + 0x20);
      } else if (next >= 0xA0 && next <= 0xAF) {  // Р..Я -> р..я
        key[i] = static_cast<char>(0xD1);
        key[i + 1] = static_cast<char>(next - 0x20);
      } else if (next >= 0x80 && next <= 0x8F) {  // Ѐ..Џ -> ѐ..џ
        key[i] = static_cast<char>(0xD1);
        key[i + 1] = static_cast<char>(next + 0x10);
      }
      ++i;
    }
  }
}

std::string Folded(std::string_view key) {
  std::string folded(key);
  FoldCase(folded);
  return folded;
}

// Puts a copy of `attribute` on `target`, replacing the attribute of the same name; a target
// that already has the same text is left as it is.
void CopyAttribute(xmlNodePtr target, const AttributeText& attribute) {
  const xmlChar* name = attribute.Node()->name;
  const AttributeText current(target, reinterpret_cast<const char*>(name));
  if (current && current.Text() == attribute.Text()) return;
  // The names copied carry no prefix, so the attribute is the one in no namespace; an absent
  // one is added at the end without a second search for it.
  const auto* value = reinterpret_cast<const xmlChar*>(attribute.CText());
  if (!(current ? xmlSetNsProp(target, nullptr, name, value)
                : xmlNewNsProp(target, nullptr, name, value)))
    Raise(7, u"Недостаточно памяти");
}

}  // namespace

bool cKeyedFields::Add(std::string_view key, xmlNodePtr element) {
  if (!index_.emplace(Folded(key), items_.size()).second) return false;
  items_.push_back(element);
  return true;
}

bool cKeyedFields::Add(std::u16string_view key, xmlNodePtr element) {
  return Add(ToUtf8(key), element);
}

void cKeyedFields::Remove(std::string_view key) {
  auto found = index_.find(Folded(key));
  if (found == index_.end()) return;
  const size_t at = found->second;
  index_.erase(found);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
  for (auto& [folded, position] : index_)
    if (position > at) --position;
}

xmlNodePtr cKeyedFields::Find(std::string_view key) const {
  auto found = index_.find(Folded(key));
  return found == index_.end() ? nullptr : items_[found->second];
}

xmlNodePtr cKeyedFields::Find(std::u16string_view key) const {
  return Find(ToUtf8(key));
}

void cKeyedFields::Reserve(size_t count) {
  items_.reserve(count);
  index_.reserve(count);
}

xmlNodePtr FindByKey(const cKeyedFields& collection, std::u16string_view key) {
  return collection.Find(key);
}

void PositionKey(xmlNodePtr element, std::string& key) {
  // The four attributes, found in one pass over the element's attributes.
  static constexpr const char* kNames[] = {"left", "top", "width", "height"};
  xmlAttrPtr found[4] = {};
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    if (a->ns != nullptr) continue;
    for (int i = 0; i < 4; ++i)
      if (!found[i] && NameIs(a->name, kNames[i])) {
        found[i] = a;
        break;
      }
  }
  key.clear();
  static constexpr char kHeads[] = {'L', 'T', 'W', 'H'};
  for (int i = 0; i < 4; ++i) {
    key += kHeads[i];
    if (found[i]) key += AttributeText(found[i]).Text();
  }
}

std::u16string PositionKey(xmlNodePtr element) {
  std::string key;
  PositionKey(element, key);
  return FromUtf8(key);
}

std::u16string PlaceText(xmlNodePtr element) {
  return AttributeValue(element, "left") + u" и " + AttributeValue(element, "top") + u" мм" +
         u" размером " + AttributeValue(element, "width") + u" х " +
         AttributeValue(element, "height") + u" мм";
}

// The selection "self::*[(not(@incBarCode) or @incBarCode = '0')][@code='' and @code2=name]".
bool IsSpecialField(xmlNodePtr element, std::u16string_view specialName) {
  if (element->type != XML_ELEMENT_NODE) return false;
  const AttributeText inBarcode(element, "incBarCode");
  if (inBarcode && !inBarcode.Is("0")) return false;
  if (!AttributeText(element, "code").Is("")) return false;
  return AttributeText(element, "code2")
      .Is(specialName.empty() ? std::string("Recipient") : ToUtf8(specialName));
}

cPrintableFields ClassifySheetFields(xmlNodePtr sheet) {
  cPrintableFields fields;
  fields.sheet = sheet;
  const std::vector<xmlNodePtr> printed = PrintedChildren(sheet, "DOCFIELD");
  fields.normal.Reserve(printed.size());
  std::string key;
  for (xmlNodePtr element : printed) {
    if (IsSpecialField(element, u"")) {
      fields.special.push_back(element);
    } else if (PositionKey(element, key); !fields.normal.Add(std::string_view(key), element)) {
      Raise(err::kPrintDocumentFault, u"Разная информация печатается на листе " +
                                          AttributeValue(sheet, "code") +
                                          u" на одном и том же месте " + PlaceText(element));
    }
  }
  for (xmlNodePtr element : PrintedChildren(sheet, "CONSTANT")) fields.special.push_back(element);
  return fields;
}

void ReplaceSpecialFields(std::u16string& step, cPrintableFields& data,
                          const cPrintableFields& page, const PrintParameters& parameters) {
  step = u"Обработка полей специальных значений";
  // A data field in the box of a page special field keeps its place but is not completed.
  std::string key;
  for (xmlNodePtr element : page.special) {
    PositionKey(element, key);
    data.normal.Remove(key);
  }

  step = u"Удаление полей специальных значений";
  for (xmlNodePtr element : data.special) {
    xmlUnlinkNode(element);
    xmlFreeNode(element);
  }
  data.special.clear();

  step = u"Копирование полей специальных значений из шаблона";
  for (xmlNodePtr element : page.special) {
    xmlNodePtr copy = xmlDocCopyNode(element, data.sheet->doc, 1);
    if (!copy) Raise(7, u"Недостаточно памяти");
    xmlAddChild(data.sheet, copy);
    data.special.push_back(copy);
    FillSpecialField(copy, parameters);
  }
}

void FillSpecialField(xmlNodePtr element, const PrintParameters& parameters) {
  if (!IsSpecialField(element, u"Recipient")) return;
  if (!parameters) Raise(5, u"Элемент коллекции не найден");
  const std::string value = ToUtf8(parameters(std::u16string(kRecipientParameter)));
  // The value is plain text: xmlNodeAddContentLen takes it literally, unlike
  // xmlNodeSetContent, which would read "&" as the start of an entity reference.
  xmlNodeSetContent(element, nullptr);
  xmlNodeAddContentLen(element, reinterpret_cast<const xmlChar*>(value.data()),
                       static_cast<int>(value.size()));
}

namespace {

// Whether the page field's attribute goes onto the data field: the selection
// "@print|@incBarCode[.!='0']|@left|@top|@width|@height|@rotate[.!='0']
//  |@alignmentH[.!='0' and .!='L' and ../@dataType != '10']|@dataType|@digits".
bool IsCopiedAttribute(xmlNodePtr pageField, const xmlChar* name, std::string_view value) {
  auto is = [name](std::string_view n) { return NameIs(name, n); };
  if (is("print") || is("left") || is("top") || is("width") || is("height") || is("dataType") ||
      is("digits"))
    return true;
  if (is("incBarCode") || is("rotate")) return value != "0";
  if (is("alignmentH"))
    return value != "0" && value != "L" && AttributeText(pageField, "dataType").IsNot("10");
  return false;
}

}  // namespace

void CopyFieldAttributes(const cPrintableFields& data, const cPrintableFields& page) {
  std::string key;
  for (size_t i = 0; i < data.normal.Count(); ++i) {
    xmlNodePtr field = data.normal.At(i);
    PositionKey(field, key);
    xmlNodePtr pageField = page.normal.Find(std::string_view(key));
    if (!pageField) Raise(err::kPrintDocumentFault, u"Отсутствует информация о печатаемом поле");
    for (xmlAttrPtr a = pageField->properties; a; a = a->next) {
      if (a->ns) continue;
      const AttributeText attribute(a);
      if (IsCopiedAttribute(pageField, a->name, attribute.Text())) CopyAttribute(field, attribute);
    }
  }
}

void CopySeparators(const cPrintableFields& data, const cPrintableFields& page) {
  bool ended = true;
  bool sound = false;
  std::string currentCode2, key;
  size_t first = 0;  // 1-based index of the first field of the current run
  const size_t count = page.normal.Count();
  for (size_t i = 1; i <= count; ++i) {
    xmlNodePtr f = page.normal.At(i - 1);

    const AttributeText code2(f, "code2");
    if (!code2) {
      sound = false;
    } else if (code2.Text() != currentCode2 || ended) {
      sound = true;
      ended = false;
      currentCode2 = code2.Text();
      first = i;
    }

    const AttributeText separator(f, "separator");
    if (!separator.Is("0") && !separator.Is("4"))
      sound = false;
    else
      ended = separator.Is("0");

    if (ended && i > first && sound) {
      for (size_t j = first; j <= i; ++j) {
        xmlNodePtr g = page.normal.At(j - 1);
        PositionKey(g, key);
        if (xmlNodePtr target = data.normal.Find(std::string_view(key)))
          CopyAttribute(target, AttributeText(g, "separator"));
      }
    }
  }
}

}  // namespace kavrinprt
