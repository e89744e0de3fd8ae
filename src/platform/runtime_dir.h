#pragma once

#include <QString>

// Qt keeps per-user runtime files in the folder XDG_RUNTIME_DIR names and
// complains on stderr when it is not set (a login without a desktop session,
// a container, CI). The program, the tests and the benchmarks call this
// before they create their application object.
namespace plat {

// When XDG_RUNTIME_DIR is not set, sets it to a folder of this user alone:
// "qtx-runtime-<uid>" in the temporary folder (TMPDIR, else /tmp), created
// with mode 0700. An entry of that name that is no plain folder of this user
// (a link, a file, a folder of someone else) is not used: a fresh folder
// with a unique name is made instead. A set XDG_RUNTIME_DIR is left as it is.
// Returns the folder in use ("" when none could be made; Qt then falls back
// to its own choice and says so).
QString EnsurePrivateRuntimeDir();

} // namespace plat
