// The console's readers of request bodies (see RequestBodies): whatever the
// bytes, each either refuses with BodyError or gives texts that an argument
// vector holds as they are: no NUL, no field name that moves the split of
// FIELD=VALUE or reads as an option.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tools/console/RequestBodies.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

void CheckArgument(const std::string& text) { Check(text.find('\0') == std::string::npos); }

void CheckField(const std::string& field) {
  CheckArgument(field);
  Check(!field.empty() && field.find('=') == std::string::npos && field.front() != '-');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  try {
    for (const auto& change : RequestBodies::SettingChanges(body)) {
      CheckField(change.field);
      CheckArgument(change.value);
      CheckArgument(change.expected);
    }
  } catch (const BodyError&) {
  }
  try {
    Check(RequestBodies::Revision(body) >= 1);
  } catch (const BodyError&) {
  }
  try {
    const RequestBodies::PolicyChange change = RequestBodies::Policy(body);
    Check(!change.lock.empty() || !change.unlock.empty());
    for (const auto& lock : change.lock) {
      CheckField(lock.first);
      CheckArgument(lock.second);
    }
    for (const auto& field : change.unlock) CheckField(field);
  } catch (const BodyError&) {
  }
  try {
    Check(RequestBodies::DocumentOf(body, true).version >= 0);
    RequestBodies::DocumentOf(body, false);
  } catch (const BodyError&) {
  }
  return 0;
}
