/*
 * Collects libxml2 and libxslt error reports for the span of one scope. Constructing a capture
 * installs it as the thread's handler and destroying it puts the previous handlers back, so
 * captures nest. Structured errors arrive whole and gain a position, while generic ones arrive as
 * printf fragments and are assembled into lines. Both end up in the same list, with the first
 * error kept apart as the likely cause.
 */
#include "format23/XmlErrorCapture.h"

#include <algorithm>
#include <cstdio>

#include "errors/Text.h"

namespace kavrinprt::xml {

namespace {
thread_local ErrorCapture* tCapture = nullptr;
}  // namespace

ErrorCapture::ErrorCapture()
    : outer_(tCapture),
      prevStructured_(xmlStructuredError),
      prevStructuredCtx_(xmlStructuredErrorContext),
      prevGeneric_(xmlGenericError),
      prevGenericCtx_(xmlGenericErrorContext) {
  tCapture = this;
  xmlSetStructuredErrorFunc(this, &ErrorCapture::OnStructured);
  xmlSetGenericErrorFunc(this, &ErrorCapture::OnGeneric);
}

// Puts back what the constructor saved, so captures must end in reverse order of creation, on the
// thread that made them.
ErrorCapture::~ErrorCapture() {
  tCapture = outer_;
  xmlSetStructuredErrorFunc(prevStructuredCtx_, prevStructured_);
  xmlSetGenericErrorFunc(prevGenericCtx_, prevGeneric_);
}

ErrorCapture* ErrorCapture::Current() {
  return tCapture;
}

std::u16string ErrorCapture::FirstError() const {
  return FromUtf8(first_);
}

std::u16string ErrorCapture::AllMessages() const {
  std::string all;
  for (const std::string& m : lines_) all += (all.empty() ? "" : "; ") + m;
  // Text still waiting for its newline is reported too, as the last message.
  if (!pending_.empty()) all += (all.empty() ? "" : "; ") + pending_;
  return FromUtf8(all);
}

void ErrorCapture::Restore(const Messages& m) {
  first_ = m.first;
  firstCode_ = m.firstCode;
  pending_ = m.pending;
  lines_ = m.lines;
}

// Adds to the message list only; the first error and its code stay as they were.
void ErrorCapture::NoteRefusal(std::string text) {
  refused_ = true;
  AddLine(std::move(text));
}

namespace {

// The parser's size limits, in the system's own words (libxml2 names its build options).
std::string SizeLimitText(const std::string& message) {
  static const std::pair<const char*, const char*> kLimits[] = {
      {"Excessive depth in document", "Слишком глубокая вложенность элементов (более 256)"},
      {"AttValue length too long", "Слишком длинное значение атрибута (более 10 000 000 символов)"},
      {"Huge input lookup", "Слишком длинное имя или текст (предел разбора XML)"},
      {"Name too long", "Слишком длинное имя (более 50 000 символов)"},
      {"xmlSAX2Characters: huge text node", "Слишком длинный текст (более 10 000 000 символов)"},
      {"Resource limit exceeded", "Превышен предел размера документа XML"},
  };
  for (const auto& [english, russian] : kLimits)
    if (message.find(english) != std::string::npos) return russian;
  return message;
}

}  // namespace

void ErrorCapture::OnStructured(void* self, xmlErrorPtr e) {
  auto* c = static_cast<ErrorCapture*>(self);
  if (e == nullptr || e->level < XML_ERR_ERROR) return;  // warnings are not reasons
  std::string text = SizeLimitText(e->message ? e->message : "");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (e->line > 0) {
    text += " (строка " + std::to_string(e->line);
    if (e->int2 > 0) text += ", столбец " + std::to_string(e->int2);
    text += ")";
  }
  if (c->first_.empty()) {
    c->first_ = text;
    c->firstCode_ = e->code;
  }
  c->AddLine(std::move(text));
}

void ErrorCapture::OnGeneric(void* self, const char* format, ...) {
  va_list args;
  va_start(args, format);
  static_cast<ErrorCapture*>(self)->Append(format, args);
  va_end(args);
}

// The context argument is ignored because the handler is shared by all threads; the thread-local
// pointer picks the capture.
void ErrorCapture::OnXsltGeneric(void*, const char* format, ...) {
  ErrorCapture* c = tCapture;
  if (c == nullptr) return;
  va_list args;
  va_start(args, format);
  c->Append(format, args);
  va_end(args);
}

void ErrorCapture::Append(const char* format, va_list args) {
  char buf[1024];
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  if (n < 0) return;
  // vsnprintf returns the untruncated length, so a 3000-byte message must be clamped to the 1023
  // bytes buf really holds.
  pending_.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
  // "a\nb" yields the line "a" and leaves "b" pending until a later call brings its newline.
  for (size_t p; (p = pending_.find('\n')) != std::string::npos;) {
    std::string line = pending_.substr(0, p);
    pending_.erase(0, p + 1);
    if (!line.empty()) {
      if (first_.empty()) first_ = line;
      AddLine(std::move(line));
    }
  }
}

void ErrorCapture::AddLine(std::string line) {
  // Messages after the twentieth are dropped, which bounds the list when a document fails
  // repeatedly.
  if (lines_.size() < 20) lines_.push_back(std::move(line));
}

}  // namespace kavrinprt::xml
