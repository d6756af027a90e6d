// The one error of changing a file that is not the system's own.
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace orvane::platform {

namespace {

class ChangeCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "orvane-change"; }
  std::string message(int) const override { return "it was changed meanwhile, by something else"; }
};

}  // namespace

std::error_code ChangedMeanwhile() {
  static const ChangeCategory category;
  return {1, category};
}

}  // namespace orvane::platform
