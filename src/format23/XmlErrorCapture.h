#pragma once
// Error capture. libxml2 keeps its error handlers per thread; libxslt's generic handler
// is process-wide and is pointed once at a dispatcher that writes into the capture of the
// calling thread. A capture lives for one call.
#include <libxml/xmlerror.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace kavrinprt::xml {

class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // The capture of the calling thread (the innermost one), null when none.
  static ErrorCapture* Current();

  // The first error reported (the one that names the cause), "" when none.
  std::u16string FirstError() const;
  // Every message reported, one line each, joined by "; ".
  std::u16string AllMessages() const;
  int FirstCode() const { return firstCode_; }

  // What was reported so far, to be reported again where the same work is skipped.
  struct Messages {
    std::string first;
    int firstCode = 0;
    std::string pending;
    std::vector<std::string> lines;
  };
  Messages Snapshot() const { return {first_, firstCode_, pending_, lines_}; }
  void Restore(const Messages& m);

  void NoteRefusal(std::string text);
  bool Refused() const { return refused_; }

  static void OnStructured(void* self, xmlErrorPtr e);
  static void OnGeneric(void* self, const char* format, ...);
  // libxslt's generic handler: to the calling thread's capture, if any; else dropped.
  static void OnXsltGeneric(void*, const char* format, ...);

 private:
  void Append(const char* format, va_list args);
  void AddLine(std::string line);

  ErrorCapture* outer_;
  xmlStructuredErrorFunc prevStructured_;
  void* prevStructuredCtx_;
  xmlGenericErrorFunc prevGeneric_;
  void* prevGenericCtx_;
  std::string first_;
  int firstCode_ = 0;
  std::string pending_;
  std::vector<std::string> lines_;
  bool refused_ = false;
};

}  // namespace kavrinprt::xml
