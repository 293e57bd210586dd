// Compiled into every test program that links kv_testsupport: a test that ends with the
// environment other than it found it fails, naming each variable it left changed, and the
// variables are put back so that the tests after it see what they would have seen alone.
// Settings a program needs for all its tests are made before the first test starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

extern char** environ;

namespace {

std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> variables;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    const size_t equals = entry.find('=');
    if (equals != std::string::npos)
      variables.emplace(entry.substr(0, equals), entry.substr(equals + 1));
  }
  return variables;
}

std::string Shown(const std::optional<std::string>& value) {
  return value ? "\"" + *value + "\"" : "unset";
}

class EnvironmentCheck : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { before_ = Snapshot(); }

  void OnTestEnd(const testing::TestInfo&) override {
    const auto after = Snapshot();
    std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>>
        changed;
    for (const auto& [name, value] : before_) {
      const auto now = after.find(name);
      if (now == after.end())
        changed[name] = {value, std::nullopt};
      else if (now->second != value)
        changed[name] = {value, now->second};
    }
    for (const auto& [name, value] : after)
      if (!before_.count(name)) changed[name] = {std::nullopt, value};
    for (const auto& [name, values] : changed) {
      ADD_FAILURE() << "the test left " << name
                    << " changed in the environment: " << Shown(values.first) << " before, "
                    << Shown(values.second) << " after";
      if (values.first)
        ::setenv(name.c_str(), values.first->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

  std::map<std::string, std::string> before_;
};

const bool kInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new EnvironmentCheck);
  return true;
}();

}  // namespace
