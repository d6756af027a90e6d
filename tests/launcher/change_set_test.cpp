// A change set hands back what it changed unless it is committed, however
// the code that holds it returns.
#include "launcher/change_set.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_platform.h"

namespace orvane {
namespace {

const std::string kFirst = "/sim/config/autostart/first.desktop";
const std::string kSecond = "/sim/config/autostart/second.desktop";

class ChangeSetTest : public ::testing::Test {
 protected:
  ChangeSetTest() {
    sim_.AddFile(kFirst, "first before\n");
    sim_.AddFile(kSecond, "second before\n");
  }
  void ChangeBoth(ChangeSet& set) {
    ASSERT_FALSE(set.Change(kFirst, "first before\n", "first after\n"));
    ASSERT_FALSE(set.Change(kSecond, "second before\n", std::nullopt));
  }
  sim::SimPlatform sim_;
};

TEST_F(ChangeSetTest, LetGoOfUncommittedItPutsEverythingBack) {
  {
    ChangeSet set(sim_.login);
    ChangeBoth(set);
  }
  EXPECT_EQ(sim_.files.Contents(kFirst), "first before\n");
  EXPECT_EQ(sim_.files.Contents(kSecond), "second before\n");
}

TEST_F(ChangeSetTest, CommittedItsChangesStand) {
  {
    ChangeSet set(sim_.login);
    ChangeBoth(set);
    set.Commit();
  }
  EXPECT_EQ(sim_.files.Contents(kFirst), "first after\n");
  EXPECT_EQ(sim_.files.Contents(kSecond), std::nullopt);
}

// The first target records the rest: while one of them cannot be put back,
// it keeps what it says of them.
TEST_F(ChangeSetTest, TheRecordOfTheRestStaysWhileOneIsStuck) {
  sim_.login.FailUndo(kSecond, std::make_error_code(std::errc::io_error));
  ChangeSet set(sim_.login);
  ChangeBoth(set);
  const auto stuck = set.Undo(true);
  ASSERT_EQ(stuck.size(), 1u);
  EXPECT_EQ(stuck[0].first, kSecond);
  EXPECT_EQ(sim_.files.Contents(kFirst), "first after\n");
}

}  // namespace
}  // namespace orvane
