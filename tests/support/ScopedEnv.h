#pragma once
// An environment variable set (or unset) for the life of a scope; the former value, or its
// absence, comes back when the scope ends, so that no test leaves the environment changed.
#include <cstdlib>
#include <optional>
#include <string>

namespace kavrinprt::test {

class ScopedEnv {
 public:
  // Sets `name` to `value`; a null `value` unsets it.
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Set(value);
  }
  ScopedEnv(std::string name, const std::string& value)
      : ScopedEnv(std::move(name), value.c_str()) {}
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const char* value) const {
    if (value != nullptr)
      ::setenv(name_.c_str(), value, 1);
    else
      ::unsetenv(name_.c_str());
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace kavrinprt::test
