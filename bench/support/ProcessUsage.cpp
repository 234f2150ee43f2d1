#include "ProcessUsage.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sitebench {

namespace {

// The fields of /proc/PID/stat after the command's name, which may itself
// hold spaces and parentheses: field 3 (state) is the first.
bool StatFields(pid_t pid, std::vector<std::string>& fields) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return false;
  std::istringstream rest(text.substr(end + 1));
  fields.clear();
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields.size() > 15;
}

// Field n of stat (1-based, as proc(5) counts), from StatFields' list.
double Field(const std::vector<std::string>& fields, int n) {
  return std::strtod(fields[static_cast<std::size_t>(n - 3)].c_str(), nullptr);
}

double TickNanoseconds() {
  static const double ns = 1e9 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  return ns;
}

// The CPU time of a process's main thread in nanoseconds, or -1.
double ScheduledNanoseconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = -1;
  if (!(in >> ns)) return -1;
  return ns;
}

std::vector<pid_t> AllPids() {
  std::vector<pid_t> pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* entry = ::readdir(proc)) {
    if (std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) {
      pids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
  }
  ::closedir(proc);
  return pids;
}

// A value in kB of a "Name:   123 kB" line of `path`, in bytes; -1 if none.
double KilobyteLine(const std::string& path, const std::string& name) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, name.size(), name) == 0) {
      return std::strtod(line.c_str() + name.size(), nullptr) * 1024;
    }
  }
  return -1;
}

}  // namespace

ServerProcesses::ServerProcesses(const std::string& dataDirectory) {
  std::ifstream in(dataDirectory + "/postmaster.pid");
  long pid = 0;
  if (!(in >> pid) || pid <= 0) {
    m_error = "cannot read the postmaster's pid from " + dataDirectory + "/postmaster.pid";
    return;
  }
  m_postmaster = static_cast<pid_t>(pid);
}

std::vector<pid_t> ServerProcesses::Pids() const {
  std::vector<pid_t> pids;
  if (m_postmaster <= 0) return pids;
  pids.push_back(m_postmaster);
  std::vector<std::string> fields;
  for (pid_t pid : AllPids()) {
    if (pid != m_postmaster && StatFields(pid, fields) && Field(fields, 4) == m_postmaster) {
      pids.push_back(pid);
    }
  }
  return pids;
}

double ServerProcesses::CpuNanoseconds() const {
  double total = 0;
  std::vector<std::string> fields;
  for (pid_t pid : Pids()) {
    if (!StatFields(pid, fields)) continue;
    // A child that ended and is not reaped yet still shows its own time.
    const double scheduled = ScheduledNanoseconds(pid);
    total +=
        scheduled >= 0 ? scheduled : (Field(fields, 14) + Field(fields, 15)) * TickNanoseconds();
    if (pid == m_postmaster) total += (Field(fields, 16) + Field(fields, 17)) * TickNanoseconds();
  }
  return total;
}

Memory MemoryOf(const std::vector<pid_t>& pids) {
  Memory memory;
  for (pid_t pid : pids) {
    const std::string base = "/proc/" + std::to_string(pid);
    const double rss = KilobyteLine(base + "/status", "VmRSS:");
    const double pss = KilobyteLine(base + "/smaps_rollup", "Pss:");
    if (rss < 0 || pss < 0) continue;
    memory.rssBytes += rss;
    memory.pssBytes += pss;
    ++memory.processes;
  }
  return memory;
}

}  // namespace sitebench
