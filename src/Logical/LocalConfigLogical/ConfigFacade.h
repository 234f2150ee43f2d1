// The operations that every section facade forwards to its manager unchanged.
// A facade holds a plain pointer to the manager that the store owns; without
// a manager it answers `NoManager` from int32 operations and false from the
// observer operations.
#pragma once

#include <cstdint>

#include <json/json.h>
#include <pugixml.hpp>

namespace LocalConfigLogical {

template <class Interface, class Manager, class Record, class Observer, std::int32_t Type,
          std::int32_t NoManager = -1>
class ConfigFacade : public Interface {
 public:
  explicit ConfigFacade(Manager* manager) : m_manager(manager) {}

  std::int32_t GetConfigType() override { return Type; }
  std::int32_t PacketXmlDoc(pugi::xml_node& parent) override {
    return m_manager ? m_manager->PacketXmlDoc(parent) : NoManager;
  }
  std::int32_t ResetConfig() override { return m_manager ? m_manager->ResetConfig() : NoManager; }
  std::int32_t SetDefaultConfig(const Record& config) override {
    return m_manager ? m_manager->SetDefaultConfig(config) : NoManager;
  }
  std::int32_t GetConfig(Record& out) override {
    return m_manager ? m_manager->GetConfig(out) : NoManager;
  }
  std::int32_t GetDefaultConfig(Record& out) override {
    return m_manager ? m_manager->GetDefaultConfig(out) : NoManager;
  }
  bool RegisterObserver(Observer* observer) override {
    return m_manager ? m_manager->RegisterObserver(observer) : false;
  }
  bool UnregisterObserver(Observer* observer) override {
    return m_manager ? m_manager->UnregisterObserver(observer) : false;
  }

  // Store-only: writes the current record into `doc`.
  std::int32_t PacketJsonValue(Json::Value& doc) {
    return m_manager ? m_manager->PacketJsonValue(doc) : NoManager;
  }

  Manager* GetManager() const { return m_manager; }

 protected:
  ~ConfigFacade() = default;
  Manager* const m_manager;
};

}  // namespace LocalConfigLogical
