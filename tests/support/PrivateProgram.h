// The caller's side of a program that runs a server of a test's own
// (private_postgres, private_pgbouncer): the program is started with pipes
// on its standard input and output, answers "ready FOLDER PORT" once its
// server serves on a Unix socket in FOLDER, and takes one-line commands.
// It stops its server and removes the folder when its input closes: when
// this object goes, and equally when the process that started it ends in
// any way. PrivateServer and PrivateBouncer are the two kinds; this class
// owns the program, its pipes and what it last answered.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class PrivateProgram {
 public:
  // The superuser, who connects without a password.
  static constexpr const char* kAdmin = "lc_admin";

  PrivateProgram(const PrivateProgram&) = delete;
  PrivateProgram& operator=(const PrivateProgram&) = delete;

  // Whether the program's server accepts connections; Error says why not.
  bool Ready() const;
  const std::string& Error() const;
  const std::string& SocketDirectory() const;
  int Port() const;

  // postgresql://USER[:PASSWORD]@/DATABASE?host=FOLDER&port=PORT
  std::string Uri(const std::string& database, const std::string& user = kAdmin,
                  const std::string& password = std::string()) const;

 protected:
  // `what` names the program in errors ("private server").
  explicit PrivateProgram(const std::string& what);
  // Closes the program's input, which ends it, and waits for it.
  ~PrivateProgram();

  // Starts `arguments` (the program's path first) and waits up to
  // `timeoutMs` for its first answer; whether it is ready.
  bool Launch(std::vector<std::string> arguments, int timeoutMs);
  // Sends `command`; whether the program answered `answer` within
  // `timeoutMs`.
  bool Command(const std::string& command, const std::string& answer, int timeoutMs);
  // Sends `command`; whether the program answered it is ready again.
  bool CommandReady(const std::string& command, int timeoutMs);
  // The program's server no longer serves (it was told to stop).
  void MarkStopped();
  // Keeps `error` for Error; false.
  bool Fail(const std::string& error);

 private:
  bool Send(const std::string& command);
  // One line from the program; empty on end of output or after `timeoutMs`.
  std::string ReadLine(int timeoutMs);
  bool TakeReady(const std::string& line);

  std::string m_what;
  pid_t m_owner;
  pid_t m_pid;
  int m_commands;
  int m_answers;
  std::string m_buffered;
  std::string m_error;
  std::string m_socketDirectory;
  int m_port;
  bool m_running;
};
