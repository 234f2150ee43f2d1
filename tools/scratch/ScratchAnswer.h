// What a piece of the tool's work in a scratch store gives back: one typed
// answer for every kind of question the tool asks there (what `check` finds,
// what `set` would store otherwise than given, the fields of revisions), with
// what became of the question said outright, never by an empty text. It
// crosses the boundary of the scratch process as one JSON text (Encode),
// read back whole or refused (Decode), so that an answer cut short by a
// crash of the plugin is never taken for a short answer.
#pragma once

#include <string>
#include <vector>

#include "DocumentCheck.h"
#include "DocumentFields.h"

struct ScratchAnswer {
  enum class State {
    // The work was done; its results are below.
    kDone,
    // The plugin cannot read the document it was given: it would replace
    // it by the defaults.
    kUnreadable,
    // The plugin would store what it was given otherwise: `refusals` says
    // how, one line a field.
    kRefused,
    // The work failed: `failure` says why, with the exit status that goes
    // with it (ToolError's).
    kFailed,
  };

  State state = State::kDone;
  std::vector<Finding> findings;
  std::vector<std::string> refusals;
  std::vector<DocumentFields> documents;
  // A document the plugin wrote there.
  std::string text;
  int failureStatus = 0;
  std::string failure;

  static ScratchAnswer Findings(std::vector<Finding> findings);
  static ScratchAnswer Documents(std::vector<DocumentFields> documents);
  static ScratchAnswer Text(std::string text);
  // kRefused when there are any refusals, kDone otherwise.
  static ScratchAnswer Refusals(std::vector<std::string> refusals);
  static ScratchAnswer Unreadable();
  static ScratchAnswer Failed(int status, const std::string& message);

  std::string Encode() const;
  // Throws ToolError (failed) for a text that is not a whole answer.
  static ScratchAnswer Decode(const std::string& text);
};
