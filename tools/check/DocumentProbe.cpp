/*
 * Passes a text through the scratch store and hands back what the store saved, parsed and with its
 * paths mapped, so that callers compare JSON values alone.
 */
#include "DocumentProbe.h"

#include "JsonText.h"
#include "ScratchStore.h"

DocumentProbe::DocumentProbe(ScratchStore& store) : m_store(store) {}

DocumentProbe::Reading DocumentProbe::Read(const std::string& text) {
  Reading reading;
  reading.loaded = m_store.Load(text);
  if (reading.loaded != 1) return reading;
  // A saved text that does not parse leaves written null although loaded is 1.
  if (!ParseJsonText(m_store.Save(), reading.written)) reading.written = Json::Value();
  MapPaths(reading.written);
  return reading;
}

DocumentProbe::Reading DocumentProbe::ReadWithoutAlarmTypeFiles(const std::string& text) {
  m_store.SetAlarmTypeFilesPresent(false);
  // The files must return on both ways out, since later reads go through the same store.
  try {
    Reading reading = Read(text);
    m_store.SetAlarmTypeFilesPresent(true);
    return reading;
  } catch (...) {
    m_store.SetAlarmTypeFilesPresent(true);
    throw;
  }
}

bool DocumentProbe::IsFallbackPath(const std::string& text) const {
  return m_store.IsFallbackPath(text);
}

void DocumentProbe::MapPaths(Json::Value& value) const {
  if (value.isString()) {
    value = Json::Value(m_store.RealPath(value.asString()));
  } else if (value.isObject() || value.isArray()) {
    // Members are taken by reference, so texts at any depth are replaced in place.
    for (Json::Value& member : value) MapPaths(member);
  }
}
