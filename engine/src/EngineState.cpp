/*
 * Failures travel as exceptions up to Guarded, which has RecordFailure store them as number and
 * UTF-16 text. That state and the open template belong to the calling thread, so another thread
 * sees neither.
 */
#include "EngineState.h"

#include <locale.h>
#include <string.h>

#include <algorithm>
#include <cstdio>

#include "Template.h"
#include "Unicode.h"

namespace morvapdoc {

void Fail(int32_t number, std::string message) {
  throw EngineFailure(number, std::move(message));
}

std::string CodeSuffix(int code) {
  // The longest result takes 14 bytes: 4 characters, 8 hex digits, a bracket and the terminator.
  char text[24];
  std::snprintf(text, sizeof text, " (0X%X)", static_cast<unsigned>(code));
  return text;
}

std::string SystemText(int code) {
  // Made once and kept for the process; passing it to strerror_l leaves the global locale alone.
  static locale_t russian = [] {
    locale_t l = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "ru_RU.UTF-8", locale_t(0));
    return l ? l : newlocale(LC_MESSAGES_MASK, "C", locale_t(0));
  }();
  return russian ? strerror_l(code, russian) : strerror(code);
}

void FailSystem(int code, const std::string& what) {
  Fail(MORVAPDOC_SYSTEM_ERROR(code), what + ": " + SystemText(code) + CodeSuffix(code));
}

ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

Template& OpenTemplate() {
  auto& t = State().openTemplate;
  if (!t) Fail(MORVAPDOC_E_TEMPLATE, "Файл шаблона печати не загружен");
  return *t;
}

int32_t RecordFailure(const EngineFailure& failure) {
  auto& state = State();
  state.errorNumber = failure.Number();
  state.errorMessage = ToUtf16(failure.Message());
  return failure.Number();
}

void CopyOut(const std::u16string& text, char16_t* buffer, int32_t* length) {
  if (!length || *length < 0 || (!buffer && *length > 0))
    Fail(MORVAPDOC_E_ARGUMENT, "Неверный буфер для текста");
  // Text of 10 units with *length 4 is cut to 4, unterminated; with *length 20 it gives 10 and a
  // terminator.
  const auto n = static_cast<int32_t>(std::min<size_t>(text.size(), *length));
  std::copy_n(text.data(), n, buffer);
  if (n < *length) buffer[n] = u'\0';
  *length = n;
}

}  // namespace morvapdoc
