// Changes to the files and values of a log-in that stand only once
// committed: a set let go of before Commit or Undo puts back what each
// target held, so that a failure returned from anywhere leaves nothing
// half-done.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace orvane {

class ChangeSet {
 public:
  explicit ChangeSet(platform::LogIn& login) : login_(login) {}
  ChangeSet(const ChangeSet&) = delete;
  ChangeSet& operator=(const ChangeSet&) = delete;
  // An exception on its way out ends the process as a kill would: the
  // changes stay for the manifest's next reader to finish or hand back.
  ~ChangeSet() {
    if (open_ && std::uncaught_exceptions() == 0) Undo();
  }

  // As LogIn::Change; a change made joins the set.
  std::error_code Change(const std::string& target, const std::optional<std::string>& expected,
                         const std::optional<std::string>& content);
  // The changes stand.
  void Commit();
  // Puts back what each target held, newest first, and returns those that
  // could not be, with why; they keep their change. With
  // `first_records_the_rest` the first target (a record of the others) is put
  // back only when all after it were: until then it says what they replaced.
  std::vector<std::pair<std::string, std::error_code>> Undo(bool first_records_the_rest = false);

 private:
  platform::LogIn& login_;
  std::vector<std::string> made_;
  bool open_ = true;
};

}  // namespace orvane
