/* A browser stand-in for the GUI's tests: it writes into the file named by $HVSTUB_OUT the
   arguments it got (one a line, after "argv"), where its standard input leads ("stdin") and
   the descriptors it holds ("fds", the one it reads them with left out) and its process id
   ("pid"), then prints a line and ends; with $HVSTUB_HOLD naming a file it first waits
   (30 s at most) until that file is gone. */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    struct stat st {};
    if (const char* hold = getenv("HVSTUB_HOLD"))
        for (int i = 0; i < 1500 && stat(hold, &st) == 0; i++)
            usleep(20000);
    std::string report = "argv\n";
    for (int i = 0; i < argc; i++)
        report += std::string(argv[i]) + "\n";
    char target[PATH_MAX] = {};
    ssize_t length = readlink("/proc/self/fd/0", target, sizeof target - 1);
    report += "stdin " + std::string(target, length > 0 ? static_cast<size_t>(length) : 0) + "\nfds";
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(fds))
            if (entry->d_name[0] != '.' && atoi(entry->d_name) != dirfd(fds))
                report += std::string(" ") + entry->d_name;
        closedir(fds);
    }
    report += "\npid " + std::to_string(getpid()) + "\n";
    if (const char* out = getenv("HVSTUB_OUT")) {
        if (FILE* f = fopen(out, "w")) {
            fputs(report.c_str(), f);
            fclose(f);
        }
    }
    printf("stub browser ran\n");
    return 0;
}
