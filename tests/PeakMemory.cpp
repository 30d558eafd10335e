// zopra_peak_memory FILE PROGRAM ARGS...: runs PROGRAM and writes the most
// memory it held at once (kilobytes) into FILE, ending as PROGRAM ended (its
// exit code, or the signal that ended it).
//
// A test that measures a program it starts itself would count its own
// memory too: Linux hands a process's high-water mark on to the processes
// it starts, through fork and exec alike. Started from this small program,
// the measured one inherits only this program's few hundred kilobytes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) return 125;
    const pid_t pid = ::fork();
    if (pid < 0) return 125;
    if (pid == 0) {
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return 125;
    if (FILE* f = std::fopen(argv[1], "w")) {
        std::fprintf(f, "%ld\n", usage.ru_maxrss);
        std::fclose(f);
    }
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
