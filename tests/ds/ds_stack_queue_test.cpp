// ds_stack and ds_queue: order, compaction, copies and their text forms.
#include "ds/ds_builtins.h"
#include "ds/ds_stack.h"
#include "ds/ds_table.h"

#include "ds_test_util.h"

// Checks stacks and queues through the built-ins and, for queues, also through the native DsQueue
// functions and the fields of CDS_Queue. A queue hands out items by advancing its head and moves
// the rest to the front only once the head has passed half of the tail, so several tests look at
// the state around that move. Others cover copies, the text forms and which misuse is reported or
// passes silently.
class DsStackQueue : public DsTest {};

TEST_F(DsStackQueue, StackPopsInReverseThenUndefined) {
  int32_t s = static_cast<int32_t>(CallR(ds_stack_create, {}));
  Call(ds_stack_push, {R(s), R(1), R(2), R(3)});
  EXPECT_EQ(CallR(ds_stack_top, {R(s)}), 3);
  EXPECT_EQ(CallR(ds_stack_pop, {R(s)}), 3);
  EXPECT_EQ(CallR(ds_stack_pop, {R(s)}), 2);
  EXPECT_EQ(CallR(ds_stack_pop, {R(s)}), 1);
  EXPECT_TRUE(Call(ds_stack_pop, {R(s)}).IsUndefined());
  EXPECT_EQ(CallR(ds_stack_empty, {R(s)}), 1);
  EXPECT_TRUE(DsCapture::Reports().empty());
}

// Follows the head across the threshold. After 20 dequeues it equals half of the tail and nothing
// moves; the next one raises it to 21, and the 19 remaining items shift to the front.
TEST_F(DsStackQueue, QueueCompactsOnTheTwentyFirstDequeueOfForty) {
  int32_t q = static_cast<int32_t>(CallR(ds_queue_create, {}));
  for (int i = 1; i <= 40; ++i) Call(ds_queue_enqueue, {R(q), R(i)});
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(CallR(ds_queue_dequeue, {R(q)}), i);
  // The built-ins show only items and sizes, so the head and tail positions are read from the
  // queue object itself.
  auto* queue = static_cast<CDS_Queue*>(DsTableGet(&g_DsQueueTable, q));
  EXPECT_EQ(queue->m_head, 20);  // 20 is not above 40 / 2 yet
  EXPECT_EQ(CallR(ds_queue_dequeue, {R(q)}), 21);
  EXPECT_EQ(queue->m_head, 0);
  // The tail is one past the last item: 40 minus the 21 taken out leaves 19. The order is kept,
  // with 22 now first and 40 still last.
  EXPECT_EQ(queue->m_tail, 19);
  EXPECT_EQ(CallR(ds_queue_size, {R(q)}), 19);
  EXPECT_EQ(CallR(ds_queue_head, {R(q)}), 22);
  EXPECT_EQ(CallR(ds_queue_tail, {R(q)}), 40);
}

TEST_F(DsStackQueue, CompactionKeepsTextsAlive) {
  int32_t q = static_cast<int32_t>(CallR(ds_queue_create, {}));
  char text[8];
  for (int i = 0; i < 40; ++i) {
    // The buffer is overwritten for each item, so every queued text must be independent of it.
    // Eight bytes are enough for the longest one, "t39", and its terminator.
    snprintf(text, sizeof text, "t%d", i);
    Call(ds_queue_enqueue, {R(q), S(text)});
  }
  // Emptying all 40 crosses the move to the front while texts are still queued. A text released or
  // duplicated wrongly during the move would show up as a wrong value afterwards.
  for (int i = 0; i < 40; ++i) {
    snprintf(text, sizeof text, "t%d", i);
    EXPECT_EQ(Call(ds_queue_dequeue, {R(q)}).Str(), text);
  }
  EXPECT_TRUE(Call(ds_queue_dequeue, {R(q)}).IsUndefined());
}

TEST_F(DsStackQueue, QueueCopyWithItemInLastSlot) {
  int32_t a = static_cast<int32_t>(CallR(ds_queue_create, {}));
  int32_t b = static_cast<int32_t>(CallR(ds_queue_create, {}));
  // Sixteen items fill the starting capacity exactly, so the last one lies in the final slot. A
  // copy that stopped one slot short would lose the 16.
  for (int i = 1; i <= 16; ++i) Call(ds_queue_enqueue, {R(a), R(i)});
  Call(ds_queue_copy, {R(b), R(a)});
  EXPECT_EQ(CallR(ds_queue_tail, {R(b)}), 16);
  EXPECT_EQ(CallR(ds_queue_size, {R(b)}), 16);
}

TEST_F(DsStackQueue, QueueTextAfterDequeuesRoundTrips) {
  int32_t q = static_cast<int32_t>(CallR(ds_queue_create, {}));
  Call(ds_queue_enqueue, {R(q), R(1), S("two"), R(3)});
  // Moves the head to 1 but leaves the value in slot 0. The text stores all slots along with head
  // and tail, so the old 1 is written too, yet reading it back gives only 3 - 1 = 2 items.
  Call(ds_queue_dequeue, {R(q)});
  V text = Call(ds_queue_write, {R(q)});
  // tag 202, tail 3, head 1, capacity 16, then 16 value records
  EXPECT_EQ(text.Str().substr(0, 32), "CA000000030000000100000010000000");
  EXPECT_EQ(text.Str().substr(32, 24), "00000000000000000000F03F");  // the dequeued 1 is still there
  int32_t r = static_cast<int32_t>(CallR(ds_queue_create, {}));
  Call(ds_queue_read, {R(r), text});
  EXPECT_EQ(CallR(ds_queue_size, {R(r)}), 2);
  EXPECT_EQ(Call(ds_queue_dequeue, {R(r)}).Str(), "two");
  EXPECT_EQ(CallR(ds_queue_dequeue, {R(r)}), 3);
}

