#pragma once
// The page-list argument of the print methods: "[copies:]pages", where pages is empty (all
// sheets) or a comma-separated list of "все", "чет", "нечет", N and N-M.
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrinprt {

struct CopiesAndPages {
  int32_t copies = 1;
  std::u16string pages;  // as written, not trimmed
};

// Splits and checks the argument. `firstEdition` is true for requests of a KAVRINPrint
// object, which accepts no copies part. Raises 0x80040068 "Неверный диапазон страниц" or
// 0x80040067 "Неверное число копий, задайте от 1 до 100".
CopiesAndPages CheckCopiesAndPages(bool firstEdition, std::u16string_view text);

bool IsValidPageList(std::u16string_view text);
// Numbers and ranges only, without the three words.
bool IsValidPageRange(std::u16string_view text);
// 1 to 100, spaces around allowed, leading zeros allowed.
bool IsValidCopies(std::u16string_view text);

}  // namespace kavrinprt
