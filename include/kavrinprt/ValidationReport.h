#pragma once
// The validation report of a request: the XML document the template's check fills when the
// data breaks the rules of its form (error 0x80040014). Each finding is an element named
// Error. Hand the same report to several calls to gather their findings.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kavrinprt/Export.h"

namespace kavrinprt {

class KAVRINPRT_CXX_API ValidationReport {
 public:
  ValidationReport();
  // A report that starts from the caller's XML text (checked by the next call it is given
  // to: text that does not parse fails with 0x80070057).
  explicit ValidationReport(std::string_view xml);
  ValidationReport(const ValidationReport& other);
  ValidationReport(ValidationReport&& other) noexcept;
  ValidationReport& operator=(const ValidationReport& other);
  ValidationReport& operator=(ValidationReport&& other) noexcept;
  ~ValidationReport();

  // No document at all (nothing was reported, or it was cleared).
  bool IsEmpty() const noexcept;
  // The document's XML text in UTF-8; "" when empty.
  const std::string& Xml() const noexcept;
  void SetXml(std::string_view xml);
  void Clear() noexcept;
  // The texts of the findings (the Error elements), in document order.
  std::vector<std::string> Findings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavrinprt
