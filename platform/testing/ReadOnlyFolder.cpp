/*
 * Forks a child, gives it a mount namespace in which the folder is read-only, runs the body there
 * and passes its result back as the exit status. What the body changes in memory stays in the
 * child.
 */
#include "ReadOnlyFolder.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plat::testing {

namespace {

bool MakeFolderReadOnly(const std::string& folder) {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Mounts made here must not reach the rest of the machine.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
    // Linux ignores the read-only flag when a bind mount is made, so a second, remounting call
    // sets it.
    return mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace

int RunWithFolderReadOnly(const std::string& folder, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) _exit(MakeFolderReadOnly(folder) ? body() : kNoReadOnlyView);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace plat::testing
