#include "PostgresSchema.h"

#include <vector>

#include "BuiltText.h"
#include "LocalConfigHistory.h"
#include "PostgresNames.h"

namespace LocalDBLogical {

namespace {

const char kUndefinedTable[] = "42P01";
const char kInsufficientPrivilege[] = "42501";

// The number of revisions a key keeps until the site changes it, as the
// steps below write it. A step that a site has run is not run there again:
// a database made before a change of the number keeps the one it was made
// with, in its setting and in the trigger's fallback.
constexpr auto kDefaultKeepText = Decimal<ILocalConfigHistory::kDefaultKeep>();

constexpr auto kStoreDefaultKeep =
    "INSERT INTO local_config_setting (name, value) VALUES ('history_keep', " + kDefaultKeepText +
    ")"
    " ON CONFLICT (name) DO NOTHING";

constexpr auto kKeepEditedFunction =
    "CREATE OR REPLACE FUNCTION local_config_keep_edited() RETURNS trigger"
    " LANGUAGE plpgsql AS $body$"
    " BEGIN"
    " EXECUTE format('INSERT INTO %1$I.local_config_revision"
    " (key_first, key_second, revision, stored_at, document)"
    " SELECT $1, $2, $3, $4, $5 WHERE coalesce((SELECT value FROM %1$I.local_config_setting"
    " WHERE name = ''history_keep''), " +
    kDefaultKeepText +
    ") > 0 ON CONFLICT DO NOTHING', TG_TABLE_SCHEMA)"
    " USING OLD.key_first, OLD.key_second, OLD.revision, OLD.stored_at, OLD.document;"
    " NEW.revision := OLD.revision + 1;"
    " NEW.stored_at := NULL;"
    " RETURN NEW;"
    " END $body$";

// The trigger's function once revisions record who stored them: the
// replaced document keeps its author in its revision, and the text edited
// by hand is the next revision, of unknown time and author.
constexpr auto kKeepEditedWithAuthorFunction =
    "CREATE OR REPLACE FUNCTION local_config_keep_edited() RETURNS trigger"
    " LANGUAGE plpgsql AS $body$"
    " BEGIN"
    " EXECUTE format('INSERT INTO %1$I.local_config_revision"
    " (key_first, key_second, revision, stored_at, document,"
    " stored_by, stored_on, stored_with, stored_role)"
    " SELECT $1, $2, $3, $4, $5, $6, $7, $8, $9"
    " WHERE coalesce((SELECT value FROM %1$I.local_config_setting"
    " WHERE name = ''history_keep''), " +
    kDefaultKeepText +
    ") > 0 ON CONFLICT DO NOTHING', TG_TABLE_SCHEMA)"
    " USING OLD.key_first, OLD.key_second, OLD.revision, OLD.stored_at, OLD.document,"
    " OLD.stored_by, OLD.stored_on, OLD.stored_with, OLD.stored_role;"
    " NEW.revision := OLD.revision + 1;"
    " NEW.stored_at := NULL;"
    " NEW.stored_by := NULL;"
    " NEW.stored_on := NULL;"
    " NEW.stored_with := NULL;"
    " NEW.stored_role := NULL;"
    " RETURN NEW;"
    " END $body$";

// The steps from an empty database (or one that already holds an older
// local_config of the three columns, made by hand) to each version.
struct SchemaStep {
  int version;
  std::vector<const char*> statements;
};

const SchemaStep kSteps[] = {
    {1,
     {"CREATE TABLE IF NOT EXISTS local_config ("
      " key_first text NOT NULL,"
      " key_second text NOT NULL,"
      " document text NOT NULL,"
      " PRIMARY KEY (key_first, key_second))",
      "ALTER TABLE local_config"
      " ADD COLUMN IF NOT EXISTS revision bigint NOT NULL DEFAULT 1,"
      " ADD COLUMN IF NOT EXISTS stored_at timestamptz NOT NULL DEFAULT now()"}},
    // The history: each document a write replaced, by key and revision, and
    // the number kept per key.
    {2,
     {"CREATE TABLE IF NOT EXISTS local_config_revision ("
      " key_first text NOT NULL,"
      " key_second text NOT NULL,"
      " revision bigint NOT NULL,"
      " stored_at timestamptz NOT NULL,"
      " document text NOT NULL,"
      " PRIMARY KEY (key_first, key_second, revision))",
      "CREATE TABLE IF NOT EXISTS local_config_setting ("
      " name text PRIMARY KEY,"
      " value bigint NOT NULL)",
      kStoreDefaultKeep.c_str()}},
    // A document changed past the peer (an UPDATE of local_config by hand
    // that leaves its revision) would take the number and time of the one
    // it replaced, which no table would hold any more: the trigger keeps
    // the replaced one as its revision and makes the new text the next
    // revision, of unknown time (NULL), as the SQLite peer counts it. The
    // revision table is found beside the edited one, whatever the editor's
    // search_path.
    {3,
     {"ALTER TABLE local_config ALTER COLUMN stored_at DROP NOT NULL",
      "ALTER TABLE local_config_revision ALTER COLUMN stored_at DROP NOT NULL",
      kKeepEditedFunction.c_str(),
      "DROP TRIGGER IF EXISTS local_config_keep_edited ON local_config",
      "CREATE TRIGGER local_config_keep_edited BEFORE UPDATE ON local_config FOR EACH ROW"
      " WHEN (OLD.document IS DISTINCT FROM NEW.document AND OLD.revision = NEW.revision)"
      " EXECUTE FUNCTION local_config_keep_edited()"}},
    // Which fields are kept per workstation, by stored key name; a field
    // without a row has its default.
    {4,
     {"CREATE TABLE IF NOT EXISTS local_config_field_scope ("
      " name text PRIMARY KEY,"
      " scope text NOT NULL CHECK (scope IN ('workstation', 'roaming')))",
      // The revisions that a workstation merged from a change it kept
      // through an outage and the changes stored meanwhile, for every
      // workstation's history to mark.
      "CREATE TABLE IF NOT EXISTS local_config_merge ("
      " key_first text NOT NULL,"
      " key_second text NOT NULL,"
      " revision bigint NOT NULL,"
      " workstation text NOT NULL,"
      " PRIMARY KEY (key_first, key_second, revision))"}},
    // Who stored each document: the operating-system user, the
    // workstation, the program and the session's database role, on the
    // current row and on each revision; NULL where not known (every row
    // stored before this step).
    {5,
     {"ALTER TABLE local_config"
      " ADD COLUMN IF NOT EXISTS stored_by text,"
      " ADD COLUMN IF NOT EXISTS stored_on text,"
      " ADD COLUMN IF NOT EXISTS stored_with text,"
      " ADD COLUMN IF NOT EXISTS stored_role text",
      "ALTER TABLE local_config_revision"
      " ADD COLUMN IF NOT EXISTS stored_by text,"
      " ADD COLUMN IF NOT EXISTS stored_on text,"
      " ADD COLUMN IF NOT EXISTS stored_with text,"
      " ADD COLUMN IF NOT EXISTS stored_role text",
      kKeepEditedWithAuthorFunction.c_str()}},
    // The site's defaults: the default configuration the site administrator
    // gave every user, and its version, which a user without a document
    // gets as their first one.
    {6,
     {"CREATE TABLE IF NOT EXISTS local_config_site_default ("
      " singleton boolean PRIMARY KEY DEFAULT true CHECK (singleton),"
      " version bigint NOT NULL,"
      " document text NOT NULL,"
      " stored_at timestamptz NOT NULL DEFAULT now())"}},
    // The site policy: the fields the site administrator locks for every
    // user, as numbered revisions, the newest in force, each with who
    // stored it. Every role reads it (a workstation applies it to what it
    // loads); only the tables' owner, the site administrator's role,
    // stores it.
    {7,
     {"CREATE TABLE IF NOT EXISTS local_config_policy ("
      " revision bigint PRIMARY KEY,"
      " document text NOT NULL,"
      " stored_at timestamptz NOT NULL DEFAULT now(),"
      " stored_by text,"
      " stored_on text,"
      " stored_with text,"
      " stored_role text)",
      "GRANT SELECT ON local_config_policy TO PUBLIC"}},
};

const char kReadVersion[] = "SELECT version FROM local_config_schema";


const char kCreateVersionTable[] =
    "CREATE TABLE IF NOT EXISTS local_config_schema ("
    " singleton boolean PRIMARY KEY DEFAULT true CHECK (singleton),"
    " version integer NOT NULL)";

const char kWriteVersion[] =
    "INSERT INTO local_config_schema (version) VALUES ($1::integer)"
    " ON CONFLICT (singleton) DO UPDATE SET version = EXCLUDED.version";

bool Newer(PostgresConnection& connection, int version) {
  if (version <= PostgresSchema::kCurrentVersion) return false;
  connection.SetError(connection.ServerText() + " holds settings tables of schema version " +
                      std::to_string(version) + ", newer than this program knows (" +
                      std::to_string(PostgresSchema::kCurrentVersion) + "); they were left alone");
  return true;
}

// A role that may not create or change the tables (a workstations' role
// granted only what the commands of a workstation need) is told whose work
// that is, with the server's words: `version` is the one the database was
// found at, 0 for none.
std::string NotTheOwner(PostgresConnection& connection, int version) {
  const std::string refusal = connection.LastRefusal();
  const auto named = connection.Execute("reading the role of", "SELECT current_user");
  const std::string role =
      named ? "role '" + PostgresConnection::Value(named, 0, 0) + "'" : std::string("this role");
  const std::string owner = "the site administrator's role, which owns the tables, ";
  if (version == 0) {
    return connection.ServerText() + " holds no settings tables yet, and " +
           role + " may not create them: " + owner + "creates them on its first run (" + refusal + ")";
  }
  return connection.ServerText() + " holds settings tables of schema version " +
         std::to_string(version) + ", older than this program's (" +
         std::to_string(PostgresSchema::kCurrentVersion) + "), and " + role +
         " may not migrate them: " + owner + "migrates them on its next run (" + refusal + ")";
}

// Runs the missing steps in one transaction under the schema lock; a
// connection that waited for another one's creation finds it done.
// `found`: the version the database was found at (0 for none).
bool Migrate(PostgresConnection& connection, int found) {
  if (!connection.ExecuteScript("preparing the settings tables in", connection.BeginStatements())) {
    return false;
  }
  const auto fail = [&] {
    const std::string reason = connection.LastError();
    const bool notOwner = connection.LastSqlState() == kInsufficientPrivilege;
    connection.Execute("rolling back in", "ROLLBACK");
    connection.SetError(notOwner ? NotTheOwner(connection, found) : reason);
    return false;
  };
  const std::string lockClass = std::to_string(PostgresNames::kSchemaLockClass);
  if (!connection.Execute("preparing the settings tables in",
                          "SELECT pg_advisory_xact_lock($1::integer, 0)", {&lockClass}) ||
      !connection.Execute("creating the settings tables in", kCreateVersionTable)) {
    return fail();
  }
  const auto stored = connection.Execute("reading the schema version in", kReadVersion);
  if (!stored) return fail();
  const std::string text = PostgresConnection::Value(stored, 0, 0);
  const int version = text.empty() ? 0 : std::stoi(text);
  if (Newer(connection, version)) {
    const std::string reason = connection.LastError();
    connection.Execute("rolling back in", "ROLLBACK");
    connection.SetError(reason);
    return false;
  }
  for (const SchemaStep& step : kSteps) {
    if (step.version <= version) continue;
    for (const char* statement : step.statements) {
      if (!connection.Execute("creating the settings tables in", statement)) return fail();
    }
  }
  const std::string current = std::to_string(PostgresSchema::kCurrentVersion);
  if (!connection.Execute("recording the schema version in", kWriteVersion, {&current})) {
    return fail();
  }
  const auto committed = connection.Execute("creating the settings tables in", "COMMIT");
  if (!PostgresConnection::Committed(committed)) {
    if (committed)
      connection.SetError("creating the settings tables in " + connection.ServerText() +
                          " failed: rolled back");
    return false;
  }
  return true;
}

}  // namespace

const int PostgresSchema::kCurrentVersion = 7;

// row_security_active answers for this session's role: false for the
// tables' owner, a superuser or a role with BYPASSRLS. A role that may not
// read the scope table (one granted only what an older schema needed)
// reads every field with its default scope.
const char* const PostgresSchema::kAccessColumns =
    "current_user,"
    " coalesce(row_security_active(to_regclass('local_config')), false)"
    " OR coalesce(row_security_active(to_regclass('local_config_revision')), false)"
    " OR coalesce(row_security_active(to_regclass('local_config_merge')), false),"
    " coalesce(has_table_privilege(to_regclass('local_config_field_scope'), 'SELECT'), false),"
    " coalesce(has_table_privilege(to_regclass('local_config_site_default'), 'SELECT'), false),"
    " coalesce(has_table_privilege(to_regclass('local_config_policy'), 'SELECT'), false)";

PostgresSchema::Access PostgresSchema::AccessOf(const PostgresConnection::Result& result,
                                                int first) {
  Access access;
  access.known = true;
  access.role = PostgresConnection::Value(result, 0, first);
  access.ownRowsOnly = PostgresConnection::Value(result, 0, first + 1) == "t";
  access.scopesReadable = PostgresConnection::Value(result, 0, first + 2) == "t";
  access.siteDefaultsReadable = PostgresConnection::Value(result, 0, first + 3) == "t";
  access.policyReadable = PostgresConnection::Value(result, 0, first + 4) == "t";
  return access;
}

bool PostgresSchema::Prepare(PostgresConnection& connection) {
  Access access;
  return Prepare(connection, access);
}

bool PostgresSchema::Prepare(PostgresConnection& connection, Access& access) {
  access = Access();
  // The common case, a database at the current version, costs one query,
  // which also tells what the role may do with the tables.
  const std::string readVersion =
      std::string("SELECT version, ") + kAccessColumns + " FROM local_config_schema";
  const auto stored = connection.Execute("reading the schema version in", readVersion.c_str());
  int version = 0;
  if (stored) {
    const std::string text = PostgresConnection::Value(stored, 0, 0);
    version = text.empty() ? 0 : std::stoi(text);
    if (version == kCurrentVersion) {
      access.known = true;
      access = AccessOf(stored, 1);
      return true;
    }
    if (Newer(connection, version)) return false;
  } else if (connection.LastSqlState() != kUndefinedTable) {
    return false;
  }
  return Migrate(connection, version);
}

bool PostgresSchema::Readable(PostgresConnection& connection) {
  const auto tables = connection.Execute(
      "reading the settings tables of",
      "SELECT to_regclass('local_config') IS NOT NULL, to_regclass('local_config_schema') IS NOT "
      "NULL");
  if (!tables) return false;
  if (PostgresConnection::Value(tables, 0, 0) != "t") {
    connection.SetError(connection.ServerText() + " holds no settings table");
    return false;
  }
  if (PostgresConnection::Value(tables, 0, 1) != "t") return true;
  const auto stored = connection.Execute("reading the schema version in", kReadVersion);
  if (!stored) return false;
  const std::string text = PostgresConnection::Value(stored, 0, 0);
  return !Newer(connection, text.empty() ? 0 : std::stoi(text));
}

}  // namespace LocalDBLogical
