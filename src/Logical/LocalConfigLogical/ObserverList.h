// The observers of one section, in order of registration, without duplicates.
// The list does not own the observers.
//
// A delivery calls every observer registered when it starts. While a delivery
// runs, registrations from other threads wait for it to end, so no observer
// is called after its UnregisterObserver has returned. An observer may
// register or unregister observers of the same section from inside its
// callback: one removed then is not called later in that delivery, one added
// is first called by the next delivery.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <thread>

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
    std::unique_lock<std::mutex> lock(m_mutex);
    WaitForOtherThreadsDelivery(lock);
    for (Observer* entry : m_entries) {
      if (entry == observer) return true;
    }
    m_entries.push_back(observer);
    return true;
  }

  // Removes the first entry equal to `observer`, if any.
  void Remove(Observer* observer) {
    std::unique_lock<std::mutex> lock(m_mutex);
    WaitForOtherThreadsDelivery(lock);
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
    std::unique_lock<std::mutex> lock(m_mutex);
    WaitForOtherThreadsDelivery(lock);
    DeliveryScope scope(*this, lock);
    // Entries appended from here on lie past `count`; removed ones turn null.
    const std::size_t count = m_entries.size();
    auto it = m_entries.begin();
    // The walk needs no lock: while the delivery is marked, other threads'
    // registrations wait, so the list changes only through this thread's
    // own callbacks (under the lock, and without erasing an entry).
    lock.unlock();
    for (std::size_t i = 0; i < count; ++i, ++it) {
      Observer* observer = *it;
      if (observer != nullptr) observer->OnConfigChanged(param);
    }
  }

  std::size_t Size() {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::size_t size = 0;
    for (Observer* entry : m_entries) size += entry != nullptr;
    return size;
  }

 private:
  // Marks a delivery on this thread for its whole length, also when an
  // observer throws, and tidies the list when the outermost one ends.
  class DeliveryScope {
   public:
    DeliveryScope(ObserverList& list, std::unique_lock<std::mutex>& lock)
        : m_list(list), m_lock(lock) {
      ++m_list.m_depth;
      m_list.m_deliveringThread = std::this_thread::get_id();
    }
    ~DeliveryScope() {
      if (!m_lock.owns_lock()) m_lock.lock();
      if (--m_list.m_depth == 0) {
        if (m_list.m_hasHoles) m_list.m_entries.remove(nullptr);
        m_list.m_hasHoles = false;
        m_list.m_deliveringThread = std::thread::id();
        if (m_list.m_waiting > 0) m_list.m_idle.notify_all();
      }
    }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

   private:
    ObserverList& m_list;
    std::unique_lock<std::mutex>& m_lock;
  };

  void WaitForOtherThreadsDelivery(std::unique_lock<std::mutex>& lock) {
    if (m_depth == 0) return;
    const std::thread::id self = std::this_thread::get_id();
    if (m_deliveringThread == self) return;
    // Counted, so that the end of a delivery wakes threads only when some
    // wait (it is told under the same lock, so no wake-up is lost).
    ++m_waiting;
    m_idle.wait(lock, [&] { return m_depth == 0 || m_deliveringThread == self; });
    --m_waiting;
  }

  std::list<Observer*> m_entries;
  std::mutex m_mutex;
  std::condition_variable m_idle;
  int m_depth = 0;
  std::thread::id m_deliveringThread;
  bool m_hasHoles = false;
  int m_waiting = 0;
};

}  // namespace LocalConfigLogical
