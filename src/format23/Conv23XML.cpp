#include "format23/Conv23XML.h"

#include <fcntl.h>
#include <unistd.h>

#include <libxml/chvalid.h>
#include <libxml/tree.h>

#include <bitset>
#include <mutex>
#include <new>

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/FSRoutines.h"
#include "format23/Stream23.h"
#include "format23/XmlService.h"

namespace kavrinprt {

using xml::Chars;

namespace {

constexpr char16_t kSignature[] = u"ИдФайл:";

// Characters that may start / continue an XML 1.0 Name (letters, digits, combining
// characters and extenders as libxml2 classifies them). Only codes below 0x8000 reach the
// name check: the character check refuses the others first.
struct NameCharTable {
  std::bitset<0x8000> start, rest;
  NameCharTable() {
    for (unsigned c = 0; c < 0x8000; ++c) {
      bool letter = xmlIsBaseCharQ(c) || xmlIsIdeographicQ(c);
      start[c] = letter || c == '_';
      rest[c] = letter || c == '_' || c == '.' || c == '-' || xmlIsDigitQ(c) ||
                xmlIsCombiningQ(c) || xmlIsExtenderQ(c);
    }
  }
};

const NameCharTable& NameChars() {
  static const NameCharTable table;
  return table;
}

bool IsTagName(std::u16string_view tag) {
  const NameCharTable& t = NameChars();
  if (tag.empty() || tag[0] >= 0x8000 || !t.start[tag[0]]) return false;
  for (char16_t c : tag.substr(1))
    if (c >= 0x8000 || !t.rest[c]) return false;
  return true;
}

// `name` is owned by the document's dictionary (no lookup per element) or is the element's
// own.
xmlNodePtr AppendElement(xmlNodePtr parent, const xmlChar* name) {
  xmlNodePtr node = xmlNewDocNodeEatName(parent->doc, nullptr, const_cast<xmlChar*>(name), nullptr);
  if (node == nullptr || xmlAddChild(parent, node) == nullptr) throw std::bad_alloc();
  return node;
}

// libxml2's dictionary stops growing its table at a few thousand slots, so every lookup
// walks a chain as long as the distinct names over that size: data of ever new tag names
// would cost time by the square of its size. Names are interned up to this many; a further
// new name is the element's own copy.
constexpr int kInternedNames = 2048;

xmlNodePtr AppendDataElement(xmlNodePtr parent, const std::string& tag) {
  xmlDictPtr dict = parent->doc->dict;
  const auto* text = reinterpret_cast<const xmlChar*>(tag.data());
  const int length = static_cast<int>(tag.size());
  if (const xmlChar* name = xmlDictSize(dict) < kInternedNames ? xmlDictLookup(dict, text, length)
                                                               : xmlDictExists(dict, text, length))
    return AppendElement(parent, name);
  xmlChar* own = xmlStrndup(text, length);
  if (own == nullptr) throw std::bad_alloc();
  return AppendElement(parent, own);  // the element owns the copy (freed if it cannot be made)
}

// What the converter is doing with line N, for the step text of a failure.
enum class Phase { kReading, kChecking, kHandling };

std::u16string LineStep(Phase phase, long long n) {
  const char16_t* verb = phase == Phase::kReading    ? u"Чтение "
                         : phase == Phase::kChecking ? u"Проверка "
                                                     : u"Обработка ";
  return verb + DecimalText(n) + u" строки формата 2/3";
}

// Data looks like XML only when its first character, after a byte-order mark and white
// space, is "<"; anything else cannot parse, so the parse is not tried.
bool MayBeXml(std::u16string_view data) {
  size_t i = 0;
  if (i < data.size() && data[i] == 0xFEFF) ++i;
  while (i < data.size() &&
         (data[i] == u' ' || data[i] == u'\t' || data[i] == u'\r' || data[i] == u'\n'))
    ++i;
  return i < data.size() && data[i] == u'<';
}

// The same for a file, from its first bytes.
bool FileMayBeXml(const std::u16string& path) {
  const int fd = open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char head[256];
  const ssize_t got = read(fd, head, sizeof head);
  close(fd);
  return got > 0 && MayBeMarkup(std::string_view(head, static_cast<size_t>(got)));
}

// The empty 23XML document, as parsing «<?xml version="1.0" encoding="windows-1251"?>
// <File sign23xml='MORVA:KAVRINPrt.KAVRINPrint:23XML'/>» gives it, made without a parser:
// a parser's set-up cost more than converting a small data file.
void StartEmpty23Xml(XmlDocument& document) {
  xml::DocHolder doc(xmlNewDoc(BAD_CAST "1.0"));
  if (!doc) throw std::bad_alloc();
  doc->dict = xmlDictCreate();
  doc->encoding = xmlStrdup(BAD_CAST "windows-1251");
  if (doc->dict == nullptr || doc->encoding == nullptr) throw std::bad_alloc();
  // What the parser records of such a text: a declaration without «standalone», a
  // well-formed document, the loader's options.
  doc->standalone = -2;
  doc->properties = XML_DOC_WELLFORMED | XML_DOC_NSVALID | XML_DOC_DTDVALID;
  doc->parseFlags = xml::kParseOptions | XML_PARSE_IGNORE_ENC;
  xmlNodePtr file = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "File", nullptr);
  if (file == nullptr) throw std::bad_alloc();
  xmlDocSetRootElement(doc.get(), file);
  if (xmlNewProp(file, BAD_CAST ToUtf8(kSign23XmlAttribute).c_str(),
                 BAD_CAST ToUtf8(kSign23XmlValue).c_str()) == nullptr)
    throw std::bad_alloc();
  document.Adopt(doc.release());
}

}  // namespace

