// What every connection of the PostgreSQL peer must agree on: the advisory
// lock classes, the channels of change notices and the digest that stands
// for a user's key in the key's lock, its channel and its notices. The
// digest is the md5 of the key written without ambiguity (the first text's
// length, ":", both texts), computed by the server from the key's two texts:
// the parameters $1 and $2 of a statement about one key, or the columns
// key_first and key_second of one that tells every key.
#pragma once

#include <string>

namespace LocalDBLogical {

struct PostgresNames {
  // pg_advisory_xact_lock(CLASS, ID) classes: "LCFG" for a user's key (the
  // ID is the digest's first 32 bits), "LCSH" for creating the tables,
  // "LCPL" (ID 0) for changing the site policy.
  static constexpr int kKeyLockClass = 0x4C434647;
  static constexpr int kSchemaLockClass = 0x4C435348;
  static constexpr int kPolicyLockClass = 0x4C43504C;

  // The key's digest as SQL, of the key texts `first` and `second` (SQL
  // expressions of the peer's own, never values).
  static std::string KeyDigestSql(const char* first = "$1", const char* second = "$2") {
    return std::string("md5(length(") + first + "::text)::text || ':' || " + first +
           "::text || " + second + "::text)";
  }

  // Each key has a LISTEN/NOTIFY channel of its own, the prefix followed by
  // the key's digest (45 characters, within an identifier's 63), so that a
  // store wakes only the backends that watch its key. A notice's payload is
  // "DIGEST WHAT": the revision a store left, "policy" for a change of the
  // site policy, "told" for a document that reads otherwise than stored
  // (see ISitePolicyStore::TellKey). Builds before this one sent every
  // notice on the prefix's name alone ("local_config").
  static constexpr const char* kChannelPrefix = "local_config_";
  // The key's channel as SQL, computed by the server like the digest.
  static std::string KeyChannelSql(const char* first = "$1", const char* second = "$2") {
    return std::string("'") + kChannelPrefix + "' || " + KeyDigestSql(first, second);
  }
};

}  // namespace LocalDBLogical
