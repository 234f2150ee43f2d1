// The thread that plays the host's UI thread: it runs the UI message loop, so
// that the plugin's notifications reach observers as they would in the
// client. Flush waits until every task posted before it has run.
#pragma once

#include <thread>

class UiThread {
 public:
  UiThread();
  // Stops the thread if Stop has not.
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Posts a task and waits for it: the loop runs tasks in posting order, so
  // every task posted earlier has been delivered when this returns.
  void Flush();
  // Delivers what is queued, then ends the loop and joins the thread.
  void Stop();

 private:
  static void RunLoop();

  std::thread m_thread;
};
