/*
 * Fixes how ObserverList behaves when it is changed while a delivery runs, from inside an observer
 * or from another thread. The local Observer notes each kind it is given and then runs an optional
 * body, and it is in these bodies that the tests change the list, throw or sleep. The threaded
 * tests keep a delivery open by sleeping and check that other calls wait for it. The list is given
 * plain pointers, so the observers, including those in vectors, must stay in place while they are
 * registered.
 */
#include "ObserverList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

struct Param {
  int kind;
};

struct Observer {
  std::function<void(const Param&)> body;
  std::vector<int> seen;
  void OnConfigChanged(const Param& param) {
    // Noted before body runs, so a call whose body throws still shows up in seen.
    seen.push_back(param.kind);
    // Calling an empty std::function would throw, and tests set body to nullptr to silence an
    // observer.
    if (body) body(param);
  }
};

using List = LocalConfigLogical::ObserverList<Observer>;

TEST(ObserverList, DeliversInRegistrationOrderWithoutDuplicates) {
  List list;
  std::vector<char> order;
  Observer a, b, c;
  a.body = [&](const Param&) { order.push_back('A'); };
  b.body = [&](const Param&) { order.push_back('B'); };
  c.body = [&](const Param&) { order.push_back('C'); };
  EXPECT_TRUE(list.Add(&a));
  EXPECT_TRUE(list.Add(&b));
  // A repeated Add answers true but creates no second entry, so the delivery gives A, B, C. Null
  // is refused with false.
  EXPECT_TRUE(list.Add(&a));
  EXPECT_TRUE(list.Add(&c));
  EXPECT_FALSE(list.Add(nullptr));
  list.Deliver(Param{1});
  EXPECT_EQ(order, (std::vector<char>{'A', 'B', 'C'}));

  list.Remove(&a);  // registered twice, removed once: gone
  list.Remove(&a);  // not registered: no effect
  list.Deliver(Param{2});
  EXPECT_EQ(a.seen, (std::vector<int>{1}));
  EXPECT_EQ(b.seen, (std::vector<int>{1, 2}));
}

TEST(ObserverList, ObserversMayChangeTheListFromInsideADelivery) {
  List list;
  Observer first, second, third, added;
  // `first` removes `second` (not yet called) and adds `added`, then removes itself.
  first.body = [&](const Param&) {
    list.Remove(&second);
    list.Add(&added);
    list.Remove(&first);
  };
  list.Add(&first);
  list.Add(&second);
  list.Add(&third);

  list.Deliver(Param{5});
  EXPECT_EQ(first.seen, (std::vector<int>{5}));
  EXPECT_TRUE(second.seen.empty()) << "removed during the delivery before its turn";
  EXPECT_EQ(third.seen, (std::vector<int>{5}));
  EXPECT_TRUE(added.seen.empty()) << "added during a delivery: first called by the next";
  // Three were registered, two removed and one added, which leaves third and added.
  EXPECT_EQ(list.Size(), 2u);

  list.Deliver(Param{6});
  EXPECT_EQ(first.seen, (std::vector<int>{5}));
  EXPECT_EQ(third.seen, (std::vector<int>{5, 6}));
  EXPECT_EQ(added.seen, (std::vector<int>{6}));
}

// Many observers registered from inside a delivery make the list grow while
// it is walked: the delivery still reaches each earlier observer once, in
// order, and none of the new ones (AddressSanitizer watches the walk).
TEST(ObserverList, ListGrowingDuringADeliveryIsWalkedToItsOldEnd) {
  List list;
  std::vector<char> order;
  // 200 additions against three entries: a list that keeps its entries in one block has to move
  // them during the walk. The vector has its full size from the start because the list holds the
  // addresses of its elements.
  std::vector<Observer> added(200);
  Observer first, second, third;
  first.body = [&](const Param&) {
    order.push_back('1');
    for (Observer& observer : added) list.Add(&observer);
  };
  second.body = [&](const Param&) { order.push_back('2'); };
  third.body = [&](const Param&) { order.push_back('3'); };
  list.Add(&first);
  list.Add(&second);
  list.Add(&third);

  list.Deliver(Param{1});
  EXPECT_EQ(order, (std::vector<char>{'1', '2', '3'}));
  for (const Observer& observer : added) EXPECT_TRUE(observer.seen.empty());

  // With its body gone, first changes nothing during the second delivery, which reaches all 3 +
  // 200 entries.
  first.body = nullptr;
  list.Deliver(Param{2});
  EXPECT_EQ(third.seen, (std::vector<int>{1, 2}));
  for (const Observer& observer : added) EXPECT_EQ(observer.seen, (std::vector<int>{2}));
  EXPECT_EQ(list.Size(), 203u);
}

