#include "ChangeRecorder.h"

using namespace LocalConfigLogical;

ChangeRecorder::ChangeRecorder() = default;

void ChangeRecorder::OnConfigChanged(const IGeneralConfigObserver::Param& param) {
  Record("General", param.kind);
}

void ChangeRecorder::OnConfigChanged(const IVideoConfigObserver::Param& param) {
  Record("Video", param.kind);
}

void ChangeRecorder::OnConfigChanged(const IFileStorageConfigObserver::Param& param) {
  Record("FileStorage", param.kind);
}

void ChangeRecorder::OnConfigChanged(const IAlarmConfigObserver::Param& param) {
  Record("Alarm", param.kind);
}

void ChangeRecorder::OnConfigChanged(const IKeyConfigObserver::Param& param) {
  Record("Key", param.kind);
}

void ChangeRecorder::OnConfigChanged(const ITvWallConfigObserver::Param& param) {
  Record("TvWall", param.kind);
}

std::vector<std::string> ChangeRecorder::Lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

void ChangeRecorder::Record(const char* section, std::int32_t kind) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.push_back(std::string(section) + " kind " + std::to_string(kind));
}
