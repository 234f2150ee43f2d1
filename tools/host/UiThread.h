// The thread that plays the host's UI thread: it runs the UI message loop, so
// that the plugin's notifications reach observers as they would in the
// client. It starts with the first Flush, the call of a command that waits
// for deliveries; a command that never does has no observer to deliver to,
// and its notifications are run on the tool's own thread when it stops,
// before the plugin goes (which spares it a thread).
#pragma once

#include <thread>

class UiThread {
 public:
  UiThread() = default;
  // Stops the thread if Stop has not.
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Starts the thread if it has not started, posts a task and waits for it:
  // the loop runs tasks in posting order, so every task posted earlier has
  // been delivered when this returns. Does nothing after Stop.
  void Flush();
  // Delivers every notification posted so far on the calling thread, which
  // then plays the UI thread, unless the thread has started (then: Flush).
  // For a command that waits for nothing but its own deliveries.
  void RunHere();
  // Delivers what is queued, then ends the loop and joins the thread.
  void Stop();

 private:
  static void RunLoop();

  std::thread m_thread;
  bool m_stopped = false;
};