std::unique_ptr<XmlDocument> Convert23StreamToXml(Stream23& stream) {
  return Steps::Run([&](Steps& s) {
    s.step = u"Чтение первых семи символов";
    stream.SetPosition(0);
    std::u16string_view head = stream.ReadChars(7);
    stream.SetPosition(0);
    s.step = u"Определение формата";
    if (head != kSignature) Raise(err::kNotFormat23, u"Не найдена сигнатура «ИдФайл:»");
    s.step = u"Создание MSXML2.DOMDocument.4.0";
    std::unique_ptr<XmlDocument> doc = CreateXmlDocument();
    s.step = u"Начало формирования 23XML";
    StartEmpty23Xml(*doc);

    xmlNodePtr file = doc->Root();
    xmlDocPtr d = doc->Handle();
    // Names interned once in the document's dictionary.
    const xmlChar* fragmName = xmlDictLookup(d->dict, BAD_CAST "Fragm", -1);
    const xmlChar* blockName = xmlDictLookup(d->dict, BAD_CAST "Block", -1);
    const xmlChar* valueName = xmlDictLookup(d->dict, BAD_CAST "v", -1);
    if (fragmName == nullptr || blockName == nullptr || valueName == nullptr)
      throw std::bad_alloc();

    xmlNodePtr current = file;
    int state = 1;
    long long n = 0;
    Phase phase = Phase::kReading;
    std::string tag, value;
    try {
      while (!stream.EOS()) {
        ++n;
        phase = Phase::kReading;
        std::u16string_view line = stream.ReadLine();

        phase = Phase::kChecking;
        // Looked at in blocks first; the column is sought unit by unit from where a block
        // held a unit outside 32 to 0x7FFF.
        for (size_t col = UnitsInRange(line, 32, 0x8000); col < line.size(); ++col) {
          auto code = static_cast<int16_t>(line[col]);
          if (code < 32)
            Raise(err::kNotFormat23, u"Встретился недопустимый символ с ASCII кодом " +
                                         DecimalText(code) + u" (строка " + DecimalText(n) +
                                         u", столбец " + DecimalText(col + 1) + u")");
        }

        phase = Phase::kHandling;
        if (line == u"===") break;
        if (line == u"###") {
          if (state == 1) {
            current = AppendElement(file, fragmName);
            AppendElement(current, blockName);
          } else if (state == 2) {
            AppendElement(current, blockName);
          } else {
            current = current->parent;
          }
          state = 2;
          continue;
        }
        if (line == u"@@@") {
          if (state == 1) AppendElement(file, fragmName);
          current = file;
          state = 1;
          continue;
        }
        if (line.empty())
          Raise(err::kNotFormat23, u"Встретилась пустая строка (строка " + DecimalText(n) + u")");
        if (state == 1) {
          current = AppendElement(AppendElement(file, fragmName), blockName);
        } else if (state == 2) {
          current = AppendElement(current, blockName);
        }
        state = 3;

        size_t colon = line.find(u':');
        std::u16string_view tagText =
            colon == std::u16string_view::npos ? std::u16string_view() : line.substr(0, colon);
        std::u16string_view valueText =
            colon == std::u16string_view::npos ? std::u16string_view() : line.substr(colon + 1);
        // libxml2 does not check names when it creates elements: the XML Name rule is
        // checked here.
        if (!IsTagName(tagText))
          Raise(err::kNotFormat23, u"Некорректное имя тэга «" + std::u16string(tagText) +
                                       u"» (строка " + DecimalText(n) + u")");
        tag.clear();
        AppendUtf8(tagText, tag);
        value.clear();
        AppendUtf8(valueText, value);
        xmlNodePtr element = AppendDataElement(current, tag);
        if (xmlNewNsPropEatName(element, nullptr, const_cast<xmlChar*>(valueName), Chars(value)) ==
            nullptr)
          throw std::bad_alloc();
      }
    } catch (...) {
      s.step = LineStep(phase, n);
      throw;
    }
    s.step = u"Возврат 23XML";
    return doc;
  });
}

