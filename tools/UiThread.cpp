#include "UiThread.h"

#include <host/MessageLoop.h>

#include <cstdio>
#include <exception>
#include <future>

UiThread::UiThread() : m_thread(&UiThread::RunLoop) {}

UiThread::~UiThread() { Stop(); }

void UiThread::RunLoop() {
  // A task that throws leaves Run; the loop goes on with the next task, as a
  // UI thread would after reporting the fault.
  for (;;) {
    try {
      Common::CMessageLoopForUI::GetInstance()->Run();
      return;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "localconfig: a notification failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "localconfig: a notification failed\n");
    }
  }
}

void UiThread::Flush() {
  if (!m_thread.joinable()) return;
  auto delivered = std::make_shared<std::promise<void>>();
  std::future<void> done = delivered->get_future();
  Common::CMessageLoopForUI::GetInstance()->PostTask(
      new Common::CFunctionTask([delivered] { delivered->set_value(); }, false));
  done.wait();
}

void UiThread::Stop() {
  if (!m_thread.joinable()) return;
  Flush();
  Common::CMessageLoopForUI::GetInstance()->Quit();
  m_thread.join();
}
