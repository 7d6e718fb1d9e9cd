/*
 * Tests the engine's linked list on a fresh engine state. Each test gets a list from TevListCreate
 * and must leave the allocation count at zero once TevListRelease frees it. The list has a head
 * node that holds no element, and elements follow from its next pointer. The searches return the
 * node before each match, so a caller can unlink the match.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "support/capture.h"

namespace {

// TearDown's zero allocation count fails any test that leaves a node or the head unfreed after
// release.
class ListTest : public EngineStateTest {
 protected:
  void SetUp() override {
    EngineStateTest::SetUp();
    list_ = TevListCreate();
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    TevListRelease(list_);
    EXPECT_EQ(TevGetAllocCount(), 0) << "list nodes leaked";
    EngineStateTest::TearDown();
  }
  // Builds the list front to back from (data, id) pairs.
  void Fill(const std::vector<std::pair<intptr_t, int32_t>>& nodes) {
    for (const auto& [data, id] : nodes) ASSERT_EQ(TevListPushLast(list_, data, id), 1);
  }
  // Starts at list_->next because the head only anchors the chain; its data is never an element.
  std::vector<intptr_t> Data() const {
    std::vector<intptr_t> out;
    for (TevListNode* node = list_->next; node; node = node->next) out.push_back(node->data);
    return out;
  }
  TevList* list_ = nullptr;
};

TEST_F(ListTest, FindReturnsTheNodeBeforeTheMatch) {
  Fill({{10, 1}, {20, 2}, {30, 1}, {40, 1}});
  TevListNode* found = TevListFind(list_, 1);
  EXPECT_EQ(found, list_) << "a first-node match returns the head";
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->next->data, 10);

  // FindNext takes a node returned by an earlier search and looks past its match, so chaining it
  // reaches the nodes holding 30 and then 40.
  TevListNode* second = TevListFindNext(found);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->next->data, 30);
  TevListNode* third = TevListFindNext(second);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->next->data, 40);
  EXPECT_EQ(TevListFindNext(third), nullptr) << "the last match has no next";

  TevListNode* middle = TevListFind(list_, 2);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->next->data, 20);
  EXPECT_EQ(TevListFind(list_, 99), nullptr);
}

TEST_F(ListTest, CountsAndNthData) {
  Fill({{10, 1}, {20, 2}, {30, 1}});
  EXPECT_EQ(TevListGetDataCount(list_, 1), 2);
  EXPECT_EQ(TevListGetDataCount(list_, 2), 1);
  EXPECT_EQ(TevListGetDataCount(list_, 3), 0);
  // The index counts matches of the id from zero: among id 1's nodes (10, 30), index 1 is 30.
  EXPECT_EQ(TevListGetData(list_, 1, 0), 10);
  EXPECT_EQ(TevListGetData(list_, 1, 1), 30);
  EXPECT_EQ(TevListGetData(list_, 1, 2), 0) << "one past the matches";
  EXPECT_EQ(TevListGetData(list_, 1, -1), 0);
}

TEST_F(ListTest, PushPopAndDelete) {
  // Push adds at the front, so pushing 2 and then 1 gives 1, 2 before PushLast appends 3.
  ASSERT_EQ(TevListPush(list_, 2, 0), 1);
  ASSERT_EQ(TevListPush(list_, 1, 0), 1);
  ASSERT_EQ(TevListPushLast(list_, 3, 7), 1);
  EXPECT_EQ(Data(), (std::vector<intptr_t>{1, 2, 3}));
  EXPECT_EQ(TevGetAllocCount(), 4) << "head and three nodes are counted";

  EXPECT_EQ(TevListPop(list_, 7), 3);
  EXPECT_EQ(TevListDelete(list_, 2), 1);
  EXPECT_EQ(TevListDelete(list_, 2), 0);
  EXPECT_EQ(TevListPopFirst(list_), 1);
  EXPECT_EQ(Data(), std::vector<intptr_t>{});
  // With every element gone, only the head is still counted.
  EXPECT_EQ(TevGetAllocCount(), 1);
}

TEST_F(ListTest, EmptyAndNullListsGiveZero) {
  EXPECT_EQ(TevListPop(list_, 0), 0);
  EXPECT_EQ(TevListDelete(list_, 0), 0);
  EXPECT_EQ(TevListPopFirst(list_), 0);
  EXPECT_EQ(list_->next, nullptr);
  EXPECT_EQ(TevListPush(nullptr, 1, 1), 0);
  EXPECT_EQ(TevListPushLast(nullptr, 1, 1), 0);
  EXPECT_EQ(TevListPopFirst(nullptr), 0);
  EXPECT_EQ(TevListFind(nullptr, 1), nullptr);
  EXPECT_EQ(TevListFindNext(nullptr), nullptr);
  EXPECT_EQ(TevListGetDataCount(nullptr, 1), 0);
  TevListRelease(nullptr);
}

TEST_F(ListTest, PrintShowsIdAndDataWithoutFollowingData) {
  // Data values that are not pointers must print as they are.
  Fill({{0x1234, 5}, {-1, 6}, {0, 5}});
  testing_support::DebugOutputCapture capture;
  // Every node prints whatever its id, with data in decimal: 0x1234 prints as 4660.
  TevListPrint(list_, 5);
  EXPECT_EQ(capture.text(),
            "TevList ---- search id : 5\n"
            "ID=5 / Data=4660\n"
            "ID=6 / Data=-1\n"
            "ID=5 / Data=0\n");
}

}  // namespace
