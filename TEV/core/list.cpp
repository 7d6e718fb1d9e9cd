// TevList: the engine's singly linked list of (data, id) nodes. Heads and
// nodes are counted blocks of the same shape. No locking: a list is used by
// one thread at a time.
#include <cinttypes>
#include <cstdio>

#include "TEV.h"
#include "sys/debug_output.h"

namespace {

TevListNode* NewNode(intptr_t data, int32_t id) {
  auto* node = static_cast<TevListNode*>(TevMemoryAlloc(sizeof(TevListNode), 1));
  if (!node) return nullptr;
  node->data = data;
  node->id = id;
  node->next = nullptr;
  return node;
}

// Unlinks and frees before->next; returns its data.
intptr_t UnlinkAfter(TevListNode* before) {
  TevListNode* node = before->next;
  intptr_t data = node->data;
  before->next = node->next;
  TevMemoryFree(node);
  return data;
}

// The node before the first node after start (exclusive) with id, or null.
TevListNode* FindBeforeId(TevListNode* start, int32_t id) {
  for (TevListNode* before = start; before->next; before = before->next)
    if (before->next->id == id) return before;
  return nullptr;
}

}  // namespace

extern "C" {

TEVAPI TevList* TevListCreate(void) { return NewNode(0, 0); }

TEVAPI void TevListRelease(TevList* list) {
  if (!list) return;
  TevListNode* node = list->next;
  while (node) {
    TevListNode* next = node->next;
    TevMemoryFree(node);
    node = next;
  }
  TevMemoryFree(list);
}

TEVAPI int32_t TevListPush(TevList* list, intptr_t data, int32_t id) {
  if (!list) return 0;
  TevListNode* node = NewNode(data, id);
  if (!node) return 0;
  node->next = list->next;
  list->next = node;
  return 1;
}

TEVAPI int32_t TevListPushLast(TevList* list, intptr_t data, int32_t id) {
  if (!list) return 0;
  TevListNode* node = NewNode(data, id);
  if (!node) return 0;
  TevListNode* last = list;
  while (last->next) last = last->next;
  last->next = node;
  return 1;
}

TEVAPI intptr_t TevListPopFirst(TevList* list) {
  if (!list || !list->next) return 0;
  return UnlinkAfter(list);
}

TEVAPI intptr_t TevListPop(TevList* list, int32_t id) {
  if (!list) return 0;
  TevListNode* before = FindBeforeId(list, id);
  return before ? UnlinkAfter(before) : 0;
}

TEVAPI int32_t TevListDelete(TevList* list, intptr_t value) {
  if (!list) return 0;
  for (TevListNode* before = list; before->next; before = before->next) {
    if (before->next->data == value) {
      UnlinkAfter(before);
      return 1;
    }
  }
  return 0;
}

TEVAPI TevListNode* TevListFind(TevList* list, int32_t id) {
  if (!list) return nullptr;
  return FindBeforeId(list, id);
}

TEVAPI TevListNode* TevListFindNext(TevListNode* node) {
  if (!node || !node->next) return nullptr;
  return FindBeforeId(node->next, node->next->id);
}

TEVAPI int32_t TevListGetDataCount(TevList* list, int32_t id) {
  if (!list) return 0;
  int32_t count = 0;
  for (TevListNode* node = list->next; node; node = node->next)
    if (node->id == id) ++count;
  return count;
}

TEVAPI intptr_t TevListGetData(TevList* list, int32_t id, int32_t n) {
  if (!list || n < 0) return 0;
  for (TevListNode* node = list->next; node; node = node->next) {
    if (node->id != id) continue;
    if (n == 0) return node->data;
    --n;
  }
  return 0;
}

// Prints every node's id and data. The data is only printed, never followed:
// it is the caller's value and need not point anywhere.
TEVAPI void TevListPrint(TevList* list, int32_t id) {
  char line[96];
  std::snprintf(line, sizeof(line), "TevList ---- search id : %d\n", id);
  sys::debugOutput(line);
  if (!list) return;
  for (TevListNode* node = list->next; node; node = node->next) {
    std::snprintf(line, sizeof(line), "ID=%d / Data=%" PRIdPTR "\n", node->id, node->data);
    sys::debugOutput(line);
  }
}

}  // extern "C"
