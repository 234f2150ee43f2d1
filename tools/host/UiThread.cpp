#include "UiThread.h"

#include <host/MessageLoop.h>

#include <cstdio>
#include <exception>
#include <future>

namespace {

// Runs `loop` until it returns. A task that throws leaves the loop; it goes
// on with the next task, as a UI thread would after reporting the fault.
template <class Loop>
void Reporting(const Loop& loop) {
  for (;;) {
    try {
      loop();
      return;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "localconfig: a notification failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "localconfig: a notification failed\n");
    }
  }
}

}  // namespace

UiThread::~UiThread() { Stop(); }

void UiThread::RunLoop() {
  Reporting([] { Common::CMessageLoopForUI::GetInstance()->Run(); });
}

void UiThread::Flush() {
  if (m_stopped) return;
  if (!m_thread.joinable()) m_thread = std::thread(&UiThread::RunLoop);
  auto delivered = std::make_shared<std::promise<void>>();
  std::future<void> done = delivered->get_future();
  Common::CMessageLoopForUI::GetInstance()->PostTask(
      new Common::CFunctionTask([delivered] { delivered->set_value(); }, false));
  done.wait();
}

void UiThread::RunHere() {
  if (m_stopped) return;
  if (m_thread.joinable()) {
    Flush();
    return;
  }
  Reporting([] { Common::CMessageLoopForUI::GetInstance()->RunPendingTasks(); });
}

void UiThread::Stop() {
  if (m_stopped) return;
  if (m_thread.joinable()) {
    Flush();
    Common::CMessageLoopForUI::GetInstance()->Quit();
    m_thread.join();
  } else {
    Reporting([] { Common::CMessageLoopForUI::GetInstance()->RunPendingTasks(); });
  }
  m_stopped = true;
}
