// An observer of all six sections that writes down each change kind it is
// told of, as "Video kind 10", in the order of delivery. Deliveries come on
// the UI thread; the lines are read on the tool's own thread.
#pragma once

#include <local_config/LocalConfig.h>

#include <mutex>
#include <string>
#include <vector>

class ChangeRecorder : public LocalConfigLogical::IGeneralConfigObserver,
                       public LocalConfigLogical::IVideoConfigObserver,
                       public LocalConfigLogical::IFileStorageConfigObserver,
                       public LocalConfigLogical::IAlarmConfigObserver,
                       public LocalConfigLogical::IKeyConfigObserver,
                       public LocalConfigLogical::ITvWallConfigObserver {
 public:
  ChangeRecorder();
  ChangeRecorder(const ChangeRecorder&) = delete;
  ChangeRecorder& operator=(const ChangeRecorder&) = delete;

  void OnConfigChanged(const IGeneralConfigObserver::Param& param) override;
  void OnConfigChanged(const IVideoConfigObserver::Param& param) override;
  void OnConfigChanged(const IFileStorageConfigObserver::Param& param) override;
  void OnConfigChanged(const IAlarmConfigObserver::Param& param) override;
  void OnConfigChanged(const IKeyConfigObserver::Param& param) override;
  void OnConfigChanged(const ITvWallConfigObserver::Param& param) override;

  std::vector<std::string> Lines() const;

 private:
  void Record(const char* section, std::int32_t kind);

  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};
