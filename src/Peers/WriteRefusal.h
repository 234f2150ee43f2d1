// What the database peers say when they refuse a write because the stored
// document moved under the caller. A write that follows a query of the same
// key (outside a PostgreSQL run of BeginRun) stores only while the
// stored document is still the text that query returned, or already the
// text being written: a caller that decided on what it read never replaces
// what another connection stored since. Such a refusal stores nothing and
// is counted apart from other failures, so that a caller can read again and
// decide anew.
#pragma once

namespace LocalDBLogical {

// The reason, in the refusal's message.
constexpr char kChangedSinceRead[] =
    "another connection stored other settings under this key since they were read";

}  // namespace LocalDBLogical