TEST(ObserverList, AThrowingObserverLeavesTheListUsable) {
  List list;
  Observer thrower, other;
  thrower.body = [&](const Param&) {
    // The removal must last although the exception cuts the walk short, hence a size of 1
    // afterwards.
    list.Remove(&other);
    throw 7;
  };
  list.Add(&thrower);
  list.Add(&other);
  EXPECT_THROW(list.Deliver(Param{1}), int);
  EXPECT_EQ(list.Size(), 1u);
  thrower.body = nullptr;
  list.Deliver(Param{2});  // no deadlock: the lock was released
  EXPECT_EQ(thrower.seen, (std::vector<int>{1, 2}));
  EXPECT_TRUE(other.seen.empty());
}

TEST(ObserverList, RemovalFromAnotherThreadWaitsForTheDeliveryInProgress) {
  List list;
  Observer slow;
  std::atomic<bool> inside{false}, removed{false};
  std::atomic<bool> removedDuringDelivery{false};
  slow.body = [&](const Param&) {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Read at the end of the sleep: had Remove returned while this body was still running, the
    // main thread would have set removed by now.
    removedDuringDelivery = removed.load();
  };
  list.Add(&slow);
  // The delivery gets its own thread, and the main thread waits for inside so that it calls Remove
  // only after the body has been entered.
  std::thread ui([&] { list.Deliver(Param{1}); });
  while (!inside) std::this_thread::yield();
  list.Remove(&slow);
  removed = true;
  ui.join();
  EXPECT_FALSE(removedDuringDelivery);
  // Once Remove has returned, the observer is not called again, which is what lets its owner
  // destroy it at that point.
  list.Deliver(Param{2});
  EXPECT_EQ(slow.seen, (std::vector<int>{1}));
}

// Deliveries of two threads never overlap, and registrations of several
// threads that waited for a delivery all go through once it ends.
TEST(ObserverList, OtherThreadsWaitForTheDeliveryInProgressAndAllGoOn) {
  List list;
  Observer slow;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false}, entered{false};
  slow.body = [&](const Param&) {
    // The counter reaches 2 only if a second delivery enters the body before the first has left
    // it.
    if (++inside > 1) overlapped = true;
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    --inside;
  };
  list.Add(&slow);
  std::thread first([&] { list.Deliver(Param{1}); });
  while (!entered) std::this_thread::yield();
  std::thread second([&] { list.Deliver(Param{2}); });
  std::vector<Observer> added(4);
  std::vector<std::thread> registrars;
  for (Observer& observer : added) {
    // Capturing the loop variable, itself a reference, binds to the vector element, so it stays
    // valid after the iteration ends.
    registrars.emplace_back([&list, &observer] {
      // Add, Remove, Add ends with one entry per observer in whatever order the threads run: 4
      // plus slow makes 5.
      list.Add(&observer);
      list.Remove(&observer);
      list.Add(&observer);
    });
  }
  first.join();
  second.join();
  for (std::thread& registrar : registrars) registrar.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(slow.seen.size(), 2u);
  EXPECT_EQ(list.Size(), 5u);
  list.Deliver(Param{3});
  // Only the last kind is compared, because an observer registered before the second delivery
  // began may have seen 2 as well.
  for (const Observer& observer : added) EXPECT_EQ(observer.seen.back(), 3);
}

}  // namespace
