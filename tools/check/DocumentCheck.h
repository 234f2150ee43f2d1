// `check`: what the plugin reads differently from what a settings document
// says. The knowledge comes from the plugin itself, never from a list of
// keys of the tool's own: the document is loaded through a scratch store and
// written back by the store's own writer, and the written document is
// compared with the given text key by key. A key that the writer leaves out
// is tried with other values (is it read at all?); a key that the writer adds
// is tried without the alarm type files (does its value come from them?).
// The keys the writer produced are also the known keys offered for a
// misspelt one.
#pragma once

#include <string>
#include <vector>

class ScratchStore;

struct Finding {
  // "GROUP.KEY", "GROUP", or "document" for the document as a whole.
  std::string place;
  std::string message;
};

class DocumentCheck {
 public:
  explicit DocumentCheck(ScratchStore& store);

  // Every finding about `text`; none when the plugin reads it as written.
  std::vector<Finding> Check(const std::string& text);

 private:
  ScratchStore& m_store;
};
