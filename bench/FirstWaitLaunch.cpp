// Starts a program with FIRST_WAIT_T0 set to the moment just before exec (see FirstWaitProbe.cpp).
//   first_wait_launch PROGRAM [ARGUMENT]...
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: first_wait_launch PROGRAM [ARGUMENT]...\n", stderr);
        return 2;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::string start = std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    setenv("FIRST_WAIT_T0", start.c_str(), 1);
    execvp(argv[1], argv + 1);
    std::perror("first_wait_launch");
    return 127;
}
