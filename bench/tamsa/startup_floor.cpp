// The least a program can do for tamsa_startup to see it started: create the file it is given and
// end. Its launch-to-file time is the floor under the listener's start-up on the same system. It
// uses nothing but the C library, so that it starts as quickly as a program can (on Windows the
// path is read in the ANSI code page, which a temporary folder's path fits in practice).
//     startup_floor PATH

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr)
        return 1;
    return std::fclose(file) == 0 ? 0 : 1;
}
