// One libpq connection of a PostgreSQL peer: connecting with the target's
// parameters, statements whose values are always bound as parameters, and
// messages that name the server (host, port, database) and never show a
// password. Owned by the settings table or the change feed that uses it.
//
// Every wait for the server has a deadline that the connection keeps itself,
// whatever the kernel and the server do (a backend that stops answering
// while the kernel still acknowledges its packets defeats keepalives and
// tcp_user_timeout): connecting takes at most the connect timeout, and a
// statement the session's statement timeout plus a margin, so that the
// server's own timeout, with its message, normally answers first. The
// session's timeouts are the site's where it sets them (on the role, the
// database, the server, in the URI's options or PGOPTIONS), else the
// peer's defaults (PostgresTarget), set in each of the peer's transactions
// (BeginStatements); nothing is set on the session, and no statement is
// left prepared on it, so that a transaction pooler (PgBouncer's
// transaction mode) serves every statement but LISTEN (a session that a
// LISTEN holds keeps its statements: KeepStatements). A statement that gets
// no answer in time, or whose wait the host's interrupt
// descriptor ends, is cancelled and the connection closed (the server then
// rolls back its transaction).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PostgresResult.h"
#include "PostgresTarget.h"

struct pg_conn;
struct pg_result;
typedef unsigned int Oid;

namespace LocalDBLogical {

class PostgresConnection {
 public:
  using Result = PostgresResult;

  // How the last call that failed did.
  enum class Failure {
    kNone,
    // The server answered with an error (LastSqlState tells which).
    kRefused,
    // The connection failed or was never made.
    kLost,
    // No answer came within the deadline: cancelled, connection closed.
    kNoAnswer,
    // The interrupt descriptor ended the wait: cancelled, connection closed.
    kInterrupted,
  };

  // The margin added to the session's statement timeout for the deadline
  // of a statement.
  static constexpr int kDeadlineMarginMs = 2000;

  PostgresConnection();
  ~PostgresConnection();
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // The SQLSTATE of a server that has no connection left for this one
  // (max_connections, the slots it reserves, or a role's or database's
  // CONNECTION LIMIT), and the pauses between the attempts that ride it
  // out: doubling from the first to the longest.
  static constexpr const char* kNoFreeConnectionState = "53300";
  static constexpr int kFirstFullRetryMs = 100;
  static constexpr int kLongestFullRetryMs = 1000;

  // Connects within the connect timeout (the URI's connect_timeout, else
  // PGCONNECT_TIMEOUT, else the peer's; 0, which libpq takes for no limit,
  // is the peer's too), then reads the session's statement, lock and
  // idle-in-transaction timeouts and keeps the peer's default for each that
  // the site left unset (0) for BeginStatements. False with LastError naming
  // the server and the reason. A server without a free connection is tried
  // again, pausing as kFirstFullRetryMs says, until the connect timeout is
  // near; LastError is then NoFreeConnectionText. The interrupt descriptor
  // ends the pauses too.
  bool Open(const std::string& uri);
  void Close();
  // Opened and not known to be broken.
  bool IsOpen() const;
  // Open succeeded and Close was not called since; the connection itself may
  // have been closed for a failure, which Reconnect repairs.
  bool Opened() const;
  // Connects again after the server dropped the connection (a restart) or
  // this one closed it (a statement without answer), as Open does; false
  // with LastError.
  bool Reconnect();
  // Counts the connections made so far (Open, Reconnect, ContinueConnect):
  // whoever shares this one (a change feed and its table) tells by it that
  // the session it set up (a LISTEN) is gone, whoever connected again.
  unsigned long long Generation() const;
  // "the SERVER has no free connection (... is reached: SERVER'S WORDS)":
  // what a run says when the server stayed full for its connect timeout.
  static std::string NoFreeConnectionText(const std::string& server,
                                          const std::string& serverWords);

  // A descriptor of the host's (a signalfd, the read end of a pipe) that,
  // once readable, ends the wait in progress and refuses every later one,
  // with LastFailure kInterrupted, so that the host can tell a stop it asked
  // for from a failure. The connection only polls it, never reads it; the
  // host keeps it open while the connection lives. -1 (the default) for
  // none.
  void SetInterruptDescriptor(int descriptor);
  // While set, a statement that has waited `afterMs` for its answer calls
  // `notice` once, on the calling thread (a host tells its user that the
  // run waits for another one's lock). An empty function clears it.
  void SetSlowAnswerNotice(int afterMs, std::function<void()> notice);
  // The deadline of a statement on the open session, in milliseconds.
  int StatementDeadlineMs() const;

  // Runs `sql` with `parameters` bound as text values, in the current
  // transaction if one is open. Null on failure, with LastError "`doing`
  // SERVER failed: REASON" and LastSqlState the error's SQLSTATE (empty
  // when the connection itself failed). A value holding a NUL byte, which a
  // PostgreSQL text cannot hold, is refused before anything is sent.
  // The statement is the protocol's unnamed one, parsed anew on each run, so
  // that nothing named stays on the server's session (but see
  // KeepStatements). A statement without an answer
  // within StatementDeadlineMs fails with LastFailure kNoAnswer and LastError
  // "... failed: no answer within N s; ...".
  Result Execute(const char* doing, const char* sql,
                 const std::vector<const std::string*>& parameters = {});
  // The session of the present connection is this client's as long as it
  // lasts (a change feed LISTENs on it, which no pooler in transaction mode
  // can serve): from now on Execute prepares each statement on it by a name
  // of its own the first time and runs it by that name after, sparing the
  // server parsing and planning it again at each reload. A connection made
  // again goes back to unnamed statements until this is called again.
  void KeepStatements();
  // Runs statements of the peer's own that take no values, several in one
  // message (one round trip); the result of the last. Null on failure, as
  // Execute.
  Result ExecuteScript(const char* doing, const std::string& sql);
  // What begins a transaction of the peer's, for ExecuteScript, alone or
  // before the transaction's first statements in the same message: BEGIN,
  // then SET LOCAL of each of the peer's default timeouts that the site left
  // unset, so that they hold for the transaction and go with it.
  const std::string& BeginStatements() const;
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
  // The server's own words of the last statement it refused (LastError
  // without what was being done and the server), kept until it refuses
  // another one.
  const std::string& LastRefusal() const;
  Failure LastFailure() const;
  // Sets LastError from outside (callers' own refusals), scrubbed.
  void SetError(const std::string& message);