bool Is23Xml(const XmlDocument& document) {
  return document.SelectSingleNode(u"/File[@" + std::u16string(kSign23XmlAttribute) + u"='" +
                                   kSign23XmlValue + u"']") != nullptr;
}

std::unique_ptr<XmlDocument> Convert23TextToXml(std::u16string_view data) {
  return Steps::Run([&](Steps& s) {
    s.step = u"Создание MSXML2.DOMDocument.4.0";
    std::unique_ptr<XmlDocument> doc = CreateXmlDocument();
    s.step = u"Загрузка в DOMDocument данных";
    if (MayBeXml(data)) {
      if (doc->LoadXml(data)) return doc;
      Raise(err::kUnknownXml, doc->ParseError());
    }
    doc.reset();
    s.step = u"Создание cls23Stream (для записи и чтения)";
    Stream23 stream;
    s.step = u"Связывание cls23Stream со строкой данных формата 2/3";
    stream.Assign23Text(data);
    s.step = u"Преобразование cls23Stream в 23XML";
    return Convert23StreamToXml(stream);
  });
}

std::unique_ptr<XmlDocument> Convert23FileToXml(const std::u16string& path) {
  return Steps::Run([&](Steps& s) {
    s.step = u"Проверка доступности файла";
    int flags = CheckFile(path);
    if ((flags & kItemExists) == 0) Raise(err::kDataFileMissing, u"Отсутствует файл " + path);
    if ((flags & kItemReadable) == 0)
      Raise(err::kDataFileUnreadable, u"Нет доступа к файлу " + path);
    s.step = u"Создание MSXML2.DOMDocument.4.0";
    std::unique_ptr<XmlDocument> doc = CreateXmlDocument();
    s.step = u"Загрузка (как xml) файла " + path;
    // Text that cannot be XML is not parsed as XML (it goes on as format 2/3).
    if (doc->Load(path, true)) return doc;
    if (doc->ParseErrorCode() == kSharingViolation)
      Raise(err::kDataFileUnreadable, doc->ParseError());
    // XML that fails is named with the parser's reason, not as a file of format 2/3.
    if (doc->ParseErrorCode() != kNotMarkup && FileMayBeXml(path))
      Raise(err::kUnknownXml, doc->ParseError());
    doc.reset();
    s.step = u"Создание cls23Stream (для записи и чтения)";
    Stream23 stream;
    s.step = u"Связывание cls23Stream с файлом " + path;
    // The signature is checked on the head first, so that a large file of another kind is
    // refused without being read.
    if (!stream.Assign23File(path, kSignature))
      Raise(err::kNotFormat23, u"Не найдена сигнатура «ИдФайл:»");
    s.step.clear();
    return Convert23StreamToXml(stream);
  });
}

}  // namespace kavrinprt
