#include "platform/shared_memory.h"
#include "platform/side_pipes.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// A fork of the process that does not exec shares none of what the process shares with the
// process that started it: the side pipes are the null device there, the shared memory a private
// copy.
namespace platform {
namespace {

// Waits until `fd` is readable, at most `ms` milliseconds.
void await_readable(int fd, int ms) {
    pollfd entry{fd, POLLIN, 0};
    (void)::poll(&entry, 1, ms);
}

TEST(ForkGuard, AForkThatOutlivesTheProcessHoldsNoSidePipeOpen) {
    int side[2];
    int go[2];
    ASSERT_EQ(::pipe(side), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::vector<SidePipeEnd> ends = open_side_pipes(std::to_string(side[1]));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // What it writes goes nowhere; it lives on until told to end, or ten seconds.
        (void)ends[0].write_whole("from the fork");
        await_readable(go[0], 10000);
        ::_exit(0);
    }
    ends.clear();
    char byte = 0;
    EXPECT_EQ(::read(side[0], &byte, 1), 0); // the end, while the fork still lives
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the end came only when the fork ended";
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    for (const int fd : {side[0], go[0], go[1]})
        ::close(fd);
}

TEST(ForkGuard, WhatAForkStoresInSharedMemoryStaysItsOwn) {
    const SharedMemory memory = SharedMemory::create(4096);
    auto* const bytes = static_cast<char*>(memory.data());
    bytes[0] = 'a';
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(bytes[0] == 'a' && (bytes[0] = 'b', bytes[0] == 'b') ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the fork lost the memory's bytes";
    EXPECT_EQ(bytes[0], 'a');
}

} // namespace
} // namespace platform