  // libpq's message of several lines on one line, its lines joined so that
  // they read as sentences ("... failed: Connection refused. Is the server
  // running on that host ...?"); white space within a line is collapsed.
  static std::string OneLine(const char* text);
  // Connecting again to the target of Open without waiting, for a change
  // feed that must keep answering Interrupt while the server is away.
  // StartConnect drops the connection held (Opened stays as it was, so that
  // a table sharing it connects again by itself when it runs a statement
  // meanwhile) and begins a new one;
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
  // Whether the last attempt to connect failed because the server cannot be
  // reached: nothing answered within the connect timeout, or it turned the
  // connection away while it starts or stops; not a refusal of the role or
  // the database, nor an interruption.
  bool Unreachable() const;
  // Why the last attempt to connect failed, libpq's or the deadline's words
  // alone, without the server's name; scrubbed.
  const std::string& LastConnectFailure() const;
  // The server as ServerText named it when that attempt failed.
  const std::string& LastConnectFailureServer() const;
  // Why the connection failed, libpq's message on one line, scrubbed.
  std::string FailureReason() const;

 private:
  enum class Wait { kReady, kTimedOut, kInterrupted, kFailed };

  // Attempts within the connect timeout, again while the server is full.
  bool Connect(const std::string& uri, const char* doing);
  // One attempt, waiting until `startedMs` plus the connect timeout.
  bool Attempt(const std::string& uri, const char* doing, long long startedMs);
  // Begins an attempt without waiting: the parameters, the connect timeout
  // as libpq reads it, and the verbose messages that carry the server's
  // codes. False, after ConnectFailed, when it fails at once.
  bool BeginConnect(const std::string& uri, const char* doing);
  // Notes why the attempt failed: LastError in the default wording, the
  // server's code, and whether waiting can mend it (RefusedForGood,
  // Unreachable).
  void ConnectFailed(const char* doing);
  // The steps after the handshake: non-blocking sends and the session's
  // timeouts, within `deadlineMs`.
  bool Connected(const char* doing, long long deadlineMs);
  // Reads the session's timeouts and makes BeginStatements of the missing
  // ones; false with LastError.
  bool PrepareSession(const char* doing, long long deadlineMs);
  // Sends nothing and fails as interrupted when the interrupt descriptor is
  // readable already.
  bool InterruptedBeforeSending(const char* doing);
  // Waits until `socket` is ready for `events`, the deadline passes (in
  // milliseconds of the steady clock) or the interrupt descriptor is
  // readable; calls the slow-answer notice once `noticeAtMs` (0: none) has
  // come, and clears it.
  Wait Await(int socket, short events, long long deadlineMs, long long& noticeAtMs);
  // Flushes what was sent and collects every result of it until the
  // deadline: the first error, else the last result, checked (see
  // Checked). Null, with LastError, when the statement failed, the
  // connection failed or the wait ended.
  Result Finish(const char* doing, long long deadlineMs);
  // Null, with LastError naming the connection's failure.
  Result Lost(const char* doing);
  // Cancels the statement in progress (waiting a bounded time for the
  // server to take the request) and closes the connection, with LastError
  // saying why.
  void GiveUp(const char* doing, Wait why, long long waitedMs);
  // Closes the connection, keeping what names the server.
  void Drop();
  std::string ConnectionFailure(const char* doing) const;
  // Takes the result of a statement: itself when it succeeded, else null
  // with LastError and LastSqlState set.
  Result Checked(const char* doing, Result result);
  // Execute's run of `sql` by the name it was prepared with on this
  // session (preparing it first), when the session keeps statements.
  // False when it is to go as the unnamed statement instead (not kept, or
  // the server refused the name: another client's statement of that name
  // on a pooled session, or a plan that the server will not run again);
  // true with `result` otherwise, a failure included.
  bool ExecuteKept(const char* doing, const char* sql, int count, const Oid* types,
                   const char* const* values, long long deadline, Result& result);
  pg_conn* m_conn;
  PostgresTarget m_target;
  bool m_opened;
  // What named the server while connected, for messages after Drop.
  std::string m_serverText;
  int m_interrupt;
  int m_slowAfterMs;
  std::function<void()> m_slowNotice;
  int m_connectTimeoutMs;
  int m_statementTimeoutMs;
  std::string m_lastError;
  std::string m_lastSqlState;
  std::string m_lastRefusal;
  Failure m_failure;
  // BeginStatements, made once the session's timeouts are known.
  std::string m_begin = "BEGIN";
  bool m_refusedForGood = false;
  bool m_unreachable = false;
  std::string m_connectFailure;
  std::string m_connectFailureServer;
  long long m_connectStartedMs = 0;
  unsigned long long m_generation = 0;
  // KeepStatements: the connection whose session keeps them (its
  // Generation, 0: none), and the names its statements were prepared
  // with, by their text.
  static constexpr std::size_t kMostKeptStatements = 64;
  unsigned long long m_keptGeneration = 0;
  std::map<std::string, std::string> m_kept;
  unsigned long m_keptCount = 0;
};

}  // namespace LocalDBLogical
