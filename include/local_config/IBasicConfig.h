// What every configuration section offers, and the section type ids.
//
// Section interfaces are called by slot order from other plugins: the
// operations stand exactly in the order declared here and in each section's
// interface, and none of them declares a virtual destructor. The store owns
// every section; callers never delete one.
#pragma once

#include <cstdint>

#include <pugixml.hpp>

#include <host/Export.h>

namespace LocalConfigLogical {

// The section type ids that ILocalConfig::GetConfigInterface takes and that
// each section's GetConfigType answers.
enum LocalConfigType : std::int32_t {
  General = 1,
  Video = 2,
  FileStorage = 3,
  Alarm = 4,
  Key = 5,
  TvWall = 6,
};

class ORQ_INTERFACE IBasicConfig {
 public:
  // The section's LocalConfigType value.
  virtual std::int32_t GetConfigType() = 0;
  // Writes the current record in the legacy XML form under `parent`.
  virtual std::int32_t PacketXmlDoc(pugi::xml_node& parent) = 0;
  // Puts the current record back to its built-in defaults; announces nothing.
  virtual std::int32_t ResetConfig() = 0;

 protected:
  ~IBasicConfig() = default;
};

}  // namespace LocalConfigLogical
