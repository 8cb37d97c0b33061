#pragma once

#include <cstddef>

// What the child of a fork() without exec must not share with the process it was forked from.
// Such a child inherits every descriptor, close-on-exec or not, and every shared mapping: a pipe
// end it holds keeps the reader from seeing the pipe's end for as long as the child lives, and
// what it stores in shared memory lands in the memory of the processes that share it. For the
// POSIX files of platform/ only.
namespace platform::posix {

// From now on, in the child of every fork, `fd` is the null device (still close-on-exec), until
// forget_in_forks(fd). Throws std::system_error when no more descriptors can be kept.
void null_in_forks(int fd);
void forget_in_forks(int fd) noexcept;

// From now on, in the child of every fork, the shared mapping at `data` is a private copy of
// itself, until forget_mapping_in_forks(data). Throws std::system_error when no more mappings can
// be kept.
void private_in_forks(void* data, std::size_t size);
void forget_mapping_in_forks(void* data) noexcept;

} // namespace platform::posix
