// What every connection of the PostgreSQL peer must agree on: the advisory
// lock classes, the channel of change notices and the digest that stands for
// a user's key in the key's lock and in the notices. The digest is the md5
// of the key written without ambiguity (the first text's length, ":", both
// texts), computed by the server from the key texts bound as $1 and $2.
#pragma once

namespace LocalDBLogical {

struct PostgresNames {
  // pg_advisory_xact_lock(CLASS, ID) classes: "LCFG" for a user's key (the
  // ID is the digest's first 32 bits), "LCSH" for creating the tables.
  static constexpr int kKeyLockClass = 0x4C434647;
  static constexpr int kSchemaLockClass = 0x4C435348;

  // The LISTEN/NOTIFY channel; a notice's payload is "DIGEST REVISION".
  static constexpr const char* kChannel = "local_config";

  static constexpr const char* kKeyDigest =
      "md5(length($1::text)::text || ':' || $1::text || $2::text)";
};

}  // namespace LocalDBLogical
