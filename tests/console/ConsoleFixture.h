// A `localconfig serve --listen 127.0.0.1:0` of a test's own, on a SQLite
// store in a scratch folder (or the database given), its printed line read
// for the port and the token, stopped (SIGTERM, then SIGKILL) whatever
// happens; and requests sent to it over a plain socket, so that a test says
// exactly which bytes go out.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "peers/ScratchDirectory.h"

extern char** environ;

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lowercase
  std::string body;
  std::string Header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

// A socket to the console; the answer read until the server closes it.
class HttpConnection {
 public:
  explicit HttpConnection(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~HttpConnection() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Open() const { return m_fd >= 0; }
  // Sends what it can; a server that closed early leaves the rest unsent.
  void Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t wrote = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return;
      sent += static_cast<std::size_t>(wrote);
    }
  }
  // Everything the server sends until it closes, or until `timeout`.
  std::string ReadAll(std::chrono::milliseconds timeout, bool* closed = nullptr) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + timeout;
    if (closed) *closed = false;
    while (std::chrono::steady_clock::now() < end) {
      pollfd watched = {m_fd, POLLIN, 0};
      if (::poll(&watched, 1, 50) <= 0) continue;
      char buffer[65536];
      const ssize_t read = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (read <= 0) {
        if (closed) *closed = true;
        break;
      }
      text.append(buffer, static_cast<std::size_t>(read));
    }
    return text;
  }

 private:
  int m_fd = -1;
};

inline HttpAnswer ParseAnswer(const std::string& text) {
  HttpAnswer answer;
  const std::size_t headEnd = text.find("\r\n\r\n");
  if (headEnd == std::string::npos) return answer;
  std::istringstream head(text.substr(0, headEnd));
  std::string line;
  std::getline(head, line);
  if (line.size() > 12) answer.status = std::atoi(line.substr(9, 3).c_str());
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  answer.body = text.substr(headEnd + 4);
  return answer;
}

class ConsoleFixture : public ::testing::Test {
 protected:
  ~ConsoleFixture() override { Stop(); }

  // Starts the console with `options` before `serve` and `serveOptions`
  // after it; answers false (the test fails) when no line came.
  bool Start(std::vector<std::string> options = {}, std::vector<std::string> serveOptions = {
                                                         "--listen", "127.0.0.1:0"}) {
    line.clear();
    std::vector<std::string> arguments = {LC_TOOL_PATH, "--data-dir", scratch.File("data")};
    if (!HasDatabase(options)) {
      arguments.insert(arguments.end(), {"--db", scratch.File("settings.db")});
    }
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("serve");
    arguments.insert(arguments.end(), serveOptions.begin(), serveOptions.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    errPath = scratch.File("serve.err." + std::to_string(++m_starts));
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      m_pid = -1;
      return false;
    }
    m_out = out[0];
    // The one line, as it was printed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd watched = {m_out, POLLIN, 0};
      if (::poll(&watched, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t read = ::read(m_out, buffer, sizeof buffer);
      if (read <= 0) break;
      line.append(buffer, static_cast<std::size_t>(read));
    }
    std::smatch match;
    static const std::regex kLine("console at http://([^/]+):([0-9]+)/\\?token=(.+)\n");
    if (!std::regex_match(line, match, kLine)) return false;
    port = std::stoi(match[2]);
    token = match[3];
    return true;
  }

  static bool HasDatabase(const std::vector<std::string>& options) {
    for (const std::string& option : options) {
      if (option == "--db") return true;
    }
    return false;
  }

  // The server's own processes: its children now.
  std::vector<pid_t> Children() const {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(m_pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (folder == nullptr) return children;
    while (dirent* entry = ::readdir(folder)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream list(tasks + "/" + entry->d_name + "/children");
      pid_t child;
      while (list >> child) children.push_back(child);
    }
    ::closedir(folder);
    return children;
  }

  // Sends SIGTERM and waits up to `deadline`; answers the exit status (-1
  // when it did not end in time, then it is killed).
  int Stop(std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + deadline;
    bool ended = false;
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    if (m_out >= 0) ::close(m_out);
    m_out = -1;
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Stderr() const { return ReadFile(errPath); }

  // One request, "Connection: close", the token as a bearer unless
  // `headers` says otherwise (an empty "Authorization" sends none).
  HttpAnswer Send(const std::string& method, const std::string& target,
                  std::map<std::string, std::string> headers = {},
                  const std::string& body = std::string()) {
    if (headers.find("Authorization") == headers.end()) {
      headers["Authorization"] = "Bearer " + token;
    }
    if (!body.empty() && headers.find("Content-Length") == headers.end()) {
      headers["Content-Length"] = std::to_string(body.size());
    }
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(port) + "\r\nConnection: close\r\n";
    for (const auto& header : headers) {
      if (!header.second.empty()) request += header.first + ": " + header.second + "\r\n";
    }
    request += "\r\n" + body;
    HttpConnection connection(port);
    EXPECT_TRUE(connection.Open());
    connection.Send(request);
    return ParseAnswer(connection.ReadAll(std::chrono::seconds(40)));
  }
  // A change from a page of the console itself.
  HttpAnswer Change(const std::string& method, const std::string& target, const std::string& body) {
    return Send(method, target,
                {{"Origin", "http://127.0.0.1:" + std::to_string(port)},
                 {"Content-Type", "application/json"}},
                body);
  }

  ScratchDirectory scratch;
  std::string line;
  int port = 0;
  std::string token;
  std::string errPath;

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  int m_starts = 0;
};
