#include "kv/image/io/decoder_process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <kv/core/event_wait.h>
#include <kv/core/memory_info.h>
#include <kv/image/io/decoder_wire.h>
#include <kv/image/io/freeimage_decode.h>
#include <kv/image/io/freeimage_widen.h>
#include <kv/image/io/image_freeimage.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kv {

bool decoder_process::enabled = true;
int decoder_process::time_limit_ms = 10000;
int decoder_process::raw_time_limit_ms = 60000;
std::uint64_t decoder_process::address_space_bytes = 0;
int decoder_process::most_at_once = 3;
QString decoder_process::program;

namespace {

const char* const program_name = "orvessa_decoder";

// A descriptor that closes itself.
class fd_owner {
public:
    explicit fd_owner(int fd = -1) : fd_(fd) {}
    ~fd_owner() { reset(); }
    fd_owner(const fd_owner&) = delete;
    fd_owner& operator=(const fd_owner&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The descriptor moved to 10 or above, close-on-exec: the numbers the program gets (0, 1, 3) are then never one
// of the sources, so the order of the moves cannot clobber one.
int above_standard(int fd) {
    if (fd < 0 || fd >= 10) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::min<std::size_t>(size, std::size_t(1) << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool pread_all(int fd, void* target, std::uint64_t size, std::uint64_t offset) {
    auto* p = static_cast<unsigned char*>(target);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, std::size_t(std::min<std::uint64_t>(size, 1u << 30)), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::uint64_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

// Waits until fd_a or fd_b (either may be -1) is readable or timeout_ms have passed. A thread with an event
// dispatcher handles its events meanwhile, user input excepted; any other thread sleeps in poll().
void wait_for(int fd_a, int fd_b, int timeout_ms) {
    timeout_ms = std::max(timeout_ms, 0);
    QThread* thread = QThread::currentThread();
    if (QCoreApplication::instance() && QAbstractEventDispatcher::instance(thread)) {
        QObject waker;
        std::unique_ptr<QSocketNotifier> a, b;
        if (fd_a >= 0) a = std::make_unique<QSocketNotifier>(fd_a, QSocketNotifier::Read);
        if (fd_b >= 0) b = std::make_unique<QSocketNotifier>(fd_b, QSocketNotifier::Read);
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &waker, [] {});
        timer.start(timeout_ms);
        // One round: whatever woke the thread (the program, the timer or another event) is looked at by the
        // caller, which waits again when the program is still busy.
        kv::process_events(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        return;
    }
    pollfd fds[2];
    nfds_t count = 0;
    for (int fd : {fd_a, fd_b})
        if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
    ::poll(fds, count, timeout_ms);
}

// This process's environment, with glibc's allocator told to back its large blocks with transparent huge pages
// where the system offers them (added to any tunables set already). The program's bitmaps are then mapped in a few
// dozen faults instead of one per 4 KiB page, which is most of what a decode costs on some virtual machines; the
// address-space limit is unchanged.
std::vector<std::string> program_environment() {
    static const char tunables[] = "GLIBC_TUNABLES=";
    static const char huge_pages[] = "glibc.malloc.hugetlb=1";
    std::vector<std::string> environment;
    std::string tuned = std::string(tunables) + huge_pages;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, tunables, sizeof tunables - 1) == 0)
            tuned = std::string(*e) + (std::strlen(*e) > sizeof tunables - 1 ? ":" : "") + huge_pages;
        else
            environment.emplace_back(*e);
    }
    environment.push_back(tuned);
    return environment;
}

std::string signal_text(int signal) {
    const char* name = sigdescr_np(signal);
    return name ? std::string(name) : "signal " + std::to_string(signal);
}

// The program's output, mapped read-only; unmapped when this ends.
class output_mapping {
public:
    output_mapping(int fd, std::uint64_t size) : size_(std::size_t(size)) {
        void* p = size_ ? mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0) : MAP_FAILED;
        data_ = p == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(p);
    }
    ~output_mapping() {
        if (data_) munmap(const_cast<unsigned char*>(data_), size_);
    }
    output_mapping(const output_mapping&) = delete;
    output_mapping& operator=(const output_mapping&) = delete;
    const unsigned char* data() const { return data_; }

private:
    std::size_t size_;
    const unsigned char* data_ = nullptr;
};

// The bitmap the program described, made from its output file: top-down, widened to 32 bits when it has 24 and
// made 64-bit RGBA when it has 48 (what the loader makes of such bitmaps), else copied as it is. Null with why set when
// the description does not hold together with the file: a damaged program must not make this process read or allocate
// at will.
FIBITMAP* rebuild(const decoder_image_info& info, int output, std::uint64_t max_pixels, std::string& why) {
    static const int depths[] = {1, 4, 8, 16, 24, 32, 48, 64, 96, 128};
    const bool known_depth = std::find(std::begin(depths), std::end(depths), info.bpp) != std::end(depths);
    if (info.width <= 0 || info.height <= 0 || !known_depth || info.type < FIT_BITMAP || info.type > FIT_RGBAF ||
        std::uint64_t(info.width) * std::uint64_t(info.height) > max_pixels || info.palette_count > 256 ||
        info.transparency_count > 256 || info.icc_size > (64u << 20) || info.pixel_offset % 16 != 0) {
        why = "it described an image that cannot be";
        return nullptr;
    }
    // The file is sealed before its size is read: nothing the program may have left behind (a process of its own
    // holding the file) can shrink, grow or write it afterwards, so the size holds while it is mapped and read.
    struct stat st {};
    if (fcntl(output, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
        fstat(output, &st) != 0) {
        why = "its output cannot be read";
        return nullptr;
    }
    const std::uint64_t file_size = std::uint64_t(st.st_size);
    const std::uint64_t pixel_bytes = std::uint64_t(info.pitch) * std::uint64_t(info.height);
    const auto inside = [file_size](std::uint64_t offset, std::uint64_t size) {
        return offset <= file_size && size <= file_size - offset;
    };
    if (info.pitch <= 0 || !inside(info.pixel_offset, pixel_bytes) ||
        !inside(info.palette_offset, std::uint64_t(info.palette_count) * 4) ||
        !inside(info.transparency_offset, info.transparency_count) || !inside(info.icc_offset, info.icc_size)) {
        why = "its output is shorter than the image it described";
        return nullptr;
    }
    // Only the pixels are mapped; the rest is small and read.
    const output_mapping mapping(output, info.pixel_offset + pixel_bytes);
    if (!mapping.data()) {
        why = "there is no memory for its image here";
        return nullptr;
    }
    using bitmap_owner = std::unique_ptr<FIBITMAP, void (*)(FIBITMAP*)>;
    const auto unload = [](FIBITMAP* b) { FreeImage_Unload(b); };
    // A bitmap header over the mapped pixels: what the program decoded, as FreeImage holds it, without a copy.
    bitmap_owner view(
        FreeImage_ConvertFromRawBitsEx(FALSE, const_cast<BYTE*>(mapping.data() + info.pixel_offset),
                                       FREE_IMAGE_TYPE(info.type), info.width, info.height, info.pitch,
                                       unsigned(info.bpp), info.red_mask, info.green_mask, info.blue_mask, FALSE),
        unload);
    if (!view) {
        why = "there is no memory for its image here";
        return nullptr;
    }
    // Rows of FreeImage's own pitch only: the pixels then hold the image and nothing beyond it.
    if (int((FreeImage_GetLine(view.get()) + 3) & ~3u) != info.pitch) {
        why = "it described an image that cannot be";
        return nullptr;
    }
    // 24-bit and 48-bit bitmaps are made into the loader's layouts (32-bit, 64-bit RGBA) straight from the
    // mapping; the others are copied as they are.
    const bool widen = info.type == FIT_BITMAP && info.bpp == 24;
    const bool to_rgba16 = info.type == FIT_RGB16;
    const bool converted = widen || to_rgba16;
    bitmap_owner dib(converted ? nullptr
                               : FreeImage_AllocateT(FREE_IMAGE_TYPE(info.type), info.width, info.height, info.bpp,
                                                     info.red_mask, info.green_mask, info.blue_mask),
                     unload);
    FIBITMAP* described = converted ? view.get() : dib.get();
    if (!described) {
        why = "there is no memory for its image here";
        return nullptr;
    }
    RGBQUAD* palette = FreeImage_GetPalette(described);
    const std::uint32_t palette_count = palette ? FreeImage_GetColorsUsed(described) : 0;
    if (int(FreeImage_GetPitch(described)) != info.pitch || palette_count != info.palette_count) {
        why = "it described an image that cannot be";
        return nullptr;
    }
    std::vector<unsigned char> table(info.transparency_count), icc(info.icc_size);
    if ((palette_count && !pread_all(output, palette, std::uint64_t(palette_count) * 4, info.palette_offset)) ||
        (!table.empty() && !pread_all(output, table.data(), table.size(), info.transparency_offset)) ||
        (!icc.empty() && !pread_all(output, icc.data(), icc.size(), info.icc_offset))) {
        why = "its output cannot be read";
        return nullptr;
    }
    if (!table.empty()) FreeImage_SetTransparencyTable(described, table.data(), int(table.size()));
    FreeImage_SetTransparent(described, info.transparent ? TRUE : FALSE);
    if (info.has_background) {
        RGBQUAD background;
        std::memcpy(&background, info.background, 4);
        FreeImage_SetBackgroundColor(described, &background);
    }
    FreeImage_SetDotsPerMeterX(described, info.dots_per_meter_x);
    FreeImage_SetDotsPerMeterY(described, info.dots_per_meter_y);
    if (!icc.empty()) {
        if (FIICCPROFILE* profile = FreeImage_CreateICCProfile(described, icc.data(), long(icc.size())))
            profile->flags = WORD(info.icc_flags);
    }
    if (converted) {
        // Turned top-down and widened in one pass (48-bit: converted, then turned in place), as the loader does
        // with a bitmap decoded here; the profile goes along, as the loader's own embeds it afterwards.
        dib.reset(widen ? widen_to_32_top_down(view.get()) : FreeImage_ConvertToRGBA16(view.get()));
        if (!dib) {
            why = "there is no memory for its image here";
            return nullptr;
        }
        if (to_rgba16) FreeImage_FlipVertical(dib.get());
        if (!icc.empty()) FreeImage_CreateICCProfile(dib.get(), icc.data(), long(icc.size()));
    } else {
        // One copy, turned top-down on the way.
        const std::size_t pitch = std::size_t(info.pitch);
        const unsigned char* row = mapping.data() + info.pixel_offset;
        for (int y = info.height - 1; y >= 0; --y, row += pitch)
            std::memcpy(FreeImage_GetScanLine(dib.get(), y), row, pitch);
    }
    return dib.release();
}

// A file's identity for the refusals: device, inode, size, modification time in nanoseconds.
using file_stamp = std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t, std::int64_t>;

bool stamp_of(const QString& path, file_stamp& stamp) {
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    stamp = file_stamp(std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
                       std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec));
    return true;
}

// The places of the decoders that may run at once (`decoder_process::most_at_once`): a decode takes one for its run,
// waiting while all are taken.
std::mutex places_mutex;
std::condition_variable place_freed;
int places_taken = 0;
// The places the decodes further up this thread's stack hold: they cannot end while this thread waits.
thread_local int places_held_here = 0;

class decoder_place {
public:
    // Takes a place, waiting for one while others' decodes hold them all: a thread with an event dispatcher handles
    // its events meanwhile, as `wait_for` does. Gives up (`taken` false) when every place is held by this thread's
    // own decodes, or after the longest time a decode may take.
    decoder_place() {
        const int most = std::max(1, decoder_process::most_at_once);
        const auto give_up = std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(
                                 std::max(decoder_process::time_limit_ms, decoder_process::raw_time_limit_ms) + 5000);
        const bool dispatching =
            QCoreApplication::instance() && QAbstractEventDispatcher::instance(QThread::currentThread());
        std::unique_lock<std::mutex> lock(places_mutex);
        for (;;) {
            if (places_taken < most) {
                ++places_taken;
                ++places_held_here;
                taken_ = true;
                return;
            }
            if (places_held_here >= places_taken || std::chrono::steady_clock::now() >= give_up) return;
            if (dispatching) {
                lock.unlock();
                wait_for(-1, -1, 20);
                lock.lock();
            } else {
                place_freed.wait_for(lock, std::chrono::milliseconds(100));
            }
        }
    }
    ~decoder_place() {
        if (!taken_) return;
        {
            const std::lock_guard<std::mutex> lock(places_mutex);
            --places_taken;
            --places_held_here;
        }
        place_freed.notify_all();
    }
    decoder_place(const decoder_place&) = delete;
    decoder_place& operator=(const decoder_place&) = delete;
    bool taken() const { return taken_; }

private:
    bool taken_ = false;
};

struct refusal {
    file_stamp stamp;
    std::string cause;
};

std::mutex refusals_mutex;
std::map<QString, refusal>& refusals() {
    static std::map<QString, refusal> by_path;
    return by_path;
}

}  // namespace

std::string decoder_process::earlier_refusal(const QString& path) {
    file_stamp now;
    if (!stamp_of(path, now)) return std::string();
    const std::lock_guard<std::mutex> lock(refusals_mutex);
    const auto it = refusals().find(path);
    return it != refusals().end() && it->second.stamp == now ? it->second.cause : std::string();
}

void decoder_process::remember_refusal(const QString& path, const std::string& cause) {
    file_stamp now;
    if (!stamp_of(path, now)) return;
    const std::lock_guard<std::mutex> lock(refusals_mutex);
    // A long session meets few such files; should it ever meet many, the list starts over.
    if (refusals().size() >= 1000) refusals().clear();
    refusals()[path] = refusal{now, cause};
}

void decoder_process::forget_refusals() {
    const std::lock_guard<std::mutex> lock(refusals_mutex);
    refusals().clear();
}

bool decoder_process::decodes(int fif) {
    return fif != FIF_UNKNOWN && fif != FIF_JPEG && fif != FIF_PNG && fif != FIF_TIFF;
}

std::uint64_t decoder_process::address_space_for(std::uint64_t max_pixels, std::size_t file_size,
                                                 std::uint64_t physical_bytes, int at_once) {
    const std::uint64_t cap = std::uint64_t(1) << 50;
    const std::uint64_t pixels = std::min<std::uint64_t>(max_pixels, cap / 64);
    const std::uint64_t least = std::min(cap, (std::uint64_t(1) << 30) + 4 * std::uint64_t(file_size));
    const std::uint64_t wanted = std::min(cap, least + 32 * pixels);
    if (physical_bytes == 0) return wanted;
    const std::uint64_t share = physical_bytes / 2 / std::uint64_t(std::max(at_once, 1));
    return std::max(least, std::min(wanted, share));
}

std::uint64_t decoder_process::address_space_for(std::uint64_t max_pixels, std::size_t file_size) {
    return address_space_for(max_pixels, file_size, get_memory_info().total_physical, most_at_once);
}

bool decoder_process::refusal_lasts(const result& r) {
    switch (r.state) {
        case outcome::timed_out:
        case outcome::crashed:
            return true;
        case outcome::out_of_memory:
            return r.whole_budget;
        default:
            return false;
    }
}

QString decoder_process::program_path() {
    if (!program.isEmpty()) return program;
    // Beside the running executable (read from /proc, so that this works before and without an application
    // object), else where the environment names it.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString beside = QFileInfo(self).absolutePath() + QLatin1Char('/') + QLatin1String(program_name);
    if (!self.isEmpty() && QFileInfo(beside).isExecutable()) return beside;
    const QString named = qEnvironmentVariable("KV_DECODER_PROGRAM");
    return named.isEmpty() ? beside : named;
}

decoder_process::result decoder_process::decode(const unsigned char* data, std::size_t size, int fif,
                                                std::uint64_t max_pixels, const picture_cost& cost) {
    result r;
    r.time_limit_ms = std::max(1, fif == FIF_RAW ? raw_time_limit_ms : time_limit_ms);
    // Half of the machine's memory is shared by the most decoders that may run at once (the photo's, the
    // read-ahead's), each taking a place for its run.
    const decoder_place place;
    if (!place.taken()) {
        r.state = outcome::no_place;
        return r;
    }
    const std::uint64_t physical = get_memory_info().total_physical;
    r.address_space =
        address_space_bytes ? address_space_bytes : address_space_for(max_pixels, size, physical, most_at_once);
    // The program cannot be given more than this process may have itself (a limit it was started under); what it
    // runs under is what its refusal names.
    rlimit own{};
    if (getrlimit(RLIMIT_AS, &own) == 0 && own.rlim_max != RLIM_INFINITY)
        r.address_space = std::min<std::uint64_t>(r.address_space, std::uint64_t(own.rlim_max));
    r.whole_budget = address_space_bytes || r.address_space == address_space_for(max_pixels, size, physical, 1);
    const QByteArray path = QFile::encodeName(program_path());

    // The file's bytes in a memory file of their own: the program maps them, nothing is pushed through a pipe.
    fd_owner input(above_standard(memfd_create("orvessa-decoder-input", MFD_CLOEXEC)));
    fd_owner output(above_standard(memfd_create("orvessa-decoder-output", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
    int pipe_fds[2] = {-1, -1};
    if (input.get() < 0 || output.get() < 0 || pipe2(pipe_fds, O_CLOEXEC) != 0) {
        r.state = outcome::not_started;
        r.detail = std::strerror(errno);
        return r;
    }
    fd_owner records(above_standard(pipe_fds[0]));
    fd_owner records_end(above_standard(pipe_fds[1]));
    if (records.get() < 0 || records_end.get() < 0 || !write_all(input.get(), data, size)) {
        r.state = outcome::not_started;
        r.detail = std::strerror(errno);
        return r;
    }
    fcntl(records.get(), F_SETFL, fcntl(records.get(), F_GETFL) | O_NONBLOCK);

    // Its own process group, default signal handling, and only the descriptors it needs: 0 the bytes, 1 the
    // records, 2 standard error, 3 the output; every other one is closed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, records_end.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, output.get(), 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int cpu_seconds = r.time_limit_ms / 1000 + 2;
    const std::uint64_t output_bytes = std::min<std::uint64_t>(max_pixels, std::uint64_t(1) << 44) * 16 + (64u << 20);
    std::vector<std::string> args = {path.toStdString(),
                                     std::to_string(fif),
                                     std::to_string(freeimage_load_flags(FREE_IMAGE_FORMAT(fif))),
                                     std::to_string(max_pixels),
                                     std::to_string(r.address_space),
                                     std::to_string(cpu_seconds),
                                     std::to_string(output_bytes),
                                     std::to_string(::getpid()),
                                     std::to_string(cost.bytes_per_pixel),
                                     std::to_string(cost.given_up),
                                     std::to_string(cost.fixed_bytes),
                                     std::to_string(cost.weighed() ? obtainable_memory(get_memory_info()) : 0)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> environment = program_environment();
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    records_end.reset();
    input.reset();
    if (spawned != 0) {
        r.state = outcome::not_started;
        r.detail = std::strerror(spawned);
        return r;
    }
    // The program sets its limits itself as it starts; set here too, they hold from now on, while it is still
    // loading its libraries. (It is never built with a sanitizer, which could not run under them.)
    const rlimit space{rlim_t(r.address_space), rlim_t(r.address_space)};
    const rlimit cpu{rlim_t(cpu_seconds), rlim_t(cpu_seconds)};
    const rlimit output_size{rlim_t(output_bytes), rlim_t(output_bytes)};
    prlimit(pid, RLIMIT_AS, &space, nullptr);
    prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
    prlimit(pid, RLIMIT_FSIZE, &output_size, nullptr);

    // Wait for the answer and the end, the time limit at most. The program's exit is seen through a pidfd; the
    // pipe's end comes with it, since no other process holds its writing end.
    fd_owner exit_fd(above_standard(int(syscall(SYS_pidfd_open, pid, 0))));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(r.time_limit_ms);
    std::string received;
    bool pipe_ended = false, exited = false, killed = false;
    int status = 0;
    for (;;) {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(records.get(), chunk, sizeof chunk);
            if (n > 0) {
                received.append(chunk, std::size_t(n));
                continue;
            }
            if (n == 0) pipe_ended = true;
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        if (exited && pipe_ended) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // Ended by its id, and its group with it, which holds nothing else of ours.
            ::kill(pid, SIGKILL);
            ::kill(-pid, SIGKILL);
            killed = true;
            if (!exited) {
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                exited = true;
            }
            break;
        }
        const int left = int(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        // Without a pidfd the exit shows only as the pipe's end: look again now and then.
        const int step = exit_fd.get() >= 0 || exited ? left : std::min(left, 20);
        wait_for(pipe_ended ? -1 : records.get(), exited ? -1 : exit_fd.get(), step);
    }

    // The records, in the order the program sent them.
    bool answered = false;
    std::string last_message;
    std::size_t at = 0;
    decoder_image_info info;
    while (received.size() - at >= sizeof(decoder_record_head)) {
        decoder_record_head head;
        std::memcpy(&head, received.data() + at, sizeof head);
        if (received.size() - at - sizeof head < head.length) break;
        const char* payload = received.data() + at + sizeof head;
        at += sizeof head + head.length;
        switch (head.kind) {
            case decoder_message:
                if (head.length >= sizeof(std::int32_t)) {
                    std::int32_t format;
                    std::memcpy(&format, payload, sizeof format);
                    const std::string text(payload + sizeof format, head.length - sizeof format);
                    freeimage_message_handler(FREE_IMAGE_FORMAT(format), text.c_str());
                    last_message = text;
                }
                break;
            case decoder_too_large:
                if (head.length == 2 * sizeof(std::uint64_t)) {
                    std::memcpy(&r.width, payload, sizeof r.width);
                    std::memcpy(&r.height, payload + sizeof r.width, sizeof r.height);
                    r.state = outcome::too_large;
                    answered = true;
                }
                break;
            case decoder_size_unreadable:
                r.state = outcome::size_unreadable;
                answered = true;
                break;
            case decoder_failed:
                r.state = outcome::failed;
                answered = true;
                break;
            case decoder_out_of_memory:
                r.state = outcome::out_of_memory;
                answered = true;
                break;
            case decoder_short_of_memory:
                r.state = outcome::short_of_memory;
                r.detail.assign(payload, head.length);
                answered = true;
                break;
            case decoder_decoded:
                if (head.length == sizeof info) {
                    std::memcpy(&info, payload, sizeof info);
                    r.state = outcome::decoded;
                    answered = true;
                }
                break;
            default:
                break;
        }
    }
    if (killed) {
        r.state = outcome::timed_out;
        return r;
    }
    if (WIFSIGNALED(status)) {
        // An allocation refused under the limit often ends a decoder by a signal before it can say so.
        r.state = answered && r.state == outcome::out_of_memory ? outcome::out_of_memory : outcome::crashed;
        r.detail = signal_text(WTERMSIG(status));
        return r;
    }
    if (!answered || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        r.state = outcome::crashed;
        r.detail = WIFEXITED(status) && WEXITSTATUS(status) != 0 ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                                 : std::string("ended without an answer");
        return r;
    }
    // The library's last word is why it decoded nothing.
    if (r.state == outcome::failed) r.detail = last_message;
    if (r.state == outcome::decoded) {
        r.bitmap = rebuild(info, output.get(), max_pixels, r.detail);
        if (!r.bitmap) r.state = outcome::crashed;
    }
    return r;
}

}  // namespace kv
