// The host's UI message loop.
//
// Any thread may post a task; the loop takes ownership, runs it once on the
// thread that plays the UI thread (Run, or RunPendingTasks in test hosts),
// in posting order, and deletes it afterwards.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include <boost/function.hpp>

#include <host/Export.h>

namespace Common {

class ORQ_INTERFACE CTask {
 public:
  virtual ~CTask() = default;
  virtual void Exec() = 0;
  virtual bool IsLastTaskForWait() { return false; }
};

// A task that runs a callable without arguments or result.
class ORQ_EXPORT CFunctionTask : public CTask {
 public:
  CFunctionTask(boost::function<void()> fn, bool lastTaskForWait);
  ~CFunctionTask() override;
  void Exec() override;
  bool IsLastTaskForWait() override;
  virtual void SetFunction(boost::function<void()> fn);

 private:
  boost::function<void()> m_function;
  bool m_lastTaskForWait;
};

class ORQ_EXPORT CBaseMessageLoop {
 public:
  CBaseMessageLoop();
  virtual ~CBaseMessageLoop();
  CBaseMessageLoop(const CBaseMessageLoop&) = delete;
  CBaseMessageLoop& operator=(const CBaseMessageLoop&) = delete;

  // Thread-safe. The loop owns the task from here on (also when it answers
  // false, which it does only for a null task).
  bool PostTask(CTask* task);

 protected:
  // Takes the oldest task, waiting for one while `wait` is true, until Quit.
  std::unique_ptr<CTask> TakeTask(bool wait);
  void RequestQuit();
  std::size_t QueuedCount() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::deque<std::unique_ptr<CTask>> m_tasks;
  bool m_quitRequested = false;
};

class ORQ_EXPORT CMessageLoopForUI : public CBaseMessageLoop {
 public:
  static CMessageLoopForUI* GetInstance();

  // Runs, on the calling thread and in posting order, every task queued at
  // the call and every task those tasks post; returns how many ran. A task
  // whose Exec throws is deleted and the exception reaches the caller.
  std::size_t RunPendingTasks();

  // Runs tasks on the calling thread as they arrive until Quit is called from
  // any thread. A Quit that comes before Run makes the next Run return at once.
  void Run();
  void Quit();

  std::size_t PendingTaskCount() const;
};

}  // namespace Common
