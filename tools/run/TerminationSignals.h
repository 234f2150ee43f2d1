// SIGINT, SIGTERM and SIGHUP during a run that changes things. A call of the plugin
// is not to be cut short: a save writes the alarm type files through
// temporary files beside them, which a process that a signal ends leaves
// behind. So, once deferred, the three signals wait (blocked in every thread
// of the tool) until the step in progress is over, and the run then ends
// with the status that shells expect of the signal, 128 + its number.
#pragma once

class TerminationSignals {
 public:
  // Called first by main: until Defer, any of them ends the run at once
  // with the same status (nothing has been changed yet).
  static void Install();
  // Blocks the three signals in the calling thread and in every thread it starts
  // from then on. Called by the main thread before the first step that
  // changes anything.
  static void Defer();
  // Throws ToolError::Interrupted when one of the signals has arrived since
  // Defer (taking it off the queue); does nothing otherwise.
  static void ThrowIfReceived();
  // Whether one of the signals has arrived since Defer and waits to be
  // taken by ThrowIfReceived: a failure of a wait that Descriptor cut short
  // is the signal's doing, not the store's.
  static bool Pending();
  // A descriptor that becomes readable once one of the signals has arrived
  // since Defer, for a command that waits (ThrowIfReceived then takes the
  // signal); -1 before Defer.
  static int Descriptor();
};
