#include <mutex>

#include "identity_table.h"
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t page = 4096;
constexpr std::size_t table_bytes = (identity_table_entries * sizeof(std::uint32_t) + 32 + page - 1) & ~(page - 1);

// The shared table's file, or -1. The mapping it is filled through stays in place for the process's lifetime: it
// keeps the table's pages counted in the process's resident memory, so that memory figures show what it costs.
int make_table(void (*fill)(std::uint32_t*, std::size_t)) {
    const int fd = memfd_create("orvessa-identity-table", MFD_CLOEXEC);
    if (fd < 0) return -1;
    void* shared = ftruncate(fd, off_t(table_bytes)) == 0
                       ? mmap(nullptr, table_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    if (shared == MAP_FAILED) {
        close(fd);
        return -1;
    }
    // A fresh file reads as zeros: the spare row and the tail need no writing.
    fill(static_cast<std::uint32_t*>(shared), std::size_t(1) << 24);
    mprotect(shared, table_bytes, PROT_READ);
    return fd;
}

}  // namespace

void* map_identity_view(std::size_t& bytes, void (*fill)(std::uint32_t* entries, std::size_t count)) {
    static std::once_flag made;
    static int fd = -1;
    std::call_once(made, [fill] { fd = make_table(fill); });
    if (fd < 0) return nullptr;
    void* view = mmap(nullptr, table_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) return nullptr;
    bytes = table_bytes;
    return view;
}
