/*
 * Queues tasks posted from other threads and runs them in order on the thread that runs the loop.
 * The queue owns a posted task until a runner takes it out, and the lock is released before the
 * task executes, so a task may itself post others or request a quit. Quitting is a flag that wakes
 * the blocking loop and is used up by it.
 */
#include <host/MessageLoop.h>

#include <utility>

namespace Common {

CFunctionTask::CFunctionTask(boost::function<void()> fn, bool lastTaskForWait)
    : m_function(std::move(fn)), m_lastTaskForWait(lastTaskForWait) {}

CFunctionTask::~CFunctionTask() = default;

void CFunctionTask::Exec() {
  if (m_function) m_function();
}

bool CFunctionTask::IsLastTaskForWait() { return m_lastTaskForWait; }

void CFunctionTask::SetFunction(boost::function<void()> fn) { m_function = std::move(fn); }

CBaseMessageLoop::CBaseMessageLoop() = default;
CBaseMessageLoop::~CBaseMessageLoop() = default;

bool CBaseMessageLoop::PostTask(CTask* task) {
  if (task == nullptr) return false;
  // Owned from here on, so the task is freed even if the queue fails to grow.
  std::unique_ptr<CTask> owned(task);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(std::move(owned));
  }
  m_arrived.notify_all();
  return true;
}

std::unique_ptr<CTask> CBaseMessageLoop::TakeTask(bool wait) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (wait) {
    m_arrived.wait(lock, [this] { return m_quitRequested || !m_tasks.empty(); });
    if (m_quitRequested) {
      // A quit goes ahead of queued tasks and is spent by one waiter: with three tasks queued, Run
      // returns and the three stay for a later run.
      m_quitRequested = false;
      return nullptr;
    }
  }
  if (m_tasks.empty()) return nullptr;
  std::unique_ptr<CTask> task = std::move(m_tasks.front());
  m_tasks.pop_front();
  return task;
}

void CBaseMessageLoop::RequestQuit() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quitRequested = true;
  }
  m_arrived.notify_all();
}

std::size_t CBaseMessageLoop::QueuedCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tasks.size();
}

CMessageLoopForUI* CMessageLoopForUI::GetInstance() {
  static CMessageLoopForUI instance;
  return &instance;
}

std::size_t CMessageLoopForUI::RunPendingTasks() {
  std::size_t ran = 0;
  // Tasks posted by a running task are run in the same call, and a quit request is neither heeded
  // nor cleared here.
  while (std::unique_ptr<CTask> task = TakeTask(false)) {
    ++ran;
    task->Exec();  // the task is deleted on every way out, a throw included
  }
  return ran;
}

void CMessageLoopForUI::Run() {
  while (std::unique_ptr<CTask> task = TakeTask(true)) task->Exec();
}

void CMessageLoopForUI::Quit() { RequestQuit(); }

std::size_t CMessageLoopForUI::PendingTaskCount() const { return QueuedCount(); }

}  // namespace Common
