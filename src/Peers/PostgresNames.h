// What every connection of the PostgreSQL peer must agree on: the advisory
// lock classes, the channels of change notices and the digest that stands
// for a user's key in the key's lock, its channel and its notices. The
// digest is the md5 of the key written without ambiguity (the first text's
// length, ":", both texts), computed by the server from the key texts bound
// as $1 and $2.
#pragma once

#include <string>

namespace LocalDBLogical {

struct PostgresNames {
  // pg_advisory_xact_lock(CLASS, ID) classes: "LCFG" for a user's key (the
  // ID is the digest's first 32 bits), "LCSH" for creating the tables.
  static constexpr int kKeyLockClass = 0x4C434647;
  static constexpr int kSchemaLockClass = 0x4C435348;

  static constexpr const char* kKeyDigest =
      "md5(length($1::text)::text || ':' || $1::text || $2::text)";

  // Each key has a LISTEN/NOTIFY channel of its own, the prefix followed by
  // the key's digest (45 characters, within an identifier's 63), so that a
  // store wakes only the backends that watch its key. A notice's payload is
  // "DIGEST REVISION". Builds before this one sent every notice on the
  // prefix's name alone ("local_config").
  static constexpr const char* kChannelPrefix = "local_config_";
  // The key's channel as SQL, computed by the server like the digest.
  static std::string KeyChannelSql() {
    return std::string("'") + kChannelPrefix + "' || " + kKeyDigest;
  }
};

}  // namespace LocalDBLogical
