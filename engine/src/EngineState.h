#pragma once
// The per-thread state of the engine (open template, last error, progress handler) and the
// failure type that carries an error number and message to the C interface.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "MORVAPDOCh.h"

namespace morvapdoc {

class Template;

class EngineFailure : public std::exception {
 public:
  EngineFailure(int32_t number, std::string message)
      : number_(number), message_(std::move(message)) {}
  int32_t Number() const { return number_; }
  const std::string& Message() const { return message_; }  // UTF-8
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int32_t number_;
  std::string message_;
};

[[noreturn]] void Fail(int32_t number, std::string message);
// A system failure: `what` + ": " + the Russian system text + " (0X<code>)".
[[noreturn]] void FailSystem(int code, const std::string& what);
// The system text of an errno value, in Russian where the locale is installed.
std::string SystemText(int code);
// " (0X1C)" for 28.
std::string CodeSuffix(int code);

struct ProgressHandler {
  MORVAPDOCProgressProc proc = nullptr;
  void* context = nullptr;
};

struct ThreadState {
  std::unique_ptr<Template> openTemplate;
  int32_t errorNumber = 0;
  std::u16string errorMessage;
  ProgressHandler progress;
};

ThreadState& State();
Template& OpenTemplate();  // fails when no template is open

// Sets the thread's error state; returns the number.
int32_t RecordFailure(const EngineFailure& failure);

// Runs one interface call: a failure of any kind becomes the thread's error state and the
// result; no exception leaves it.
template <class F>
int32_t Guarded(F&& body) {
  try {
    body();
    return 0;
  } catch (const EngineFailure& f) {
    return RecordFailure(f);
  } catch (const std::bad_alloc&) {
    return RecordFailure(EngineFailure(MORVAPDOC_SYSTEM_ERROR(12), "Недостаточно памяти (0XC)"));
  } catch (const std::exception& e) {
    return RecordFailure(EngineFailure(MORVAPDOC_E_DOCUMENT, e.what()));
  } catch (...) {
    // Whatever a library below throws stays inside the C interface.
    return RecordFailure(
        EngineFailure(MORVAPDOC_E_DOCUMENT, "Непредвиденная ошибка модуля печати"));
  }
}
// Copies text into a caller's buffer of *length units, never past it; *length becomes the
// number of units copied. A terminator is added only where room is left.
void CopyOut(const std::u16string& text, char16_t* buffer, int32_t* length);

}  // namespace morvapdoc