TEST_F(DsStackQueue, MissingValuesAndDoubleDestroy) {
  int32_t s = static_cast<int32_t>(CallR(ds_stack_create, {}));
  int32_t q = static_cast<int32_t>(CallR(ds_queue_create, {}));
  // A push without a value is reported, while an enqueue without one is ignored, so the count
  // stays at 1.
  Call(ds_stack_push, {R(s)});
  EXPECT_EQ(DsCapture::Reports().size(), 1u);
  Call(ds_queue_enqueue, {R(q)});
  EXPECT_EQ(DsCapture::Reports().size(), 1u);  // silent
  Call(ds_stack_destroy, {R(s)});
  EXPECT_EQ(DsCapture::Reports().size(), 1u);
  Call(ds_stack_destroy, {R(s)});
  EXPECT_EQ(DsCapture::Reports().size(), 2u);  // unlike lists, a second destroy reports
}

TEST_F(DsStackQueue, CopiesOntoThemselvesAreUnchanged) {
  int32_t s = static_cast<int32_t>(CallR(ds_stack_create, {}));
  int32_t q = static_cast<int32_t>(CallR(ds_queue_create, {}));
  Call(ds_stack_push, {R(s), S("s1"), S("s2")});
  Call(ds_queue_enqueue, {R(q), S("q1"), S("q2")});
  Call(ds_stack_copy, {R(s), R(s)});
  Call(ds_queue_copy, {R(q), R(q)});
  // The pops come in reverse and the dequeues in original order, so these checks cover the order
  // after a self-copy as well as the texts.
  EXPECT_EQ(Call(ds_stack_pop, {R(s)}).Str(), "s2");
  EXPECT_EQ(Call(ds_stack_pop, {R(s)}).Str(), "s1");
  EXPECT_EQ(Call(ds_queue_dequeue, {R(q)}).Str(), "q1");
  EXPECT_EQ(Call(ds_queue_dequeue, {R(q)}).Str(), "q2");
}

TEST_F(DsStackQueue, StackTextRoundTrip) {
  int32_t s = static_cast<int32_t>(CallR(ds_stack_create, {}));
  Call(ds_stack_push, {R(s), R(1), S("ab")});
  V text = Call(ds_stack_write, {R(s)});
  // The item pushed first is written first, so reading the text back rebuilds the stack with "ab"
  // on top, and it is popped before the 1.
  EXPECT_EQ(text.Str(),
            "6600000002000000"
            "00000000000000000000F03F"
            "01000000020000006162");
  int32_t t = static_cast<int32_t>(CallR(ds_stack_create, {}));
  Call(ds_stack_read, {R(t), text});
  EXPECT_EQ(Call(ds_stack_pop, {R(t)}).Str(), "ab");
  EXPECT_EQ(CallR(ds_stack_pop, {R(t)}), 1);
}

TEST_F(DsStackQueue, NativeQueueEntryPoints) {
  int32_t q = DsQueueCreate();
  double numbers[] = {1, 2};
  int marker;
  void* pointers[] = {nullptr, &marker};
  // The two arrays are read side by side: a null pointer queues the number, any other pointer
  // queues the pointer itself. The first item is therefore 1 and the second is &marker, with its 2
  // unused.
  DsQueueEnqueueValues(q, 2, numbers, pointers);
  EXPECT_EQ(DsQueueSize(q), 2);
  V out;
  DsQueueDequeue(q, &out.v);
  EXPECT_EQ(out.Real(), 1);
  DsQueueDequeue(q, &out.v);
  EXPECT_EQ(out.Kind(), VALUE_PTR);
  EXPECT_EQ(out.v.ptr, &marker);
  EXPECT_EQ(DsQueueSize(-1), 0);
  DsQueueClear(q);
  EXPECT_EQ(DsQueueSize(q), 0);
  // A queue that does not exist is reported as the built-ins report it, a negative index (the
  // callers' "no queue") is left alone; the value stays as it was either way.
  struct Case {
    const char* what;
    // Lambdas without captures convert to this pointer type, so dequeue and clear can share one
    // table; the clear rows ignore the value.
    void (*call)(int32_t index, RValue* out);
    int32_t index;
    size_t reports;
  } cases[] = {
      {"dequeue, missing queue", [](int32_t i, RValue* o) { DsQueueDequeue(i, o); }, q + 1, 1},
      {"clear, missing queue", [](int32_t i, RValue*) { DsQueueClear(i); }, q + 1, 1},
      {"dequeue, negative", [](int32_t i, RValue* o) { DsQueueDequeue(i, o); }, -1, 0},
      {"clear, negative", [](int32_t i, RValue*) { DsQueueClear(i); }, -1, 0},
  };
  for (const Case& c : cases) {
    DsCapture::Clear();
    c.call(c.index, &out.v);
    // The value still holds the pointer from the second dequeue above, so a call that wrote to it
    // would change its kind.
    EXPECT_EQ(out.Kind(), VALUE_PTR) << c.what;
    // A count of 0 builds an empty vector, so one comparison checks both the number of reports and
    // their text.
    EXPECT_EQ(DsCapture::Reports(),
              std::vector<std::string>(c.reports, "Data structure with index does not exist."))
        << c.what;
  }
}
