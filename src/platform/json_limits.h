#pragma once

// The time a parse of plat::JsonParse may go on once the program is being
// ended (plat::HttpRequestsCancelled()): the few answers the program still
// reads on its way out (a save read back, the log-out) take far less, while
// a long parse stops at most that long after the end began.
namespace plat {

inline constexpr int kJsonEndGraceMs = 500;
// Tests shorten the grace (0: stop at once); a negative value restores it.
void SetJsonEndGraceMs(int ms);
int JsonEndGraceMs();

} // namespace plat
