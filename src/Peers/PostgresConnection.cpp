#include "PostgresConnection.h"

#include <libpq-fe.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "PostgresConnectFailure.h"

namespace LocalDBLogical {

namespace {

const char kConnectingAgain[] = "cannot connect again to";

const Oid kTextType = 25;

// How long a connection that gives up waits for the server to take its
// cancel request: a stop asked for must end within a second, a deadline
// may spend a little more so that the server stops the statement.
const int kCancelAfterInterruptMs = 300;
const int kCancelAfterDeadlineMs = 1000;

// The session's timeouts in milliseconds, whatever unit the site wrote them
// in; 0 where none is set.
const char kSessionTimeouts[] =
    "SELECT (extract(epoch FROM current_setting('statement_timeout')::interval) * 1000)::bigint,"
    " (extract(epoch FROM current_setting('lock_timeout')::interval) * 1000)::bigint,"
    " (extract(epoch FROM current_setting('idle_in_transaction_session_timeout')::interval)"
    " * 1000)::bigint";

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A whole number as the server writes a bigint (or libpq a parameter); 0
// for anything else, and at most INT_MAX.
int WholeNumber(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  long long value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + (*c - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

std::string Seconds(long long ms) { return std::to_string((ms + 999) / 1000) + " s"; }

bool EndsSentence(char c) { return std::strchr(".!?:;,", c) != nullptr; }

// The server's own notices ("relation already exists, skipping") are no
// business of the host's standard error.
void IgnoreNotice(void*, const char*) {}

// Sends the cancel request of `cancel` on a thread of its own and waits for
// it at most `waitMs`: libpq's request connects to the server anew, which a
// server that vanished may leave unanswered for minutes. The thread frees
// `cancel`; it takes no signal, which the host's own threads are there for.
void CancelWithin(PGcancel* cancel, int waitMs) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
  };
  const auto shared = std::make_shared<Shared>();
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread([cancel, shared] {
      char reason[256];
      PQcancel(cancel, reason, sizeof reason);
      PQfreeCancel(cancel);
      const std::lock_guard<std::mutex> lock(shared->mutex);
      shared->done = true;
      shared->doneChanged.notify_all();
    }).detach();
  } catch (const std::exception&) {
    PQfreeCancel(cancel);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->doneChanged.wait_for(lock, std::chrono::milliseconds(waitMs),
                               [&] { return shared->done; });
}

}  // namespace

std::string PostgresConnection::OneLine(const char* text) {
  // Each line trimmed, white space inside collapsed; empty lines dropped.
  std::vector<std::pair<std::string, bool>> lines;  // text, indented
  std::string line;
  bool indented = false;
  bool atStart = true;
  bool space = false;
  const auto endLine = [&] {
    if (!line.empty()) lines.emplace_back(line, indented);
    line.clear();
    indented = false;
    atStart = true;
    space = false;
  };
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '\n' || *c == '\r') {
      endLine();
      continue;
    }
    if (*c == '\t' || *c == ' ') {
      if (atStart) indented = true;
      space = !line.empty();
      continue;
    }
    atStart = false;
    if (space) line += ' ';
    space = false;
    line += *c;
  }
  endLine();
  // A line that ends a sentence (or leads into the next line) is followed
  // by a space; an indented line that starts in lower case continues the
  // sentence before it; a new sentence follows a full stop; another
  // message, a semicolon.
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& next = lines[i].first;
    if (i > 0) {
      const char last = joined.back();
      const unsigned char first = static_cast<unsigned char>(next.front());
      if (EndsSentence(last) || (lines[i].second && std::islower(first))) {
        joined += ' ';
      } else if (std::isupper(first)) {
        joined += ". ";
      } else {
        joined += "; ";
      }
    }
    joined += next;
  }
  return joined;
}

void PostgresResultFree::operator()(pg_result* result) const { PQclear(result); }

PostgresConnection::PostgresConnection()
    : m_conn(nullptr),
      m_target(std::string()),
      m_opened(false),
      m_interrupt(-1),
      m_slowAfterMs(0),
      m_connectTimeoutMs(PostgresTarget::kDefaultConnectTimeoutSeconds * 1000),
      m_statementTimeoutMs(PostgresTarget::kDefaultStatementTimeoutMs),
      m_failure(Failure::kNone) {}

