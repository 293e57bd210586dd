#pragma once
// The error context that carries a failure out of a procedure, and the one exception type.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace kavrinprt {

// A raised failure: a number and a description. The only exception the component throws.
class KavrinError : public std::exception {
 public:
  KavrinError(int32_t number, std::u16string description);
  int32_t Number() const noexcept { return number_; }
  const std::u16string& Description() const noexcept { return description_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  int32_t number_;
  std::u16string description_;
  std::string utf8_;
};

[[noreturn]] void Raise(int32_t number, std::u16string description);

// The failure of the exception in flight (call inside a catch block): KavrinError as it is,
// std::bad_alloc as 7 "Недостаточно памяти", any other exception as 51 with its text.
KavrinError CurrentFailure();

class TheError {
 public:
  std::u16string Location;
  std::u16string Description;
  int32_t Number = 0;

  void Clear();
  // Records the failure at step text `location`.
  void Associate(const KavrinError& failure, std::u16string_view location);
  void Associate(int32_t number, std::u16string_view description, std::u16string_view location);
  // Records the exception in flight (call inside a catch block).
  void AssociateCurrent(std::u16string_view location);
  // Passes the recorded failure on to the caller of the current procedure.
  void Rethrow() const;
  // Raises the recorded failure to the outside caller in its final form.
  void ThrowOut(bool for1C) const;
};

// The package name that ends every error text: CheckPackage, registered by the environment
// module. It may raise (a damaged package); ThrowOut then raises that failure instead.
using PackageNameProvider = std::u16string (*)();
void SetPackageNameProvider(PackageNameProvider provider);

// "0x" + the number in upper-case hexadecimal + " " (the head of 1C error texts).
std::u16string HexHead(int32_t number);

// The step text and error context of one procedure. A procedure body runs through Run():
//   return Steps::Run([&](Steps& s) { s.step = u"Проверка параметра"; ... });
// A failure is recorded once with the step text current at the time and passed on with
// Rethrow(). Run(body, reword) first hands the recorded failure to `reword`, which may change
// it or raise it in another form itself (ThrowOut). Inside a body, Record() runs a step whose
// failure is reworded at once; Attempt() runs one whose failure the procedure examines itself.
class Steps {
 public:
  std::u16string step;
  TheError error;

  template <class Body, class Reword>
  static auto Run(Body&& body, Reword&& reword) -> decltype(body(std::declval<Steps&>())) {
    Steps s;
    try {
      return body(s);
    } catch (const Recorded&) {
    } catch (...) {
      s.error.AssociateCurrent(s.step);
    }
    reword(s.error);
    s.error.Rethrow();
    Raise(s.error.Number, s.error.Description);  // not reached: a recorded failure is raised
  }

  template <class Body>
  static auto Run(Body&& body) -> decltype(body(std::declval<Steps&>())) {
    return Run(std::forward<Body>(body), [](TheError&) {});
  }

  // Runs `work` (inside Run's body); a failure is recorded at the current step text, handed
  // to `reword`, and passed on by Run as it then stands.
  template <class Work, class Reword>
  auto Record(Work&& work, Reword&& reword) -> decltype(work()) {
    try {
      return work();
    } catch (...) {
      error.AssociateCurrent(step);
    }
    reword(error);
    throw Recorded{};
  }

  // Runs `work` with failures caught and recorded at the current step text; returns
  // the recorded number (0 for success).
  template <class Work>
  int32_t Attempt(Work&& work) {
    error.Clear();
    try {
      work();
    } catch (...) {
      error.AssociateCurrent(step);
    }
    return error.Number;
  }

  // Runs a clean-up step with its own failures ignored.
  template <class Work>
  static void Quietly(Work&& work) noexcept {
    try {
      work();
    } catch (...) {
    }
  }

 private:
  // Thrown by Record once the failure is recorded, so that Run does not record it again.
  struct Recorded {};
};

}  // namespace kavrinprt
