// One libpq connection of a PostgreSQL peer: connecting with the target's
// parameters, statements whose values are always bound as parameters, and
// messages that name the server (host, port, database) and never show a
// password. Owned by the settings table or the change feed that uses it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PostgresTarget.h"

struct pg_conn;
struct pg_result;
typedef unsigned int Oid;

namespace LocalDBLogical {

class PostgresConnection {
 public:
  struct ResultDeleter {
    void operator()(pg_result* result) const;
  };
  using Result = std::unique_ptr<pg_result, ResultDeleter>;

  PostgresConnection();
  ~PostgresConnection();
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // Connects; false with LastError naming the server and the reason.
  bool Open(const std::string& uri);
  void Close();
  // Opened and not known to be broken.
  bool IsOpen() const;
  // Connects again after the server dropped the connection (a restart);
  // false with LastError.
  bool Reconnect();

  // Runs `sql` with `parameters` bound as text values, in the current
  // transaction if one is open. Null on failure, with LastError "`doing`
  // SERVER failed: REASON" and LastSqlState the error's SQLSTATE (empty
  // when the connection itself failed). A value holding a NUL byte, which a
  // PostgreSQL text cannot hold, is refused before anything is sent.
  // A statement run a second time on the connection is prepared, so that
  // the server parses and plans it only once (a long-lived host runs the
  // same few statements over and over).
  Result Execute(const char* doing, const char* sql,
                 const std::vector<const std::string*>& parameters = {});
  // Runs statements of the peer's own that take no values, several in one
  // message (one round trip); the result of the last. Null on failure, as
  // Execute.
  Result ExecuteScript(const char* doing, const std::string& sql);
  // Reads what the server has sent (change notices) without waiting. False,
  // with LastError "lost the connection to SERVER: REASON", when the
  // connection has failed.
  bool ConsumeInput();
  // Whether a result of Execute finished the way a COMMIT does ("COMMIT",
  // not the "ROLLBACK" of a transaction that had already failed).
  static bool Committed(const Result& result);
  // The text of row `row`, column `column`, its bytes exactly.
  static std::string Value(const Result& result, int row, int column);

  // "PostgreSQL server at host 'HOST', port PORT, database 'NAME'"; the
  // masked URI when no connection was ever attempted.
  std::string ServerText() const;
  const PostgresTarget& Target() const;
  pg_conn* Handle() const;

  const std::string& LastError() const;
  const std::string& LastSqlState() const;
  // Sets LastError from outside (callers' own refusals), scrubbed.
  void SetError(const std::string& message);

  // Connecting again to the target of Open without waiting, for a change
  // feed that must keep answering Interrupt while the server is away.
  // StartConnect closes the connection held and begins a new one;
  // ContinueConnect takes the next step once Handle()'s socket is ready for
  // reading or writing, as the last answer said. Failed sets LastError
  // ("cannot connect again to SERVER: REASON") and LastSqlState (the code a
  // server refused with; empty when none answered). No step waits; the
  // caller bounds the attempt by ConnectTimeoutSeconds.
  enum class Connecting { Reading, Writing, Connected, Failed };
  Connecting StartConnect();
  Connecting ContinueConnect();
  // Whether the failed attempt was refused in a way that trying again
  // cannot mend (the credentials, a database gone; see
  // PostgresConnectFailure::Lasting).
  bool RefusedForGood() const;
  // How long one attempt may take: libpq's connect_timeout as the target
  // sets it (the peer's default unless the URI or environment set it).
  int ConnectTimeoutSeconds() const;
  // Why the connection failed, libpq's message on one line, scrubbed.
  std::string FailureReason() const;

 private:
  std::string ConnectionFailure(const char* doing) const;
  // Takes the result of a statement: itself when it succeeded, else null
  // with LastError and LastSqlState set.
  Result Checked(const char* doing, Result result);
  // Sets `name` to the prepared form of `sql`, preparing it on its second
  // use; leaves it empty while the statement is run unnamed. False, with
  // LastError, when preparing fails.
  bool Prepare(const char* doing, const char* sql, std::size_t parameterCount, const Oid* types,
               std::string& name);

  pg_conn* m_conn;
  PostgresTarget m_target;
  std::string m_lastError;
  std::string m_lastSqlState;
  // Statements by text: how often run, and the prepared ones' names.
  std::map<std::string, int> m_uses;
  std::map<std::string, std::string> m_prepared;
  bool m_refusedForGood = false;
};

}  // namespace LocalDBLogical
