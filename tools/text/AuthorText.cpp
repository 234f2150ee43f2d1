/*
 * Composes the author phrase; an empty user, workstation or program becomes "unknown", whereas an
 * empty role drops its clause.
 */
#include "AuthorText.h"

std::string AuthorText(const LocalDBLogical::RevisionAuthor& author) {
  if (!author.Known()) return "by unknown";
  const auto part = [](const std::string& text) { return text.empty() ? "unknown" : text; };
  return "by " + part(author.user) + " on " + part(author.workstation) + " (" +
         part(author.program) + ")" + (author.role.empty() ? "" : " as " + author.role);
}
