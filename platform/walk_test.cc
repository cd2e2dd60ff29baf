#include "platform/walk.h"

#include <gtest/gtest.h>
#include <sys/types.h>

namespace {

// Nodes 1001 and 1002 of a board, its operator 1003; root is 0.
constexpr uid_t kRoot = 0, kNodeA = 1001, kNodeB = 1002, kOperator = 1003;

TEST(Walk, WhoseLinksAreFollowed) {
  const struct {
    uid_t LinkOwner, FolderOwner, Me;
    bool Trusted;
  } Cases[] = {
      {kNodeB, kOperator, kNodeB, true},    // the runner's own
      {kRoot, kOperator, kNodeB, true},     // root's
      {kOperator, kOperator, kNodeB, true}, // the folder's owner's
      {kNodeA, kOperator, kNodeB, false},   // planted by another node
      {kNodeA, kOperator, kRoot, false},    // ... also when root runs the node
      {kNodeA, kNodeA, kNodeB, true},       // in node A's own folder
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.LinkOwner << " " << C.FolderOwner << " " << C.Me);
    EXPECT_EQ(C.Trusted, LinkTrusted(C.LinkOwner, C.FolderOwner, C.Me));
  }
}

}  // namespace
