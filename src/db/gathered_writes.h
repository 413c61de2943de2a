#pragma once

namespace qorvane {

// The name of a file layer for SQLite, registered on first use, that gathers
// a connection's consecutive page writes into writes of up to 64 KiB before
// they reach the file. The system's layer does one write per page; for a
// whole database copied page by page that is most of the time the copy takes.
// The gathered bytes reach the file before any read, size query, truncation,
// sync or unlock of it, and at its close.
const char* gathered_writes_layer();

}  // namespace qorvane
