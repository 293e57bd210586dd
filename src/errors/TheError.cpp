/*
 * Carries a failure from the place it is raised to the outside caller. CurrentFailure turns the
 * exception in flight into a KavrinError, Associate stores it with the step text, and Rethrow or
 * ThrowOut raises it again. Number 0 means that nothing is recorded, and both then return without
 * raising.
 */
#include "errors/TheError.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <new>

#include "errors/OwnErrors.h"
#include "errors/Text.h"

namespace kavrinprt {

namespace err {
bool IsOwnError(int32_t number) {
  return std::find(std::begin(kOwnNumbers), std::end(kOwnNumbers), number) != std::end(kOwnNumbers);
}
}  // namespace err

// utf8_ is converted from the member, since the parameter is already moved from; description_ must
// therefore stay declared before utf8_.
KavrinError::KavrinError(int32_t number, std::u16string description)
    : number_(number), description_(std::move(description)), utf8_(ToUtf8(description_)) {}

void Raise(int32_t number, std::u16string description) {
  throw KavrinError(number, std::move(description));
}

KavrinError CurrentFailure() {
  try {
    // Rethrows the exception being handled to sort it by type; with none in flight this ends the
    // process. The std::exception handler must stay below the two more specific ones.
    throw;
  } catch (const KavrinError& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return KavrinError(7, u"Недостаточно памяти");
  } catch (const std::exception& e) {
    return KavrinError(51, FromUtf8(e.what()));
  } catch (...) {
    return KavrinError(51, u"Внутренняя ошибка");
  }
}

namespace {
std::atomic<PackageNameProvider> g_packageName{nullptr};

// " Нет файла " becomes "Нет файла."; an empty text stays empty.
std::u16string EndWithStop(std::u16string_view text) {
  std::u16string d(TrimSpaces(text));
  if (!d.empty() && d.back() != u'.' && d.back() != u'!' && d.back() != u'?') d.push_back(u'.');
  return d;
}
}  // namespace

void SetPackageNameProvider(PackageNameProvider provider) {
  g_packageName = provider;
}

void TheError::Clear() {
  Location.clear();
  Description.clear();
  Number = 0;
}

void TheError::Associate(const KavrinError& failure, std::u16string_view location) {
  Associate(failure.Number(), failure.Description(), location);
}

void TheError::Associate(int32_t number, std::u16string_view description,
                         std::u16string_view location) {
  Location = std::u16string(TrimSpaces(location));
  Description = EndWithStop(description);
  Number = number;
}

void TheError::AssociateCurrent(std::u16string_view location) {
  KavrinError e = CurrentFailure();
  // A zero would read as no failure, and Rethrow would drop it.
  Associate(e.Number() != 0 ? e.Number() : err::kGeneral, e.Description(), location);
}

void TheError::Rethrow() const {
  if (Number == 0) return;
  // Only foreign failures gain a location, one for each procedure they pass: "Нет файла." recorded
  // at "Чтение" leaves as "Чтение : Нет файла.".
  if (IsOwnError(Number)) Raise(Number, Description);
  Raise(Number, Location + (Location.empty() ? u"" : u" : ") + Description);
}

std::u16string HexHead(int32_t number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X ", static_cast<uint32_t>(number));
  return FromUtf8(buf);
}

void TheError::ThrowOut(bool for1C) const {
  if (Number == 0) return;
  std::u16string tail;
  // A damaged package is not checked again while its own failure is being reported.
  if (Number != err::kCancelled && Number != err::kPackageDamaged) {
    PackageNameProvider provider = g_packageName.load();
    std::u16string name;
    try {
      name = provider ? provider() : std::u16string();
    } catch (const KavrinError& failure) {
      // The package check's failure goes out instead, as a final error: a foreign number
      // (an unreadable settings store) becomes the general one like any other.
      if (IsOwnError(failure.Number())) throw;
      Raise(err::kGeneral, failure.Description());
    }
    tail = u"   «" + name + u"».";
  }
  // The head keeps the recorded number even where kGeneral is raised: errno 2 gives "0x2 ".
  std::u16string head = for1C ? HexHead(Number) : std::u16string();
  if (IsOwnError(Number)) Raise(Number, head + Description + tail);
  Raise(err::kGeneral, head + Location + (Location.empty() ? u"" : u" : ") + Description + tail);
}

}  // namespace kavrinprt
