#include "ScratchProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "ScratchStore.h"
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
// Every end of the work, a failure too, is an answer; the exit status says
// only whether the answer was written whole.
[[noreturn]] void RunChild(int fd, const ScratchProcess::Place& place,
                           const std::function<ScratchAnswer(ScratchStore&)>& work) {
  ScratchAnswer answer;
  try {
    ScratchStore store(place.pluginPath, place.dataDir, place.key);
    answer = work(store);
  } catch (const ToolError& error) {
    answer = ScratchAnswer::Failed(error.ExitStatus(), error.what());
  } catch (const std::exception& error) {
    answer = ScratchAnswer::Failed(ToolError::kFailed, error.what());
  } catch (...) {
    answer = ScratchAnswer::Failed(ToolError::kFailed, "the scratch work failed");
  }
  const bool written = WriteAll(fd, answer.Encode());
  ::close(fd);
  ::_exit(written ? 0 : ToolError::kFailed);
}

}  // namespace

ScratchAnswer ScratchProcess::Run(const Place& place,
                                  const std::function<ScratchAnswer(ScratchStore&)>& work) {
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
    RunChild(channel[1], place, work);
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
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    throw ToolError::Failed("the scratch process that reads documents as the plugin does could "
                            "not give its answer");
  }
  if (WIFEXITED(status)) {
    ScratchAnswer answer = ScratchAnswer::Decode(text);
    if (answer.state != ScratchAnswer::State::kFailed) return answer;
    if (answer.failureStatus == ToolError::kUsage) throw ToolError::Usage(answer.failure);
    throw ToolError::Failed(answer.failure);
  }
  throw ToolError::Failed(
      "the scratch process that reads documents as the plugin does ended by "
      "signal " +
      std::to_string(WTERMSIG(status)));
}
