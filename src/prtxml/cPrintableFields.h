#pragma once
// The printable fields of one sheet (a data sheet of prtXML or a page of the markup) and
// the procedures that complete a data sheet from its page.
#include <libxml/tree.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "prtxml/ConvPrtXML.h"

namespace kavrinprt {

// An ordered collection of elements keyed by position key; keys compare without regard
// to letter case (Latin and Cyrillic letters). Keys are UTF-8 (the u16 forms convert).
class cKeyedFields {
 public:
  // Appends `element` under `key`; false (and nothing added) when the key is taken.
  bool Add(std::string_view key, xmlNodePtr element);
  bool Add(std::u16string_view key, xmlNodePtr element);
  // Removes the element under `key`, if any.
  void Remove(std::string_view key);
  // The element under `key`, or null.
  xmlNodePtr Find(std::string_view key) const;
  xmlNodePtr Find(std::u16string_view key) const;
  size_t Count() const { return items_.size(); }
  // The element at `index` (0-based), in insertion order.
  xmlNodePtr At(size_t index) const { return items_[index]; }
  void Reserve(size_t count);

 private:
  std::vector<xmlNodePtr> items_;
  std::unordered_map<std::string, size_t> index_;  // folded key -> position in items_
};

class cPrintableFields {
 public:
  xmlNodePtr sheet = nullptr;
  // Special-value DOCFIELD elements, then all printed CONSTANT elements, in document order.
  std::vector<xmlNodePtr> special;
  // All other printed DOCFIELD elements, in document order, keyed by position key.
  cKeyedFields normal;
};

cPrintableFields ClassifySheetFields(xmlNodePtr sheet);
// True for an element outside the barcode with an empty `code` and `code2` = name
// (an empty name means "Recipient").
bool IsSpecialField(xmlNodePtr element, std::u16string_view specialName);
// Moves the special fields and constants of the page onto the data sheet; sets `step`
// (the caller's step text) before each of its steps.
void ReplaceSpecialFields(std::u16string& step, cPrintableFields& data,
                          const cPrintableFields& page, const PrintParameters& parameters);
// Writes the recipient text into a recipient field.
void FillSpecialField(xmlNodePtr element, const PrintParameters& parameters);
void CopyFieldAttributes(const cPrintableFields& data, const cPrintableFields& page);
void CopySeparators(const cPrintableFields& data, const cPrintableFields& page);
// "L" + left + "T" + top + "W" + width + "H" + height, attribute texts as written.
std::u16string PositionKey(xmlNodePtr element);
// The same in UTF-8, written into `key` (whose room is reused).
void PositionKey(xmlNodePtr element, std::string& key);
// left + " и " + top + " мм размером " + width + " х " + height + " мм".
std::u16string PlaceText(xmlNodePtr element);
xmlNodePtr FindByKey(const cKeyedFields& collection, std::u16string_view key);

}  // namespace kavrinprt
