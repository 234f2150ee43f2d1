#include "CheckCommand.h"

#include <string>
#include <vector>

#include "DocumentCheck.h"
#include "InputDocument.h"
#include "ToolRun.h"

namespace Commands {

Needs CheckNeeds(const Invocation& invocation) {
  // Without FILE: the user's stored document, read only.
  return invocation.arguments.empty() ? kStoreRead | kUserRows : kNothing;
}

CommandOutput Check(ToolRun& run) {
  std::string text;
  std::string source;
  if (run.Arguments().empty()) {
    run.Open();
    text = run.StoredDocument();
    source = "the stored document of " + run.UserText();
  } else {
    const InputDocument input = InputDocument::Read(run.Arguments()[0]);
    text = input.Text();
    source = "'" + input.Name() + "'";
  }
  std::string lines;
  const std::vector<Finding> findings = run.CheckDocument(text);
  for (const Finding& finding : findings) lines += finding.place + ": " + finding.message + "\n";
  // The findings are the output; that there are any, the failure.
  CommandOutput output = CommandOutput::Text(lines);
  output.failed = !findings.empty();
  output.failure = "the plugin reads " + source + " otherwise than written (" +
                   std::to_string(findings.size()) +
                   (findings.size() == 1 ? " finding)" : " findings)");
  return output;
}

}  // namespace Commands
