// What every section manager has: a weak reference to itself, the observer
// list, the current and default records and one change flag per kind.
//
// The store holds each manager by a boost::shared_ptr. Announcing a change
// posts one task per raised kind to the UI message loop; the task holds only
// a weak reference, so a task that runs after its manager is gone delivers
// nothing.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <boost/enable_shared_from_this.hpp>
#include <boost/smart_ptr/bad_weak_ptr.hpp>
#include <boost/throw_exception.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <host/MessageLoop.h>

#include "ObserverList.h"

namespace LocalConfigLogical {

template <class Record, class Observer, std::size_t KindCount>
class ConfigManager
    : public boost::enable_shared_from_this<ConfigManager<Record, Observer, KindCount>> {
 public:
  using Param = typename Observer::Param;
  using Kinds = std::bitset<KindCount>;
  static constexpr std::size_t kKindCount = KindCount;

  virtual ~ConfigManager() = default;

  bool RegisterObserver(Observer* observer) { return m_observers.Add(observer); }
  bool UnregisterObserver(Observer* observer) {
    m_observers.Remove(observer);
    return true;
  }

  std::int32_t GetConfig(Record& out) const {
    out = m_current;
    return 0;
  }
  std::int32_t GetDefaultConfig(Record& out) const {
    out = m_default;
    return 0;
  }
  std::int32_t SetDefaultConfig(const Record& config) {
    m_default = config;
    return 0;
  }
  // Back to the built-in defaults; pending flags stay as they are.
  std::int32_t ResetConfig() {
    m_current = Record();
    return 0;
  }

  // Which kinds are raised and not yet announced.
  Kinds PendingKinds() const {
    Kinds kinds;
    for (std::size_t k = 0; k < KindCount; ++k) kinds[k] = m_changed[k];
    return kinds;
  }

 protected:
  ConfigManager() = default;

  // Clears every raised flag in ascending kind order and posts one task for
  // each, except for the kinds in `withheld`, which are cleared silently.
  // True when any flag was raised.
  bool AnnounceChanges(const Kinds& withheld = Kinds()) {
    bool any = false;
    Common::CMessageLoopForUI* loop = nullptr;  // looked up by the first post
    for (std::size_t kind = 0; kind < KindCount; ++kind) {
      if (!m_changed[kind]) continue;
      m_changed[kind] = false;
      any = true;
      if (withheld[kind]) continue;
      if (loop == nullptr) loop = Common::CMessageLoopForUI::GetInstance();
      Post(loop, static_cast<std::int32_t>(kind));
    }
    return any;
  }

  Record m_current;
  Record m_default;
  std::array<bool, KindCount> m_changed{};

 private:
  using Self = ConfigManager<Record, Observer, KindCount>;

  // A notification's task: the loop's own function task, holding the weak
  // reference and the Param itself. The callable it hands the loop is one
  // pointer, copied by boost::function without a call, so that the only
  // reference count changes of a notification are the weak reference's own
  // (taken and dropped) and the strong one held while it is delivered.
  class DeliveryTask final : public Common::CFunctionTask {
   public:
    DeliveryTask(boost::weak_ptr<Self> manager, const Param& param)
        : CFunctionTask(Run{this}, false), m_manager(std::move(manager)), m_param(param) {}

   private:
    struct Run {
      const DeliveryTask* task;
      void operator()() const { task->Deliver(); }
    };
    void Deliver() const {
      const boost::shared_ptr<Self> self = m_manager.lock();
      if (!self) return;
      self->m_observers.Deliver(m_param);
    }

    boost::weak_ptr<Self> m_manager;
    Param m_param;
  };

  void Post(Common::CMessageLoopForUI* loop, std::int32_t kind) {
    // Throws bad_weak_ptr if the manager is not owned by a shared pointer,
    // as taking a strong reference would; the weak one is taken directly,
    // which spares two atomic reference count changes per notification.
    boost::weak_ptr<Self> weak = this->weak_from_this();
    if (weak.expired()) boost::throw_exception(boost::bad_weak_ptr());
    Param param{};
    param.kind = kind;
    loop->PostTask(new DeliveryTask(std::move(weak), param));
  }

  ObserverList<Observer> m_observers;
};

}  // namespace LocalConfigLogical
