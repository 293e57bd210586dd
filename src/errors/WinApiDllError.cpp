#include "errors/WinApiDllError.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <string.h>

#include "errors/TheError.h"
#include "errors/Text.h"

namespace kavrinprt {

namespace {

// The Russian locale for message texts, made once; null when it is not installed.
locale_t RussianMessages() {
  static locale_t ru = [] {
    locale_t l = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "ru_RU.UTF-8", nullptr);
    if (!l) l = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "ru_RU.utf8", nullptr);
    return l;
  }();
  return ru;
}

// The message of `code`: the Russian one, else the default language's. Fails (returns
// false with the reason in `failure`) when the system knows no message for the code.
bool MessageOf(int32_t code, std::string& message, int32_t& failure) {
  if (strerrorname_np(code) == nullptr) {  // an unknown code has no real message
    failure = EINVAL;
    return false;
  }
  if (locale_t ru = RussianMessages()) {
    message = strerror_l(code, ru);
  } else {
    locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    message = c ? strerror_l(code, c) : "";
    if (c) freelocale(c);
  }
  if (message.empty()) {
    failure = EINVAL;
    return false;
  }
  return true;
}

std::u16string SingleLine(std::u16string text) {
  for (auto& c : text)
    if (c == u'\r' || c == u'\n') c = u' ';
  for (size_t p; (p = text.find(u"  ")) != std::u16string::npos;) text.erase(p, 1);
  return text;
}

}  // namespace

SystemErrorText DescribeSystemError(int32_t code, int depth) {
  SystemErrorText r;
  r.code = code;
  if (code == 0) return r;
  std::string message;
  int32_t failure = 0;
  if (MessageOf(code, message, failure)) {
    r.text = FromUtf8(message);
  } else {
    r.text = u"Код ошибки " + DecimalText(code) + u". Расшифровка кода ошибки не удалась";
    if (depth < 1) {
      r.text += u". Причина " + DecimalText(failure) + u".";
    } else {
      SystemErrorText inner = DescribeSystemError(failure, depth - 1);
      r.text += u". Код ошибки расшифровки " + DecimalText(inner.code) + u", сообщение: " +
                inner.text;
    }
  }
  r.text = SingleLine(std::move(r.text));
  return r;
}

SystemErrorText GetSystemErrorText(int depth) { return DescribeSystemError(errno, depth); }

void RaiseSystemError(std::u16string_view message) {
  SystemErrorText e = GetSystemErrorText(3);
  if (e.code == 0) return;
  std::u16string description = e.text;
  if (!description.empty() && !message.empty()) description += u' ';
  description += message;
  Raise(e.code, std::move(description));
}

}  // namespace kavrinprt
