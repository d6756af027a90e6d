/*
 * Wraps `LogIn` changes so that each target it accepted is remembered. `Undo` can then put those
 * targets back newest first, and both `Commit` and `Undo` close the set.
 */
#include "launcher/change_set.h"

namespace orvane {

std::error_code ChangeSet::Change(const std::string& target, const std::optional<std::string>& expected,
                                  const std::optional<std::string>& content) {
  const auto error = login_.Change(target, expected, content);
  // Only accepted changes join `made_`, so a failed change is never undone.
  if (!error) made_.push_back(target);
  return error;
}

void ChangeSet::Commit() {
  login_.Commit();
  open_ = false;
}

std::vector<std::pair<std::string, std::error_code>> ChangeSet::Undo(bool first_records_the_rest) {
  std::vector<std::pair<std::string, std::error_code>> stuck;
  for (auto target = made_.rbegin(); target != made_.rend(); ++target) {
    // When any later target stayed changed, the first one (the record) is skipped and keeps naming
    // them.
    if (first_records_the_rest && target + 1 == made_.rend() && !stuck.empty()) break;
    if (const auto error = login_.Undo(*target)) stuck.emplace_back(*target, error);
  }
  // What could not be put back keeps its change for good.
  login_.Commit();
  open_ = false;
  return stuck;
}

}  // namespace orvane
