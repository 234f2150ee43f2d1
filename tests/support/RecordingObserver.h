// An observer of any section that records the kinds it is told of.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

template <class ObserverInterface>
class RecordingObserver : public ObserverInterface {
 public:
  using Param = typename ObserverInterface::Param;

  void OnConfigChanged(const Param& param) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_kinds.push_back(param.kind);
    }
    if (m_onChange) m_onChange(param.kind);
  }

  std::vector<std::int32_t> Kinds() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kinds;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kinds.clear();
  }
  // Runs inside each delivery, after the kind is recorded.
  void OnChange(std::function<void(std::int32_t)> action) { m_onChange = std::move(action); }

 private:
  std::mutex m_mutex;
  std::vector<std::int32_t> m_kinds;
  std::function<void(std::int32_t)> m_onChange;
};
