#include "PostgresConnection.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

#include "PostgresConnectFailure.h"

namespace LocalDBLogical {

namespace {

const Oid kTextType = 25;

// libpq's messages span lines ("...failed: Connection refused\n\tIs the
// server running...?"); a message of the peer is one line.
std::string OneLine(const char* text) {
  std::string line;
  bool space = false;
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '\n' || *c == '\r' || *c == '\t' || *c == ' ') {
      space = !line.empty();
      continue;
    }
    if (space) line += ' ';
    space = false;
    line += *c;
  }
  return line;
}

// The server's own notices ("relation already exists, skipping") are no
// business of the host's standard error.
void IgnoreNotice(void*, const char*) {}

}  // namespace

void PostgresConnection::ResultDeleter::operator()(pg_result* result) const { PQclear(result); }

PostgresConnection::PostgresConnection() : m_conn(nullptr), m_target(std::string()) {}

PostgresConnection::~PostgresConnection() { Close(); }

bool PostgresConnection::Open(const std::string& uri) {
  Close();
  m_target = PostgresTarget(uri);
  m_lastError.clear();
  m_lastSqlState.clear();
  const auto parameters = m_target.ConnectionParameters();
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  for (const auto& parameter : parameters) {
    keywords.push_back(parameter.first.c_str());
    values.push_back(parameter.second.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  m_conn = PQconnectdbParams(keywords.data(), values.data(), 1);
  if (m_conn == nullptr) {
    m_lastError = "cannot connect to " + ServerText() + ": out of memory";
    return false;
  }
  PQsetNoticeProcessor(m_conn, &IgnoreNotice, nullptr);
  if (PQstatus(m_conn) != CONNECTION_OK) {
    m_lastError = ConnectionFailure("cannot connect to");
    return false;
  }
  return true;
}

void PostgresConnection::Close() {
  if (m_conn) PQfinish(m_conn);
  m_conn = nullptr;
  m_uses.clear();
  m_prepared.clear();
}

bool PostgresConnection::IsOpen() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

bool PostgresConnection::Reconnect() {
  if (m_conn == nullptr) return Open(m_target.Uri());
  // A new session has none of the old one's prepared statements.
  m_uses.clear();
  m_prepared.clear();
  PQreset(m_conn);
  if (PQstatus(m_conn) == CONNECTION_OK) return true;
  m_lastError = ConnectionFailure("cannot connect again to");
  return false;
}

PostgresConnection::Result PostgresConnection::Execute(
    const char* doing, const char* sql, const std::vector<const std::string*>& parameters) {
  m_lastSqlState.clear();
  if (m_conn == nullptr) {
    m_lastError = std::string(doing) + " " + ServerText() + " failed: not connected";
    return Result();
  }
  std::vector<const char*> values;
  std::vector<Oid> types(parameters.size(), kTextType);
  for (const std::string* parameter : parameters) {
    if (parameter->find('\0') != std::string::npos) {
      m_lastError = std::string(doing) + " " + ServerText() +
                    " refused: a text holds a NUL byte, which PostgreSQL text cannot hold";
      return Result();
    }
    values.push_back(parameter->c_str());
  }
  const int count = static_cast<int>(parameters.size());
  std::string name;
  if (!Prepare(doing, sql, parameters.size(), types.data(), name)) return Result();
  if (!name.empty()) {
    return Checked(doing, Result(PQexecPrepared(m_conn, name.c_str(), count, values.data(), nullptr,
                                                nullptr, 0)));
  }
  return Checked(doing, Result(PQexecParams(m_conn, sql, count, types.data(), values.data(),
                                            nullptr, nullptr, 0)));
}

PostgresConnection::Result PostgresConnection::ExecuteScript(const char* doing,
                                                             const std::string& sql) {
  m_lastSqlState.clear();
  if (m_conn == nullptr) {
    m_lastError = std::string(doing) + " " + ServerText() + " failed: not connected";
    return Result();
  }
  return Checked(doing, Result(PQexec(m_conn, sql.c_str())));
}

bool PostgresConnection::Prepare(const char* doing, const char* sql, std::size_t parameterCount,
                                 const Oid* types, std::string& name) {
  const auto prepared = m_prepared.find(sql);
  if (prepared != m_prepared.end()) {
    name = prepared->second;
    return true;
  }
  if (++m_uses[sql] < 2) return true;
  const std::string next = "lc_" + std::to_string(m_prepared.size() + 1);
  if (!Checked(doing, Result(PQprepare(m_conn, next.c_str(), sql, static_cast<int>(parameterCount),
                                       types)))) {
    return false;
  }
  m_prepared[sql] = next;
  name = next;
  return true;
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
  m_lastError = m_target.Scrub(std::string(doing) + " " + ServerText() + " failed: " + reason);
  return Result();
}

bool PostgresConnection::ConsumeInput() {
  if (m_conn && PQconsumeInput(m_conn) == 1 && PQstatus(m_conn) == CONNECTION_OK) return true;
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

void PostgresConnection::SetError(const std::string& message) {
  m_lastError = m_target.Scrub(message);
}

std::string PostgresConnection::ConnectionFailure(const char* doing) const {
  std::string reason = OneLine(m_conn ? PQerrorMessage(m_conn) : "not connected");
  if (reason.empty()) reason = "the connection failed";
  return m_target.Scrub(std::string(doing) + " " + ServerText() + ": " + reason);
}

PostgresConnection::Connecting PostgresConnection::StartConnect() {
  Close();
  m_lastError.clear();
  m_lastSqlState.clear();
  m_refusedForGood = false;
  const auto parameters = m_target.ConnectionParameters();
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
    m_lastError = "cannot connect again to " + ServerText() + ": out of memory";
    return Connecting::Failed;
  }
  PQsetNoticeProcessor(m_conn, &IgnoreNotice, nullptr);
  // The verbose form carries the server's code, which tells a lasting
  // refusal from a passing one; people get the default wording.
  PQsetErrorVerbosity(m_conn, PQERRORS_VERBOSE);
  if (PQstatus(m_conn) == CONNECTION_BAD) return ContinueConnect();
  return Connecting::Writing;
}

PostgresConnection::Connecting PostgresConnection::ContinueConnect() {
  if (m_conn == nullptr) {
    m_lastError = "cannot connect again to " + ServerText() + ": not connecting";
    return Connecting::Failed;
  }
  switch (PQstatus(m_conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PQconnectPoll(m_conn)) {
    case PGRES_POLLING_READING:
      return Connecting::Reading;
    case PGRES_POLLING_WRITING:
      return Connecting::Writing;
    case PGRES_POLLING_OK:
      PQsetErrorVerbosity(m_conn, PQERRORS_DEFAULT);
      return Connecting::Connected;
    default:
      break;
  }
  const PostgresConnectFailure failure =
      PostgresConnectFailure::Read(PQerrorMessage(m_conn) ? PQerrorMessage(m_conn) : "");
  m_lastSqlState = failure.sqlStates.empty() ? std::string() : failure.sqlStates.front();
  // A password asked for and not given is missing for good as well.
  m_refusedForGood = failure.Lasting() || PQconnectionNeedsPassword(m_conn);
  std::string reason = OneLine(failure.reason.c_str());
  if (reason.empty()) reason = "the connection failed";
  m_lastError = m_target.Scrub("cannot connect again to " + ServerText() + ": " + reason);
  return Connecting::Failed;
}

bool PostgresConnection::RefusedForGood() const { return m_refusedForGood; }

int PostgresConnection::ConnectTimeoutSeconds() const {
  int seconds = PostgresTarget::kDefaultConnectTimeoutSeconds;
  if (m_conn == nullptr) return seconds;
  PQconninfoOption* options = PQconninfo(m_conn);
  for (PQconninfoOption* option = options; option && option->keyword; ++option) {
    if (std::strcmp(option->keyword, "connect_timeout") == 0 && option->val && *option->val) {
      // libpq takes a value below 2 as 2, and 0 as no limit, which a feed
      // that must notice a vanished server cannot have.
      const int given = std::atoi(option->val);
      if (given > 0) seconds = given < 2 ? 2 : given;
    }
  }
  PQconninfoFree(options);
  return seconds;
}

std::string PostgresConnection::FailureReason() const {
  std::string reason = OneLine(m_conn ? PQerrorMessage(m_conn) : "not connected");
  if (reason.empty()) reason = "the connection failed";
  return m_target.Scrub(reason);
}

}  // namespace LocalDBLogical
