#include "ScratchProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "ToolError.h"

namespace {

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// In the child: never returns. Destructors of the parent's objects must not
// run here (they would close the parent's database and lock), hence _exit.
[[noreturn]] void RunChild(int fd, const std::function<std::string()>& work) {
  std::string text;
  int status = 0;
  try {
    text = work();
  } catch (const ToolError& error) {
    text = error.what();
    status = error.ExitStatus();
  } catch (const std::exception& error) {
    text = error.what();
    status = ToolError::kFailed;
  } catch (...) {
    text = "the scratch work failed";
    status = ToolError::kFailed;
  }
  if (!WriteAll(fd, text)) status = ToolError::kFailed;
  ::close(fd);
  ::_exit(status);
}

}  // namespace

std::string ScratchProcess::Run(const std::function<std::string()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) {
    throw ToolError::Failed(std::string("cannot start the scratch process: ") +
                            std::strerror(errno));
  }
  // Output buffered now would otherwise be written twice if the child ever
  // flushed it.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(channel[0]);
    ::close(channel[1]);
    throw ToolError::Failed(std::string("cannot start the scratch process: ") +
                            std::strerror(error));
  }
  if (pid == 0) {
    ::close(channel[0]);
    RunChild(channel[1], work);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw ToolError::Failed("lost the scratch process");
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return text;
  if (WIFEXITED(status) && WEXITSTATUS(status) == ToolError::kUsage) throw ToolError::Usage(text);
  if (WIFEXITED(status)) throw ToolError::Failed(text);
  throw ToolError::Failed(
      "the scratch process that reads documents as the plugin does ended by "
      "signal " +
      std::to_string(WTERMSIG(status)));
}
