#pragma once
// A folder made read-only for one process alone, as a data root on a read-only file system is: a private
// mount namespace (inside a user namespace of its own where the process may not make one otherwise) and a
// read-only bind mount of the folder over itself, in a forked child. The rest of the machine keeps its view.
#include <functional>
#include <string>

namespace plat::testing {

// The exit code of a child that could not make the folder read-only: this machine lets no process make a
// mount namespace, and the caller skips its test.
constexpr int kNoReadOnlyView = 77;

// Runs `body` in a forked child that sees `folder` read-only and gives the child's exit code (body's
// result), kNoReadOnlyView, or -1 when the child did not exit by itself.
int RunWithFolderReadOnly(const std::string& folder, const std::function<int()>& body);

}  // namespace plat::testing
