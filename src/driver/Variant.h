#pragma once
// The automation value: what late-bound calls take and return and what the print parameter
// collection stores.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace kavrinprt {

class XmlDocument;

// The automation value and objects have a namespace of their own, so that their names stay
// apart from the public C++ classes of the same names (include/kavrinprt/).
namespace automation {

// An object reference held by a Variant (a public print object passed as an argument).
class IAutomationObject {
 public:
  virtual ~IAutomationObject() = default;
};

class Variant {
 public:
  enum class Type { Empty, Null, Bool, Byte, I16, I32, Float, Double, String, Xml, Object };
  struct NullValue {};

  Variant() = default;
  static Variant Null() { return Variant(NullValue{}); }
  Variant(NullValue) : value_(NullValue{}) {}
  Variant(bool v) : value_(v) {}
  Variant(uint8_t v) : value_(v) {}
  Variant(int16_t v) : value_(v) {}
  Variant(int32_t v) : value_(v) {}
  Variant(float v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(std::u16string v) : value_(std::move(v)) {}
  Variant(const char16_t* v) : value_(std::u16string(v)) {}
  Variant(std::shared_ptr<XmlDocument> v) : value_(std::move(v)) {}
  Variant(std::shared_ptr<IAutomationObject> v) : value_(std::move(v)) {}
  // A string argument passed by reference: the Variant refers to the caller's string.
  static Variant ByRef(std::u16string& s);

  Type type() const;
  bool IsEmpty() const { return type() == Type::Empty; }
  bool IsString() const { return type() == Type::String; }
  // Empty or Null: an optional argument left out.
  bool IsMissing() const { return type() == Type::Empty || type() == Type::Null; }

  // Coercions as automation does them (the Russian locale: "1,5" for 1.5, "True"/"False").
  // A value that cannot be converted raises 13 "Несоответствие типа"; a number out of range
  // 6 "Переполнение".
  int32_t ToLong() const;
  std::u16string ToText() const;
  // The referred string of a by-reference string, or the own string; raises 13 otherwise.
  const std::u16string& StringRef() const;
  // The XML document held, null for Empty/Null; raises 13 for any other type.
  std::shared_ptr<XmlDocument> ToXml() const;
  std::shared_ptr<IAutomationObject> ToObject() const;

  // Typed reads without coercion (the value must be of that type).
  template <class T>
  const T& Get() const {
    return std::get<T>(value_);
  }

  bool operator==(const Variant& other) const;

 private:
  using Value = std::variant<std::monostate, NullValue, bool, uint8_t, int16_t, int32_t, float,
                             double, std::u16string, std::shared_ptr<XmlDocument>,
                             std::shared_ptr<IAutomationObject>, std::u16string*>;
  Value value_;
  friend bool operator==(NullValue, NullValue) { return true; }
};

}  // namespace automation

using automation::IAutomationObject;
using automation::Variant;

}  // namespace kavrinprt
