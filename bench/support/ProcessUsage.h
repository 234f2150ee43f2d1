// What processes cost the machine, read from /proc: the CPU time of a
// PostgreSQL server's processes (its postmaster and every process it
// forked, those that ended included) and the memory of a set of processes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sitebench {

// The processes of one server, found from the postmaster's pid in
// DATA/postmaster.pid.
class ServerProcesses {
 public:
  explicit ServerProcesses(const std::string& dataDirectory);

  // Whether the postmaster was found; Error says why not.
  bool Found() const { return m_postmaster > 0; }
  const std::string& Error() const { return m_error; }

  // The postmaster and its live children.
  std::vector<pid_t> Pids() const;
  // CPU time (user + system) of the server so far, in nanoseconds: that of
  // each live process, and of the children that ended and were reaped by
  // the postmaster. A live process's is read from its scheduler statistics
  // (nanoseconds) where the kernel keeps them, else from its clock ticks.
  double CpuNanoseconds() const;

 private:
  pid_t m_postmaster = -1;
  std::string m_error;
};

struct Memory {
  double rssBytes = 0;  // resident, shared pages counted in every process
  double pssBytes = 0;  // proportional: each shared page split among its users
  int processes = 0;    // those that could be read
};

// The memory of `pids` added up (processes that are gone are left out).
Memory MemoryOf(const std::vector<pid_t>& pids);

}  // namespace sitebench
