// The observers of one section, in order of registration, without duplicates.
// The list does not own the observers. They are kept side by side in one
// array rather than in linked nodes: a delivery then walks them without
// waiting on each node for the address of the next.
//
// A delivery calls every observer registered when it starts. While a delivery
// runs, registrations from other threads wait for it to end, so no observer
// is called after its UnregisterObserver has returned. An observer may
// register or unregister observers of the same section from inside its
// callback: one removed then is not called later in that delivery, one added
// is first called by the next delivery.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace LocalConfigLogical {

template <class Observer>
class ObserverList {
 public:
  ObserverList() = default;
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;

  // Appends `observer` unless it is already registered. Null is refused.
  bool Add(Observer* observer) {
    if (observer == nullptr) return false;
    const Use use(*this);
    for (Observer* entry : m_entries) {
      if (entry == observer) return true;
    }
    m_entries.push_back(observer);
    return true;
  }

  // Removes the first entry equal to `observer`, if any.
  void Remove(Observer* observer) {
    const Use use(*this);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (*it != observer || *it == nullptr) continue;
      if (m_depth > 0) {
        *it = nullptr;  // a delivery on this thread is walking the list
        m_hasHoles = true;
      } else {
        m_entries.erase(it);
      }
      return;
    }
  }

  template <class Param>
  void Deliver(const Param& param) {
    const Use use(*this);
    const DeliveryScope scope(*this);
    // Entries appended from here on lie past `count`; removed ones turn null.
    // While this thread holds the list, it changes only through this
    // thread's own callbacks, and without erasing an entry; an entry is
    // read by its index, since an append may move the array.
    const std::size_t count = m_entries.size();
    for (std::size_t i = 0; i < count; ++i) {
      Observer* observer = m_entries[i];
      if (observer != nullptr) observer->OnConfigChanged(param);
    }
  }

  std::size_t Size() {
    const Use use(*this);
    std::size_t size = 0;
    for (Observer* entry : m_entries) size += entry != nullptr;
    return size;
  }

 private:
  // Holds the list for one operation: taken at once when no other thread
  // holds it (one atomic exchange, no mutex), waited for when one does, and
  // already held when this thread's own delivery called back into the list.
  // Given back, also when an observer throws, by the use that took it.
  class Use {
   public:
    explicit Use(ObserverList& list) : m_list(list), m_took(list.Take()) {}
    ~Use() {
      if (m_took) m_list.GiveBack();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    ObserverList& m_list;
    const bool m_took;
  };

  // Marks a delivery on this thread for its whole length, and tidies the
  // list when the outermost one ends (before the list is given back).
  class DeliveryScope {
   public:
    explicit DeliveryScope(ObserverList& list) : m_list(list) { ++m_list.m_depth; }
    ~DeliveryScope() {
      if (--m_list.m_depth == 0 && m_list.m_hasHoles) {
        auto& entries = m_list.m_entries;
        entries.erase(std::remove(entries.begin(), entries.end(), nullptr), entries.end());
        m_list.m_hasHoles = false;
      }
    }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

   private:
    ObserverList& m_list;
  };

  // True when this call took the list, false when this thread held it.
  bool Take() {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id holder;
    if (m_holder.compare_exchange_strong(holder, self)) return true;
    if (holder == self) return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counted before the next try, so that a holder that gives the list back
    // after that try fails sees the count and wakes this thread (told under
    // the mutex, which this thread keeps until it sleeps: nothing is lost).
    ++m_waiting;
    m_idle.wait(lock, [&] {
      holder = std::thread::id();
      return m_holder.compare_exchange_strong(holder, self);
    });
    --m_waiting;
    return true;
  }

  void GiveBack() {
    m_holder.store(std::thread::id());
    if (m_waiting.load() > 0) {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_idle.notify_all();
    }
  }

  std::vector<Observer*> m_entries;
  // The thread that holds the list; no thread's id when none does. The
  // entries, the depth and the holes belong to it.
  std::atomic<std::thread::id> m_holder{std::thread::id()};
  std::atomic<int> m_waiting{0};
  std::mutex m_mutex;  // for the waits only
  std::condition_variable m_idle;
  int m_depth = 0;
  bool m_hasHoles = false;
};

}  // namespace LocalConfigLogical
