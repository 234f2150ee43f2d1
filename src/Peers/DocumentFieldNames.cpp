/*
 * Names a field through one replaceable function shared by all callers, or by its stored key when
 * none is set or the function answers empty.
 */
#include "DocumentFieldNames.h"

#include <utility>

namespace LocalDBLogical {

namespace {

// Built on first use, so it is ready even during static initialisation.
std::function<std::string(const std::string&)>& Namer() {
  static std::function<std::string(const std::string&)> namer;
  return namer;
}

}  // namespace

void NameDocumentFieldsBy(std::function<std::string(const std::string& storedKey)> namer) {
  Namer() = std::move(namer);
}

std::string DocumentFieldName(const std::string& group, const std::string& key) {
  const std::string stored = key.empty() ? group : group + "." + key;
  if (Namer()) {
    const std::string name = Namer()(stored);
    if (!name.empty()) return name;
  }
  return stored;
}

}  // namespace LocalDBLogical
