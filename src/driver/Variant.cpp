/*
 * Converts the automation value to numbers, text and object references, raising numbered errors
 * where a value has no such form. Every conversion branches on type(), which reports an owned
 * string and a string by reference as the same type; StringRef then hides the difference by
 * returning whichever string is meant. Text becomes an integer in two stages, first parsed as a
 * double and then rounded, so text and floating-point values share one rounding and range rule.
 */
#include "driver/Variant.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "errors/Text.h"
#include "errors/TheError.h"

namespace kavrinprt::automation {

namespace {

constexpr int32_t kOverflow = 6;
constexpr int32_t kTypeMismatch = 13;
constexpr int32_t kInvalidNull = 94;

[[noreturn]] void RaiseTypeMismatch() {
  Raise(kTypeMismatch, u"Несоответствие типа");
}
[[noreturn]] void RaiseInvalidNull() {
  Raise(kInvalidNull, u"Неправильное использование Null");
}

int32_t RoundToLong(double v) {
  // NaN needs its own test, because it compares false with both limits below and would reach the
  // cast.
  if (std::isnan(v)) Raise(kOverflow, u"Переполнение");
  double r = std::nearbyint(v);  // the default rounding mode takes halves to the even neighbour
  // The range is tested after rounding: 2147483647.4 becomes 2147483647 and passes, while
  // 2147483647.5 goes to the even 2147483648 and overflows. Infinities fail here too.
  if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
    Raise(kOverflow, u"Переполнение");
  return static_cast<int32_t>(r);
}

// A number written in text: optional sign, digits, an optional fraction after "," or ".",
// an optional exponent; spaces around it are allowed.
double ParseNumber(std::u16string_view text) {
  std::string s = ToUtf8(TrimSpaces(text));
  for (char& c : s)
    if (c == ',') c = '.';
  // std::from_chars accepts a leading minus but not a plus, so the plus is dropped first.
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be consumed: "1,5" becomes "1.5" and passes, but "12a" or "1,2,3" stops
  // early and is a type mismatch. This comes before the overflow test, so "1e400" is reported as
  // overflow and "1e400x" as a mismatch.
  if (s.empty() || ec == std::errc::invalid_argument || end != s.data() + s.size())
    RaiseTypeMismatch();
  if (ec == std::errc::result_out_of_range) Raise(kOverflow, u"Переполнение");
  return value;
}

// The shortest text that reads back as the same value of its own type (a float is not
// widened first: 0.1f shows as "0,1").
template <class Real>
std::u16string RealText(Real v) {
  if (std::isnan(v)) return u"NaN";
  if (std::isinf(v)) return v > 0 ? u"+Inf" : u"-Inf";
  char buf[64];
  // Without a format argument to_chars chooses the shorter of fixed and exponent notation, so 1e30
  // ends up as "1E+30".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  for (char& c : s) {
    if (c == '.') c = ',';  // the Russian decimal separator
    if (c == 'e') c = 'E';
  }
  return FromUtf8(s);
}

}  // namespace

// Only the address is stored, so the caller's string must outlive the Variant, and later changes
// to it show through.
Variant Variant::ByRef(std::u16string& s) {
  Variant v;
  v.value_ = &s;
  return v;
}

Variant::Type Variant::type() const {
  // The numbers are positions in the Value alternative list of the header; reordering or inserting
  // alternatives there means changing these cases too.
  switch (value_.index()) {
    case 0:
      return Type::Empty;
    case 1:
      return Type::Null;
    case 2:
      return Type::Bool;
    case 3:
      return Type::Byte;
    case 4:
      return Type::I16;
    case 5:
      return Type::I32;
    case 6:
      return Type::Float;
    case 7:
      return Type::Double;
    case 8:
      return Type::String;
    case 9:
      return Type::Xml;
    case 10:
      return Type::Object;
    default:
      return Type::String;  // a string by reference
  }
}

int32_t Variant::ToLong() const {
  switch (type()) {
    case Type::Empty:
      return 0;
    case Type::Null:
      RaiseInvalidNull();
    case Type::Bool:
      // True is -1 in automation, not 1.
      return std::get<bool>(value_) ? -1 : 0;
    case Type::Byte:
      return std::get<uint8_t>(value_);
    case Type::I16:
      return std::get<int16_t>(value_);
    case Type::I32:
      return std::get<int32_t>(value_);
    case Type::Float:
      return RoundToLong(std::get<float>(value_));
    case Type::Double:
      return RoundToLong(std::get<double>(value_));
    case Type::String:
      return RoundToLong(ParseNumber(StringRef()));
    default:
      RaiseTypeMismatch();
  }
}

std::u16string Variant::ToText() const {
  switch (type()) {
    case Type::Empty:
      return {};
    case Type::Null:
      RaiseInvalidNull();
    case Type::Bool:
      return std::get<bool>(value_) ? u"True" : u"False";
    case Type::Byte:
      return DecimalText(std::get<uint8_t>(value_));
    case Type::I16:
      return DecimalText(std::get<int16_t>(value_));
    case Type::I32:
      return DecimalText(std::get<int32_t>(value_));
    case Type::Float:
      return RealText(std::get<float>(value_));
    case Type::Double:
      return RealText(std::get<double>(value_));
    case Type::String:
      return StringRef();
    default:
      RaiseTypeMismatch();
  }
}

// The reference points into this Variant or at the caller's string, so it lasts no longer than
// that string does.
const std::u16string& Variant::StringRef() const {
  if (auto* own = std::get_if<std::u16string>(&value_)) return *own;
  if (auto* ref = std::get_if<std::u16string*>(&value_)) return **ref;
  RaiseTypeMismatch();
}

std::shared_ptr<XmlDocument> Variant::ToXml() const {
  if (IsMissing()) return nullptr;
  if (auto* doc = std::get_if<std::shared_ptr<XmlDocument>>(&value_)) return *doc;
  RaiseTypeMismatch();
}

std::shared_ptr<IAutomationObject> Variant::ToObject() const {
  if (IsMissing()) return nullptr;
  if (auto* obj = std::get_if<std::shared_ptr<IAutomationObject>>(&value_)) return *obj;
  RaiseTypeMismatch();
}

bool Variant::operator==(const Variant& other) const {
  if (type() != other.type()) return false;
  // Strings are compared by content, since an owned one and one by reference are different
  // alternatives and would otherwise be unequal.
  if (type() == Type::String) return StringRef() == other.StringRef();
  // No conversion takes place: a 16-bit 5 and a 32-bit 5 already differ by type. XML documents and
  // objects are equal only when both point to the same instance.
  return value_ == other.value_;
}

}  // namespace kavrinprt::automation
