// Where orvane keeps its state, from the environment it was given.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/posix/posix_platform.h"

namespace orvane::platform::posix {
namespace {

// Sets or unsets a variable for one scope.
class Variable {
 public:
  // Saves the variable's present value, or that it was unset, before changing it, so that the
  // destructor can put back exactly that; a nullopt value unsets the variable for this scope.
  Variable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* was = ::getenv(name)) was_ = was;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Variable() {
    if (was_) {
      ::setenv(name_, was_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Points at the caller's string, which must outlive this object; every caller here passes a
  // literal.
  const char* name_;
  std::optional<std::string> was_;
};

// The cases expect a trailing slash on XDG_STATE_HOME to be dropped, a relative one to fall back
// to HOME, "//" to collapse to "/", and an empty folder when neither variable names one.
TEST(StateFolder, ComesFromTheEnvironment) {
  const struct {
    std::optional<std::string> state, home;
    std::string folder;
  } cases[] = {
      {"/x/state", "/home/ann", "/x/state/orvane"},
      {"/x/state/", "/home/ann", "/x/state/orvane"},
      {std::nullopt, "/home/ann", "/home/ann/.local/state/orvane"},
      {"relative", "/home/ann", "/home/ann/.local/state/orvane"},  // only an absolute path counts
      {std::nullopt, "/", "/.local/state/orvane"},
      {std::nullopt, "//", "/.local/state/orvane"},
      {"", "", ""},
      {std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // Both are restored at the end of each pass, so no case sees the one before.
    const Variable state("XDG_STATE_HOME", c.state), home("HOME", c.home);
    EXPECT_EQ(StateFolder(), c.folder) << c.state.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace orvane::platform::posix
