// Runs one end-to-end script as a child sub-reaper. The servers such a script starts (the
// terminal multiplexer's server, the accessibility registry) detach themselves from their
// parent; with this process as the sub-reaper they stay below it instead of being adopted by
// the machine's init, so they live exactly as long as the script and are ended with it.
//   run_reaped PROGRAM [ARGS...]     exit status: the program's (128 + signal if killed)
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_child = 0;

void forward_signal(int sig) {
    if (g_child > 0)
        kill(static_cast<pid_t>(g_child), sig);
}

// The processes whose parent is `parent`, read from /proc/<pid>/stat (the parent's pid is the
// second field after the command name, which is in parentheses and may hold spaces).
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2)
            continue;
        if (ppid == parent && state != 'Z')
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

void reap_finished() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_reaped PROGRAM [ARGS...]\n");
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L) != 0) {
        std::perror("run_reaped: cannot become a sub-reaper");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("run_reaped: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "run_reaped: cannot run %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }
    g_child = child;
    struct sigaction action {};
    action.sa_handler = forward_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);

    int status = 0;
    for (;;) {
        int st = 0;
        const pid_t done = waitpid(-1, &st, 0);
        if (done == child) {
            status = st;
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
    }

    // End what the script left behind: politely first, then for certain.
    for (int round = 0; round < 40; ++round) {
        reap_finished();
        const auto left = children_of(getpid());
        if (left.empty())
            break;
        for (pid_t pid : left)
            kill(pid, round < 20 ? SIGTERM : SIGKILL);
        usleep(100 * 1000);
    }
    reap_finished();

    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}
