// What the fuzz target of the site policy's arithmetic holds for one input:
// three texts, split at NUL bytes, as a policy (a database row that anyone
// with the administrator's role may have edited), a stored document as a
// workstation reads it, and a document a writer stores over it. The target
// and the ordinary test that replays its kept inputs share it.
//
// The texts are taken as JsonCpp's writer makes them (the one every stored
// document and policy goes through), so that a byte that is not UTF-8,
// which that writer replaces, is no difference. Every reader of the locks
// then gets the locked value, and a store keeps the reader's own beneath.
#pragma once

#include "FuzzCheck.h"

#include <JsonObjectText.h>
#include <SectionKeyTables.h>
#include <SitePolicy.h>
#include <StoredKeyValues.h>
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace site_policy_checks {

// The text as the writer makes it when it is a JSON object; else as it is.
inline std::string AsWritten(const std::string& text) {
  Json::Value root;
  return LocalDBLogical::ReadJsonObject(text, root) ? root.toStyledString() : text;
}

inline void Check(const std::string& input) {
  using LocalDBLogical::ReadJsonObject;
  using LocalDBLogical::SitePolicy;
  const std::size_t first = input.find('\0');
  const std::size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
  const std::string policy = input.substr(0, first);
  const std::string document =
      first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
  const std::string written = second == std::string::npos ? document : input.substr(second + 1);

  // Any text, as it stands.
  const SitePolicy::Locks raw = SitePolicy::LocksOf(policy);
  std::vector<std::string> overridden;
  SitePolicy::Apply(document, raw);
  SitePolicy::KeepOwn(written, document, raw, overridden);
  FuzzCheck(SitePolicy::Apply(document, {}) == document, "no lock changes nothing read");
  FuzzCheck(SitePolicy::KeepOwn(written, document, {}, overridden) == written && overridden.empty(),
          "no lock changes nothing stored");

  // Written once, a policy reads back as the same locks.
  const SitePolicy::Locks locks = SitePolicy::LocksOf(SitePolicy::TextOf(raw));
  FuzzCheck(locks.size() == raw.size(), "a policy written keeps every lock");
  FuzzCheck(SitePolicy::LocksOf(SitePolicy::TextOf(locks)) == locks,
          "a policy written reads back as written");

  const std::string own = AsWritten(document);
  const std::string mine = AsWritten(written);
  Json::Value read;
  Json::Value ownRoot;
  if (ReadJsonObject(SitePolicy::Apply(own, locks), read) && ReadJsonObject(own, ownRoot)) {
    for (const auto& lock : locks) {
      const LocalConfigLogical::StoredKey* key = LocalConfigLogical::FindStoredKey(lock.first);
      FuzzCheck(key != nullptr, "only keys that sections write are locked");
      const Json::Value* value = LocalDBLogical::StoredKeyValue(read, *key);
      // A group the document lacks is not made for a lock.
      const bool hasGroup = ownRoot.isMember(key->group) && ownRoot[key->group].isObject();
      if (hasGroup && !key->inEnableIvs) {
        FuzzCheck(value != nullptr && *value == lock.second, "every reader gets the locked value");
      }
    }
  }
  Json::Value stored;
  Json::Value writtenRoot;
  if (ReadJsonObject(SitePolicy::KeepOwn(mine, own, locks, overridden), stored) &&
      ReadJsonObject(own, ownRoot) && ReadJsonObject(mine, writtenRoot)) {
    for (const auto& lock : locks) {
      const LocalConfigLogical::StoredKey* key = LocalConfigLogical::FindStoredKey(lock.first);
      const Json::Value* kept = LocalDBLogical::StoredKeyValue(stored, *key);
      const Json::Value* had = LocalDBLogical::StoredKeyValue(ownRoot, *key);
      const bool holder = LocalDBLogical::StoredKeyValue(writtenRoot, *key) != nullptr;
      if (!holder) continue;
      FuzzCheck(had == nullptr ? kept == nullptr : kept != nullptr && *kept == *had,
              "a store keeps the user's own value of a locked field");
    }
  }
}

}  // namespace site_policy_checks