PostgresConnection::~PostgresConnection() { Close(); }

bool PostgresConnection::Open(const std::string& uri) {
  Close();
  m_target = PostgresTarget(uri);
  m_lastError.clear();
  m_lastSqlState.clear();
  m_opened = Connect(uri, "cannot connect to");
  return m_opened;
}

bool PostgresConnection::BeginConnect(const std::string& uri, const char* doing) {
  if (m_conn) PQfinish(m_conn);
  m_conn = nullptr;
  m_refusedForGood = false;
  m_unreachable = false;
  const auto parameters = PostgresTarget(uri).ConnectionParameters();
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  for (const auto& parameter : parameters) {
    keywords.push_back(parameter.first.c_str());
    values.push_back(parameter.second.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  m_conn = PQconnectStartParams(keywords.data(), values.data(), 1);
  if (m_conn == nullptr) {
    m_failure = Failure::kLost;
    m_lastError = std::string(doing) + " " + ServerText() + ": out of memory";
    return false;
  }
  PQsetNoticeProcessor(m_conn, &IgnoreNotice, nullptr);
  // The verbose form carries the server's code, which tells a lasting
  // refusal from a passing one; people get the default wording.
  PQsetErrorVerbosity(m_conn, PQERRORS_VERBOSE);
  // libpq keeps connect_timeout only when it waits itself; here it is this
  // connection's to keep, read as libpq reads it (the URI, else
  // PGCONNECT_TIMEOUT, else the peer's default; at least 2 s).
  m_connectTimeoutMs = PostgresTarget::kDefaultConnectTimeoutSeconds * 1000;
  if (PQconninfoOption* options = PQconninfo(m_conn)) {
    for (PQconninfoOption* option = options; option->keyword; ++option) {
      if (std::strcmp(option->keyword, "connect_timeout") != 0 || option->val == nullptr) continue;
      const int seconds = WholeNumber(option->val);
      if (seconds > 0)
        m_connectTimeoutMs = seconds < 2 ? 2000 : std::min(seconds, INT_MAX / 1000) * 1000;
    }
    PQconninfoFree(options);
  }
  if (PQstatus(m_conn) == CONNECTION_BAD) {
    ConnectFailed(doing);
    return false;
  }
  return true;
}

void PostgresConnection::ConnectFailed(const char* doing) {
  const char* message = m_conn ? PQerrorMessage(m_conn) : nullptr;
  const PostgresConnectFailure failure = PostgresConnectFailure::Read(message ? message : "");
  m_failure = Failure::kLost;
  m_lastSqlState = failure.sqlStates.empty() ? std::string() : failure.sqlStates.front();
  // A password asked for and not given is missing for good as well.
  m_refusedForGood = failure.Lasting() || (m_conn && PQconnectionNeedsPassword(m_conn));
  // Nothing answered, or the server turned every connection away while it
  // starts or stops. One that answered otherwise (no slot free for the
  // role, say) is there: its refusal is told, not ridden out.
  const std::string& code = m_lastSqlState;
  m_unreachable = !m_refusedForGood && (code.empty() || code.compare(0, 3, "57P") == 0);
  std::string reason = OneLine(failure.reason.c_str());
  if (reason.empty()) reason = "the connection failed";
  m_connectFailure = m_target.Scrub(reason);
  m_connectFailureServer = ServerText();
  m_lastError = m_target.Scrub(std::string(doing) + " " + ServerText() + ": " + reason);
  if (code == kNoFreeConnectionState) {
    const std::string words = OneLine(failure.serverMessages.front().c_str());
    m_lastError = m_target.Scrub(NoFreeConnectionText(ServerText(), words.empty() ? reason : words));
  }
}

bool PostgresConnection::Connect(const std::string& uri, const char* doing) {
  if (InterruptedBeforeSending(doing)) return false;
  const long long started = NowMs();
  // A server without a free connection may have one a moment later (a
  // run elsewhere ends): tried again, ever less often, until the connect
  // deadline, and then its refusal is the reason.
  int pauseMs = kFirstFullRetryMs;
  for (;;) {
    if (Attempt(uri, doing, started)) {
      ++m_generation;
      return true;
    }
    if (m_failure != Failure::kLost || m_lastSqlState != kNoFreeConnectionState) return false;
    if (started + m_connectTimeoutMs - NowMs() <= pauseMs) return false;
    if (m_interrupt >= 0) {
      pollfd interrupt = {m_interrupt, POLLIN, 0};
      const long long until = NowMs() + pauseMs;
      int ready = 0;
      for (long long left = pauseMs; left > 0; left = until - NowMs()) {
        ready = ::poll(&interrupt, 1, static_cast<int>(left));
        if (ready >= 0 || errno != EINTR) break;
      }
      if (ready > 0) {
        const std::string server = ServerText();
        Drop();
        m_failure = Failure::kInterrupted;
        m_connectFailure = "interrupted";
        m_connectFailureServer = server;
        m_lastError = m_target.Scrub(std::string(doing) + " " + server + ": interrupted");
        return false;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    pauseMs = std::min(pauseMs * 2, kLongestFullRetryMs);
  }
}

bool PostgresConnection::Attempt(const std::string& uri, const char* doing, long long started) {
  m_lastSqlState.clear();
  if (!BeginConnect(uri, doing)) return false;
  const long long deadline = started + m_connectTimeoutMs;
  long long noNotice = 0;
  for (PostgresPollingStatusType state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK;
       state = PQconnectPoll(m_conn)) {
    if (state == PGRES_POLLING_FAILED) {
      ConnectFailed(doing);
      return false;
    }
    const Wait wait = Await(PQsocket(m_conn), state == PGRES_POLLING_READING ? POLLIN : POLLOUT,
                            deadline, noNotice);
    if (wait == Wait::kTimedOut || wait == Wait::kInterrupted) {
      const std::string server = ServerText();
      Drop();
      m_failure = wait == Wait::kTimedOut ? Failure::kNoAnswer : Failure::kInterrupted;
      m_unreachable = wait == Wait::kTimedOut;
      m_connectFailure = wait == Wait::kTimedOut ? "no answer within " + Seconds(m_connectTimeoutMs)
                                                 : std::string("interrupted");
      m_connectFailureServer = server;
      m_lastError = m_target.Scrub(std::string(doing) + " " + server + ": " + m_connectFailure);
      return false;
    }
    if (wait == Wait::kFailed) {
      ConnectFailed(doing);
      return false;
    }
  }
  return Connected(doing, deadline);
}

bool PostgresConnection::Connected(const char* doing, long long deadlineMs) {
  PQsetErrorVerbosity(m_conn, PQERRORS_DEFAULT);
  // Nothing that is sent may block: a server that stops reading would keep
  // a large statement's write waiting past every deadline.
  if (PQsetnonblocking(m_conn, 1) != 0) {
    m_failure = Failure::kLost;
    m_lastError = ConnectionFailure(doing);
    return false;
  }
  m_serverText = ServerText();
  return PrepareSession(doing, deadlineMs);
}

bool PostgresConnection::PrepareSession(const char* doing, long long deadlineMs) {
  m_statementTimeoutMs = PostgresTarget::kDefaultStatementTimeoutMs;
  m_begin = "BEGIN";
  if (!PQsendQuery(m_conn, kSessionTimeouts)) {
    m_failure = Failure::kLost;
    m_lastError = ConnectionFailure(doing);
    return false;
  }
  const Result timeouts = Finish(doing, deadlineMs);
  if (!timeouts) return false;
  const int statement = WholeNumber(PQgetvalue(timeouts.get(), 0, 0));
  const int lock = WholeNumber(PQgetvalue(timeouts.get(), 0, 1));
  const int idle = WholeNumber(PQgetvalue(timeouts.get(), 0, 2));
  // The site's timeouts stand; the peer's fill in where it set none, for
  // each of its transactions only: a transaction pooler hands the session
  // to other clients between transactions, which a session's SET would
  // reach, and gives the next transaction a session without it. The values
  // are the peer's own integers.
  if (statement == 0) {
    m_begin += "; SET LOCAL statement_timeout = " +
               std::to_string(PostgresTarget::kDefaultStatementTimeoutMs);
  }
  if (lock == 0) {
    m_begin += "; SET LOCAL lock_timeout = " + std::to_string(PostgresTarget::kDefaultLockTimeoutMs);
  }
  if (idle == 0) {
    m_begin += "; SET LOCAL idle_in_transaction_session_timeout = " +
               std::to_string(PostgresTarget::kDefaultIdleInTransactionTimeoutMs);
  }
  m_statementTimeoutMs = statement == 0 ? PostgresTarget::kDefaultStatementTimeoutMs : statement;
  return true;
}

const std::string& PostgresConnection::BeginStatements() const { return m_begin; }

void PostgresConnection::Close() {
  if (m_conn) PQfinish(m_conn);
  m_conn = nullptr;
  m_opened = false;
  m_serverText.clear();
}

void PostgresConnection::Drop() {
  if (m_conn == nullptr) return;
  m_serverText = ServerText();
  PQfinish(m_conn);
  m_conn = nullptr;
}

bool PostgresConnection::IsOpen() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

bool PostgresConnection::Opened() const { return m_opened; }

bool PostgresConnection::Reconnect() {
  if (!m_opened) return Open(m_target.Uri());
  return Connect(m_target.Uri(), "cannot connect again to");
}

void PostgresConnection::SetInterruptDescriptor(int descriptor) { m_interrupt = descriptor; }

void PostgresConnection::SetSlowAnswerNotice(int afterMs, std::function<void()> notice) {
  m_slowAfterMs = afterMs;
  m_slowNotice = std::move(notice);
}

int PostgresConnection::StatementDeadlineMs() const {
  return m_statementTimeoutMs > INT_MAX - kDeadlineMarginMs
             ? INT_MAX
             : m_statementTimeoutMs + kDeadlineMarginMs;
}

bool PostgresConnection::InterruptedBeforeSending(const char* doing) {
  if (m_interrupt < 0) return false;
  pollfd interrupt = {m_interrupt, POLLIN, 0};
  if (::poll(&interrupt, 1, 0) <= 0 || (interrupt.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
    return false;
  }
  const std::string server = ServerText();
  // A transaction begun is rolled back by the server as the connection ends.
  Drop();
  m_failure = Failure::kInterrupted;
  m_lastError = m_target.Scrub(std::string(doing) + " " + server + ": interrupted");
  return true;
}

PostgresConnection::Wait PostgresConnection::Await(int socket, short events, long long deadlineMs,
                                                   long long& noticeAtMs) {
  if (socket < 0) return Wait::kFailed;
  for (;;) {
    const long long now = NowMs();
    if (noticeAtMs > 0 && now >= noticeAtMs) {
      noticeAtMs = 0;
      if (m_slowNotice) m_slowNotice();
      continue;
    }
    if (now >= deadlineMs) return Wait::kTimedOut;
    long long until = deadlineMs;
    if (noticeAtMs > 0 && noticeAtMs < until) until = noticeAtMs;
    pollfd descriptors[2] = {{socket, events, 0}, {m_interrupt, POLLIN, 0}};
    const nfds_t count = m_interrupt >= 0 ? 2 : 1;
    const long long timeout = until - now;
    const int ready =
        ::poll(descriptors, count, timeout > INT_MAX ? INT_MAX : static_cast<int>(timeout));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Wait::kFailed;
    }
    if (count == 2 && (descriptors[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      return Wait::kInterrupted;
    }
    if (descriptors[0].revents != 0) return Wait::kReady;
  }
}

PostgresConnection::Result PostgresConnection::Finish(const char* doing, long long deadlineMs) {
  const long long started = NowMs();
  long long noticeAt = m_slowNotice ? started + m_slowAfterMs : 0;
  Result kept;
  bool flushing = true;
  for (;;) {
    if (flushing) {
      const int flushed = PQflush(m_conn);
      if (flushed < 0) return Lost(doing);
      flushing = flushed == 1;
    }
    if (!flushing) {
      while (!PQisBusy(m_conn)) {
        Result next(PQgetResult(m_conn));
        if (!next) return Checked(doing, std::move(kept));
        // The first error is the reason; else the last statement's result.
        const bool keptFailed = kept && PQresultStatus(kept.get()) != PGRES_COMMAND_OK &&
                                PQresultStatus(kept.get()) != PGRES_TUPLES_OK;
        if (!keptFailed) kept = std::move(next);
      }
    }
    const Wait wait =
        Await(PQsocket(m_conn), flushing ? POLLIN | POLLOUT : POLLIN, deadlineMs, noticeAt);
    if (wait == Wait::kTimedOut || wait == Wait::kInterrupted) {
      GiveUp(doing, wait, deadlineMs - started);
      return Result();
    }
    if (wait == Wait::kFailed || PQconsumeInput(m_conn) == 0) return Lost(doing);
  }
}

PostgresConnection::Result PostgresConnection::Lost(const char* doing) {
  std::string reason = OneLine(m_conn ? PQerrorMessage(m_conn) : "not connected");
  if (reason.empty()) reason = "the connection failed";
  m_failure = Failure::kLost;
  m_lastError = m_target.Scrub(std::string(doing) + " " + ServerText() + " failed: " + reason);
  return Result();
}

void PostgresConnection::GiveUp(const char* doing, Wait why, long long waitedMs) {
  const std::string server = ServerText();
  if (PGcancel* cancel = PQgetCancel(m_conn)) {
    CancelWithin(cancel,
                 why == Wait::kInterrupted ? kCancelAfterInterruptMs : kCancelAfterDeadlineMs);
  }
  Drop();
  if (why == Wait::kInterrupted) {
    m_failure = Failure::kInterrupted;
    m_lastError = m_target.Scrub(std::string(doing) + " " + server +
                                 " was interrupted; the statement was cancelled and the "
                                 "connection closed");
  } else {
    m_failure = Failure::kNoAnswer;
    m_lastError = m_target.Scrub(std::string(doing) + " " + server + " failed: no answer within " +
                                 Seconds(waitedMs) +
                                 "; the statement was cancelled and the connection closed");
  }
}

PostgresConnection::Result PostgresConnection::Execute(
    const char* doing, const char* sql, const std::vector<const std::string*>& parameters) {
  m_lastSqlState.clear();
  if (m_conn == nullptr) {
    if (InterruptedBeforeSending(doing)) return Result();
    m_failure = Failure::kLost;
    m_lastError =
        m_target.Scrub(std::string(doing) + " " + ServerText() + " failed: not connected");
    return Result();
  }
  std::vector<const char*> values;
  std::vector<Oid> types(parameters.size(), kTextType);
  for (const std::string* parameter : parameters) {
    if (parameter->find('\0') != std::string::npos) {
      m_failure = Failure::kRefused;
      m_lastError = std::string(doing) + " " + ServerText() +
                    " refused: a text holds a NUL byte, which PostgreSQL text cannot hold";
      return Result();
    }
    values.push_back(parameter->c_str());
  }
  if (InterruptedBeforeSending(doing)) return Result();
  const int count = static_cast<int>(parameters.size());
  const long long deadline = NowMs() + StatementDeadlineMs();
  Result kept;
  if (ExecuteKept(doing, sql, count, types.data(), values.data(), deadline, kept)) return kept;
  // The unnamed statement, parsed with its values in one message: nothing
  // named outlives the statement on the server's session, which a pooler
  // may hand to another client once the transaction ends.
  if (!PQsendQueryParams(m_conn, sql, count, types.data(), values.data(), nullptr, nullptr, 0)) {
    return Lost(doing);
  }
  return Finish(doing, deadline);
}

void PostgresConnection::KeepStatements() {
  if (m_conn == nullptr) return;
  if (m_keptGeneration != m_generation) m_kept.clear();
  m_keptGeneration = m_generation;
}

bool PostgresConnection::ExecuteKept(const char* doing, const char* sql, int count,
                                     const Oid* types, const char* const* values,
                                     long long deadline, Result& result) {
  if (m_keptGeneration == 0 || m_keptGeneration != m_generation) return false;
  // Only a statement of its own: a refusal inside a transaction would end
  // the transaction, which the unnamed statement then cannot mend.
  if (PQtransactionStatus(m_conn) != PQTRANS_IDLE) return false;
  // What the server may refuse of a name, after which the unnamed
  // statement runs it (or says in a run's words why not): a name another
  // client took on a pooled session, a statement gone with a DISCARD, a
  // plan of a table that changed under it. Such a refusal is no failure of
  // the caller's.
  static const char* const kRefusedNames[] = {"42P05", "26000", "0A000"};
  const std::string error = m_lastError;
  const std::string refusal = m_lastRefusal;
  const Failure failure = m_failure;
  const auto forget = [&] {
    m_lastError = error;
    m_lastRefusal = refusal;
    m_failure = failure;
    m_lastSqlState.clear();
  };
  auto found = m_kept.find(sql);
  if (found == m_kept.end()) {
    // The peer's statements are a few texts; one built with values of its
    // own each time is not worth a name on the server.
    if (m_kept.size() >= kMostKeptStatements) return false;
    // Unlike any other client's: a session-mode pool may hand a server
    // session on without resetting it.
    const std::string name = "lc_" + std::to_string(static_cast<long long>(::getpid())) + "_" +
                             std::to_string(m_generation) + "_" + std::to_string(++m_keptCount);
    if (!PQsendPrepare(m_conn, name.c_str(), sql, count, types)) {
      result = Lost(doing);
      return true;
    }
    Result prepared = Finish(doing, deadline);
    if (!prepared) {
      // What the server refuses to prepare for another reason it refuses
      // to run: the unnamed statement says so.
      if (m_failure == Failure::kRefused) {
        forget();
        return false;
      }
      result = std::move(prepared);
      return true;
    }
    found = m_kept.emplace(sql, name).first;
  }
  if (!PQsendQueryPrepared(m_conn, found->second.c_str(), count, values, nullptr, nullptr, 0)) {
    result = Lost(doing);
    return true;
  }
  result = Finish(doing, deadline);
  if (!result && m_failure == Failure::kRefused &&
      std::find(std::begin(kRefusedNames), std::end(kRefusedNames), m_lastSqlState) !=
          std::end(kRefusedNames)) {
    forget();
    // Prepared again under a new name at the next run.
    m_kept.erase(found);
    return false;
  }
  return true;
}

PostgresConnection::Result PostgresConnection::ExecuteScript(const char* doing,
                                                             const std::string& sql) {
  m_lastSqlState.clear();
  if (m_conn == nullptr) {
    if (InterruptedBeforeSending(doing)) return Result();
    m_failure = Failure::kLost;
    m_lastError =
        m_target.Scrub(std::string(doing) + " " + ServerText() + " failed: not connected");
    return Result();
  }
  if (InterruptedBeforeSending(doing)) return Result();
  const long long deadline = NowMs() + StatementDeadlineMs();
  if (!PQsendQuery(m_conn, sql.c_str())) return Lost(doing);
  return Finish(doing, deadline);
}

PostgresConnection::Result PostgresConnection::Checked(const char* doing, Result result) {
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  std::string reason;
  if (result) {
    const char* primary = PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
    const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    reason = OneLine(primary ? primary : PQresultErrorMessage(result.get()));
    if (state) m_lastSqlState = state;
  }
  if (reason.empty()) reason = OneLine(PQerrorMessage(m_conn));
  if (reason.empty()) reason = "no answer from the server";
  if (result) m_lastRefusal = m_target.Scrub(reason);
  // An error that libpq made of a connection that broke is no refusal.
  m_failure = PQstatus(m_conn) == CONNECTION_OK ? Failure::kRefused : Failure::kLost;
  m_lastError = m_target.Scrub(std::string(doing) + " " + ServerText() + " failed: " + reason);
  return Result();
}

bool PostgresConnection::ConsumeInput() {
  if (m_conn && PQconsumeInput(m_conn) == 1 && PQstatus(m_conn) == CONNECTION_OK) return true;
  m_failure = Failure::kLost;
  m_lastError = ConnectionFailure("lost the connection to");
  return false;
}

bool PostgresConnection::Committed(const Result& result) {
  return result && std::strcmp(PQcmdStatus(result.get()), "COMMIT") == 0;
}

std::string PostgresConnection::Value(const Result& result, int row, int column) {
  if (!result || row >= PQntuples(result.get()) || PQgetisnull(result.get(), row, column)) {
    return std::string();
  }
  return std::string(PQgetvalue(result.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(result.get(), row, column)));
}

std::string PostgresConnection::ServerText() const {
  const char* host = m_conn ? PQhost(m_conn) : nullptr;
  if (host == nullptr || *host == '\0') {
    if (!m_serverText.empty()) return m_serverText;
    return "PostgreSQL database '" + m_target.MaskedUri() + "'";
  }
  const char* port = PQport(m_conn);
  const char* database = PQdb(m_conn);
  return m_target.Scrub("PostgreSQL server at host '" + std::string(host) + "', port " +
                        (port && *port ? port : "5432") + ", database '" +
                        (database ? database : "") + "'");
}

const PostgresTarget& PostgresConnection::Target() const { return m_target; }

pg_conn* PostgresConnection::Handle() const { return m_conn; }

const std::string& PostgresConnection::LastError() const { return m_lastError; }

const std::string& PostgresConnection::LastSqlState() const { return m_lastSqlState; }

const std::string& PostgresConnection::LastRefusal() const { return m_lastRefusal; }

PostgresConnection::Failure PostgresConnection::LastFailure() const { return m_failure; }

void PostgresConnection::SetError(const std::string& message) {
  m_lastError = m_target.Scrub(message);
}

std::string PostgresConnection::ConnectionFailure(const char* doing) const {
  std::string reason = OneLine(m_conn ? PQerrorMessage(m_conn) : "not connected");
  if (reason.empty()) reason = "the connection failed";
  return m_target.Scrub(std::string(doing) + " " + ServerText() + ": " + reason);
}

PostgresConnection::Connecting PostgresConnection::StartConnect() {
  // Whoever shares the connection still has it open: a statement in the
  // meantime connects again itself (see Reconnect).
  Drop();
  m_lastError.clear();
  m_lastSqlState.clear();
  m_connectStartedMs = NowMs();
  if (!BeginConnect(m_target.Uri(), kConnectingAgain)) return Connecting::Failed;
  return Connecting::Writing;
}

PostgresConnection::Connecting PostgresConnection::ContinueConnect() {
  if (m_conn == nullptr) {
    m_lastError = std::string(kConnectingAgain) + " " + ServerText() + ": not connecting";
    return Connecting::Failed;
  }
  switch (PQstatus(m_conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PQconnectPoll(m_conn)) {
    case PGRES_POLLING_READING:
      return Connecting::Reading;
    case PGRES_POLLING_WRITING:
      return Connecting::Writing;
    case PGRES_POLLING_OK:
      if (!Connected(kConnectingAgain, m_connectStartedMs + m_connectTimeoutMs)) {
        return Connecting::Failed;
      }
      m_opened = true;
      ++m_generation;
      return Connecting::Connected;
    default:
      break;
  }
  ConnectFailed(kConnectingAgain);
  return Connecting::Failed;
}

bool PostgresConnection::RefusedForGood() const { return m_refusedForGood; }

unsigned long long PostgresConnection::Generation() const { return m_generation; }

std::string PostgresConnection::NoFreeConnectionText(const std::string& server,
                                                     const std::string& serverWords) {
  return "the " + server +
         " has no free connection (max_connections or a CONNECTION LIMIT is reached: " +
         serverWords + ")";
}

int PostgresConnection::ConnectTimeoutSeconds() const { return m_connectTimeoutMs / 1000; }

bool PostgresConnection::Unreachable() const { return m_unreachable; }

const std::string& PostgresConnection::LastConnectFailure() const { return m_connectFailure; }

const std::string& PostgresConnection::LastConnectFailureServer() const {
  return m_connectFailureServer;
}

std::string PostgresConnection::FailureReason() const {
  std::string reason = OneLine(m_conn ? PQerrorMessage(m_conn) : "not connected");
  if (reason.empty()) reason = "the connection failed";
  return m_target.Scrub(reason);
}

}  // namespace LocalDBLogical
