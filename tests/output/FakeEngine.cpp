// A stand-in rendering engine for the loader's tests: every function of the engine's C
// interface but GetNumberPages, an error state the test sets, and a record of the calls.
#include <cstdint>
#include <string>

namespace {
// The current error state, where 0 means no error. It stays until ClearErrorMORVAPDOC or a reset,
// however many calls come between.
int32_t g_number = 0;
std::u16string g_message;
int32_t g_pendingNumber = 0;  // raised by the next document call
std::u16string g_pendingMessage;
int32_t g_initNumber = 0;  // raised by the next InitMORVAPDOCW
std::u16string g_initMessage;
// Functions that write nothing here, such as GetSizeTagValue and the error queries, leave no trace
// in the sequences the tests compare.
std::string g_calls;

// Moves an armed failure into the error state and disarms it through the reference, so it strikes
// once. With 5 armed, the first call sets g_number to 5 and returns 1; the next returns 0. The
// return value is only a status, not the error number.
int32_t FailWith(int32_t& number, const std::u16string& message) {
  if (number == 0) return 0;
  g_number = number;
  g_message = message;
  number = 0;
  return 1;
}

// On entry *length is the room in the buffer, on return the number of characters written. Longer
// text is cut: "9.8.7" with room for 3 gives "9.8" and 3. No terminator is added, so the caller
// must go by the length.
void CopyOut(const std::u16string& text, char16_t* buffer, int32_t* length) {
  int32_t n = static_cast<int32_t>(text.size());
  if (n > *length) n = *length;
  text.copy(buffer, static_cast<size_t>(n));
  *length = n;
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void FakeEngineSetError(int32_t number,
                                                               const char16_t* message) {
  g_number = number;
  g_message = message;
}
__attribute__((visibility("default"))) void FakeEngineFailNextCall(int32_t number,
                                                                   const char16_t* message) {
  g_pendingNumber = number;
  g_pendingMessage = message;
}
__attribute__((visibility("default"))) void FakeEngineFailNextInit(int32_t number,
                                                                   const char16_t* message) {
  g_initNumber = number;
  g_initMessage = message;
}
// The pointer is into g_calls and may go stale with the next recorded call; the caller should copy
// the text at once.
__attribute__((visibility("default"))) const char* FakeEngineCalls() {
  return g_calls.c_str();
}
__attribute__((visibility("default"))) void FakeEngineReset() {
  // The messages can stay: FailWith looks at the number first, and a zero number means there is no
  // error to describe.
  g_number = g_pendingNumber = g_initNumber = 0;
  g_calls.clear();
}

__attribute__((visibility("default"))) int32_t InitMORVAPDOCW(const char16_t* path) {
  // Recorded before the outcome is known, so a failed opening shows up as well.
  g_calls += "Init;";
  // A path naming "silent" fails without setting the error state (a faulty engine).
  if (std::u16string(path).find(u"silent") != std::u16string::npos) return 7;
  return FailWith(g_initNumber, g_initMessage);
}
__attribute__((visibility("default"))) void FreeMORVAPDOC() {
  g_calls += "Free;";
}
__attribute__((visibility("default"))) int32_t GetSizeTagValue(int32_t, int32_t) {
  return 0;
}
__attribute__((visibility("default"))) int32_t GetTagW(int32_t, int32_t, char16_t*, int32_t* n) {
  *n = 0;
  return 0;
}
__attribute__((visibility("default"))) int32_t BuildPDocumentW(const char16_t* xml,
                                                               const char16_t*,
                                                               const char16_t*, int32_t,
                                                               int32_t progress, int32_t) {
  // The size counts UTF-16 units, not bytes, so <DOCUMENT/> is recorded as 11.
  g_calls +=
      "Build(" + std::to_string(std::u16string(xml).size()) + "," + std::to_string(progress) + ");";
  return FailWith(g_pendingNumber, g_pendingMessage);
}
__attribute__((visibility("default"))) int32_t PrintDocumentW(const char16_t*, const char16_t*,
                                                              const char16_t*, int32_t copies,
                                                              int32_t, int32_t, int32_t) {
  g_calls += "Print(" + std::to_string(copies) + ");";
  return FailWith(g_pendingNumber, g_pendingMessage);
}
__attribute__((visibility("default"))) int32_t MORVAPDOCVersion(char16_t* buffer, int32_t* length) {
  CopyOut(u"9.8.7", buffer, length);
  return 0;
}
// Gives the message length along with the number, so a caller can size its buffer before
// GetLastErrorMORVAPDOCW. Neither of the two resets the error.
__attribute__((visibility("default"))) int32_t IsErrorMORVAPDOC(int32_t* length) {
  *length = static_cast<int32_t>(g_message.size());
  return g_number;
}
__attribute__((visibility("default"))) int32_t GetLastErrorMORVAPDOCW(char16_t* buffer,
                                                                      int32_t* length) {
  CopyOut(g_message, buffer, length);
  return 0;
}
__attribute__((visibility("default"))) void ClearErrorMORVAPDOC() {
  g_calls += "Clear;";
  g_number = 0;
  g_message.clear();
}
// The handler is accepted and dropped, so no progress callback comes from this engine.
__attribute__((visibility("default"))) void SetProgressHandlerMORVAPDOC(void*, void*) {}
}
