// How the tool names who stored a revision (of a user's settings, or of the
// site policy), after what the revision changed.
#pragma once

#include <LocalConfigHistory.h>

#include <string>

// "by USER on WORKSTATION (PROGRAM)", on PostgreSQL " as ROLE" after it; a
// part not known is "unknown", and a revision of which nothing is known is
// "by unknown".
std::string AuthorText(const LocalDBLogical::RevisionAuthor& author);
