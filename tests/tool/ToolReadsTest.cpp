// Runs that only read take no lock, on both stores: a writer stopped at one
// workstation while it holds the user's lock holds up no read at another,
// and first logins that read while others store lose no change.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "tool/PostgresToolFixture.h"

namespace {

class ToolReads : public EitherStoreFixture {
 protected:
  std::string SharedFile() const { return scratch.File("shared.db"); }

  // A run on the store from `workstation`'s data directory; on SQLite every
  // workstation names one file, in a folder that is there from the start.
  std::vector<std::string> On(const std::vector<std::string>& command,
                              const std::string& workstation) const {
    std::vector<std::string> all = {"--user", user, "--server", server, "--data-dir", workstation,
                                    "--db", IsPostgres() ? Uri() : SharedFile()};
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }

  // Whether some run holds the user's lock now.
  bool LockHeld() {
    if (IsPostgres()) {
      return SqlSession(Uri()).Value(
                 "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted") != "0";
    }
    const int fd = ::open((SharedFile() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
  }
};

// A `set` stopped (SIGSTOP) while it holds the user's lock: the run is
// caught as soon as the lock shows held, and tried again when it had let
// the lock go by the time it stopped; such a run may have stored its
// change, which `undo` takes back before the next try. Whatever the test
// does, it is let go again and waited for.
class FrozenWriter {
 public:
  FrozenWriter(const std::vector<std::string>& arguments, const std::string& io,
               const std::function<bool()>& lockHeld, const std::function<void()>& undo) {
    for (int attempt = 0; attempt < 20 && !m_frozen; ++attempt) {
      m_process = std::make_unique<ToolProcess>(arguments, io);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!lockHeld() && !m_process->Exited() && std::chrono::steady_clock::now() < deadline) {
      }
      m_process->Kill(SIGSTOP);
      m_frozen = lockHeld();
      if (!m_frozen) {
        Finish();
        undo();
      }
    }
  }
  ~FrozenWriter() { Finish(); }
  bool Frozen() const { return m_frozen; }
  ToolResult Finish() {
    if (!m_process) return ToolResult();
    m_process->Kill(SIGCONT);
    const ToolResult result = m_process->Finish();
    m_process.reset();
    return result;
  }

 private:
  bool m_frozen = false;
  std::unique_ptr<ToolProcess> m_process;
};

TEST_P(ToolReads, AWriterStoppedHoldingTheLockHoldsUpNoReadAtAnotherWorkstation) {
  const std::string other = otherDataDir;
  for (const char* value : {"4", "9"}) {
    const ToolResult set = RunTool(On({"set", std::string("Video.PreviewWndSplitNum=") + value}, dataDir), io);
    ASSERT_EQ(set.status, 0) << Describe(set);
  }
  // The reader's workstation has alarm type files of its own.
  ASSERT_EQ(RunTool(On({"show"}, other), io).status, 0);

  FrozenWriter frozen(
      On({"set", "Video.PreviewWndSplitNum=16"}, dataDir), io, [this] { return LockHeld(); },
      [&] {
        const ToolResult back = RunTool(On({"set", "Video.PreviewWndSplitNum=9"}, dataDir), io);
        ASSERT_EQ(back.status, 0) << Describe(back);
      });
  ASSERT_TRUE(frozen.Frozen()) << "the writer was never caught holding the lock";

  const struct {
    std::vector<std::string> command;
    const char* output;  // a part of standard output
  } reads[] = {
      {{"get", "Video.PreviewWndSplitNum"}, "9\n"},
      {{"show"}, "\"PreviewWndSplitNum\" : 9"},
      {{"list", "Video"}, "PreviewWndSplitNum"},
      {{"export"}, "\"PreviewWndSplitNum\" : 9"},
      {{"dump"}, "\"PreviewWndSplitNum\" : 9"},
      {{"history"}, "Video.PreviewWndSplitNum"},
      {{"diff"}, "Video.PreviewWndSplitNum"},
      {{"check"}, ""},
      {{"alarm-types"}, ""},
  };
  // Far below the server's or the lock file's time limits (30 s and more).
  const auto limit = std::chrono::seconds(5);
  for (const auto& read : reads) {
    const auto started = std::chrono::steady_clock::now();
    const ToolResult result = RunTool(On(read.command, other), io);
    EXPECT_LT(std::chrono::steady_clock::now() - started, limit) << read.command[0] << " waited";
    EXPECT_EQ(result.status, 0) << read.command[0] << "\n" << Describe(result);
    EXPECT_NE(result.out.find(read.output), std::string::npos) << Describe(result);
  }
  {
    // The monitor's first load too.
    const auto started = std::chrono::steady_clock::now();
    ToolProcess monitor(On({"monitor"}, other), io);
    EXPECT_TRUE(AppearsIn(monitor.ErrPath(), "watching the settings of", limit))
        << ReadFile(monitor.ErrPath());
    EXPECT_LT(std::chrono::steady_clock::now() - started, limit + std::chrono::seconds(1));
    monitor.Kill(SIGTERM);
    EXPECT_EQ(monitor.Finish().status, 0);
  }

  const ToolResult written = frozen.Finish();
  EXPECT_EQ(written.status, 0) << Describe(written);
  EXPECT_EQ(RunTool(On({"get", "Video.PreviewWndSplitNum"}, other), io).out, "16\n");
}

// First logins that only read race with runs that change fields: a read
// that stores the defaults never stores them over a change it did not see.
TEST_P(ToolReads, FirstLoginReadsRacingWithChangesLoseNoChange) {
  const struct {
    const char* assignment;
    const char* field;
    const char* value;
  } changes[] = {
      {"Video.PreviewWndSplitNum=16", "Video.PreviewWndSplitNum", "16"},
      {"General.CPUOccupy=77", "General.CPUOccupy", "77"},
      {"TvWall.StayTime=33", "TvWall.StayTime", "33"},
  };
  std::vector<std::unique_ptr<ToolProcess>> runs;
  for (int round = 0; round < 3; ++round) {
    const std::string workstation = scratch.File("workstation-" + std::to_string(round));
    runs.emplace_back(new ToolProcess(On({"get", "Video.PlaybackWndSplitNum"}, workstation), io));
    runs.emplace_back(new ToolProcess(On({"set", changes[round].assignment}, dataDir), io));
    runs.emplace_back(new ToolProcess(On({"show"}, workstation), io));
  }
  for (auto& run : runs) {
    const ToolResult result = run->Finish();
    EXPECT_EQ(result.status, 0) << Describe(result);
  }
  for (const auto& change : changes) {
    const ToolResult result = RunTool(On({"get", change.field}, dataDir), io);
    EXPECT_EQ(result.out, std::string(change.value) + "\n") << change.field << " was lost";
  }
}

INSTANTIATE_FOR_BOTH_STORES(ToolReads);

}  // namespace
