// What the peer libraries export to the programs that link them.
//
// libOrqPeers and libOrqPostgresPeers are built with hidden visibility: a
// class or function is part of a library's binary interface only when it is
// marked here, and its library's version script (OrqPeers.map,
// OrqPostgresPeers.map beside this header in the source tree) names it too.
// Inline members stay inside each program that uses them. Everything else of
// the libraries is theirs alone and may change with any release.
#pragma once

#if defined(__GNUC__)
// libOrqPeers: the one-user manager, the SQLite peer and its change feed,
// and the document helpers that the localconfig tool shares with them.
#define ORQ_PEERS_API __attribute__((visibility("default")))
// libOrqPostgresPeers: the PostgreSQL peer, its change feed and the tables
// a host reaches through it.
#define ORQ_POSTGRES_PEERS_API __attribute__((visibility("default")))
#else
#define ORQ_PEERS_API
#define ORQ_POSTGRES_PEERS_API
#endif
