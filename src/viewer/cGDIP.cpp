/*
 * Counts the live owners of the imaging layer in two process-wide atomics and turns a wrapper's
 * status code into a signal with a readable text. Each constructor takes the next token and raises
 * the active count, and the destructor lowers that count again. Wrappers such as cGraphics pass
 * their code and class name to Error, which looks the text up and emits ErrorRaised.
 */
#include "viewer/cGDIP.h"

#include <atomic>

namespace kavrinprt {

namespace {
// Only incremented, so the first start gets token 1.
std::atomic<uintptr_t> g_lastToken{0};
std::atomic<int32_t> g_active{0};
}  // namespace

cGDIP::cGDIP() {
  // Qt's image and painting machinery needs no start of its own; the token keeps the
  // start and stop pairs visible.
  token_ = ++g_lastToken;
  ++g_active;
}

cGDIP::~cGDIP() {
  if (token_ != 0) --g_active;
}

int32_t cGDIP::ActiveCount() {
  return g_active.load();
}

void cGDIP::Error(int32_t lGdiError, const QString& sClassName) {
  emit ErrorRaised(lGdiError, StatusText(lGdiError), sClassName);
}

QString cGDIP::StatusText(int32_t status) {
  static const char* const kTexts[] = {"Generic Error",
                                       "Invalid Parameter",
                                       "Out Of Memory",
                                       "Object Busy",
                                       "Insufficient Buffer",
                                       "Not Implemented",
                                       "Win32 Error",
                                       "Wrong State",
                                       "Aborted",
                                       "File Not Found",
                                       "Value Overflow",
                                       "Access Denied",
                                       "Unknown Image Format",
                                       "FontFamily Not Found",
                                       "FontStyle Not Found",
                                       "Not TrueType Font",
                                       "Unsupported Gdiplus Version",
                                       "Gdiplus Not Initialized",
                                       "Property Not Found",
                                       "Property Not Supported"};
  // The table begins at code 1, so the index is the code less one: 2 reads kTexts[1], "Invalid
  // Parameter". Zero, negative codes and codes above 20 get the text below.
  if (status >= 1 && status <= 20) return QString::fromLatin1(kTexts[status - 1]);
  return QStringLiteral("Unknown GDI+ Error");
}

}  // namespace kavrinprt
