// The decoder program: decodes one image file with FreeImage (a raw fax page with the reader here) in a process of
// its own, under the limits its caller names, and hands the bitmap back through a memory file (see decoder_wire.h).
// A decoder that loops forever, corrupts its heap or asks for any amount of memory costs this process, never the
// window's.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <FreeImage.h>

#include <kv/image/io/decoder_wire.h>
#include <kv/image/io/freeimage_decode.h>
#include <kv/image/io/picture_memory.h>

#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int input_fd = 0;
constexpr int record_fd = 1;
constexpr int output_fd = 3;

bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool pwrite_all(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

// One record: head and payload in a single write, so that a record is never half sent before a crash.
void send(std::uint32_t kind, const void* payload = nullptr, std::size_t length = 0) {
    std::string record(sizeof(kv::decoder_record_head) + length, '\0');
    kv::decoder_record_head head;
    head.kind = kind;
    head.length = std::uint32_t(length);
    std::memcpy(&record[0], &head, sizeof head);
    if (length) std::memcpy(&record[sizeof head], payload, length);
    if (!write_all(record_fd, record.data(), record.size())) std::_Exit(2);
}

// Set when the library reported an allocation it could not make: a decode that then fails ran out of memory.
bool allocation_failed = false;

void on_message(FREE_IMAGE_FORMAT fif, const char* message) {
    const std::string text = message ? message : "";
    if (kv::allocation_failure_message(text)) allocation_failed = true;
    std::string payload(sizeof(std::int32_t) + text.size(), '\0');
    const std::int32_t format = fif;
    std::memcpy(&payload[0], &format, sizeof format);
    std::memcpy(&payload[sizeof format], text.data(), text.size());
    send(kv::decoder_message, payload.data(), payload.size());
}

// The picture would not fit in its opener's memory: why, in the memory words.
[[noreturn]] void short_of_memory(const std::string& why) {
    send(kv::decoder_short_of_memory, why.data(), why.size());
    std::_Exit(0);
}

void on_no_memory() {
    send(kv::decoder_out_of_memory);
    std::_Exit(0);
}

bool number(const char* text, std::uint64_t& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end) return false;
    value = v;
    return true;
}

void limit(int resource, std::uint64_t value) {
    if (value == 0) return;
    const rlimit l{rlim_t(value), rlim_t(value)};
    setrlimit(resource, &l);
}

// Writes the decoded bitmap to the output file and fills its description.
bool hand_over(FIBITMAP* dib, kv::decoder_image_info* out) {
    kv::decoder_image_info info;
    info.type = FreeImage_GetImageType(dib);
    info.width = std::int32_t(FreeImage_GetWidth(dib));
    info.height = std::int32_t(FreeImage_GetHeight(dib));
    info.bpp = std::int32_t(FreeImage_GetBPP(dib));
    info.pitch = std::int32_t(FreeImage_GetPitch(dib));
    info.red_mask = FreeImage_GetRedMask(dib);
    info.green_mask = FreeImage_GetGreenMask(dib);
    info.blue_mask = FreeImage_GetBlueMask(dib);
    const RGBQUAD* palette = FreeImage_GetPalette(dib);
    info.palette_count = palette ? FreeImage_GetColorsUsed(dib) : 0;
    info.transparency_count = std::uint32_t(FreeImage_GetTransparencyCount(dib));
    info.transparent = FreeImage_IsTransparent(dib) ? 1 : 0;
    RGBQUAD background{};
    info.has_background = FreeImage_GetBackgroundColor(dib, &background) ? 1 : 0;
    std::memcpy(info.background, &background, 4);
    info.dots_per_meter_x = FreeImage_GetDotsPerMeterX(dib);
    info.dots_per_meter_y = FreeImage_GetDotsPerMeterY(dib);
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(dib);
    if (icc && icc->data && icc->size > 0) {
        info.icc_size = std::uint32_t(icc->size);
        info.icc_flags = icc->flags;
    }
    const std::uint64_t pixel_bytes = std::uint64_t(info.pitch) * std::uint64_t(info.height);
    info.pixel_offset = 0;
    info.palette_offset = pixel_bytes;
    info.transparency_offset = info.palette_offset + std::uint64_t(info.palette_count) * 4;
    info.icc_offset = info.transparency_offset + info.transparency_count;
    if (!pwrite_all(output_fd, FreeImage_GetBits(dib), pixel_bytes, info.pixel_offset)) return false;
    if (info.palette_count && !pwrite_all(output_fd, palette, std::size_t(info.palette_count) * 4, info.palette_offset))
        return false;
    if (info.transparency_count &&
        !pwrite_all(output_fd, FreeImage_GetTransparencyTable(dib), info.transparency_count, info.transparency_offset))
        return false;
    if (info.icc_size && !pwrite_all(output_fd, icc->data, info.icc_size, info.icc_offset)) return false;
    *out = info;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever else the caller may have left open is not this program's business.
    close_range(output_fd + 1, ~0u, 0);
    std::uint64_t fif = 0, flags = 0, max_pixels = 0, address_space = 0, cpu_seconds = 0, output_bytes = 0, parent = 0;
    kv::picture_cost cost;
    std::uint64_t obtainable = 0;
    if (argc != 11 || !number(argv[1], fif) || !number(argv[2], flags) || !number(argv[3], max_pixels) ||
        !number(argv[4], address_space) || !number(argv[5], cpu_seconds) || !number(argv[6], output_bytes) ||
        !number(argv[7], parent) || !number(argv[8], cost.bytes_per_pixel) || !number(argv[9], cost.given_up) ||
        !number(argv[10], obtainable))
        return 2;
    // Nobody is left to take the image once the caller is gone: the program ends with it. When the caller died
    // before the request was made, the signal will never come (the parent is no longer the one named), and the
    // program ends at once.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (std::uint64_t(getppid()) != parent) return 2;
        // The limits hold before the first byte of the file is looked at. A sanitizer build reserves terabytes of
        // address space for its shadow memory and cannot run under an address-space limit: it is left out there (the
        // build never instruments this program; this guards a build that does).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    limit(RLIMIT_AS, address_space);
#endif
    limit(RLIMIT_CPU, cpu_seconds);
    limit(RLIMIT_FSIZE, output_bytes);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(SIGPIPE, SIG_DFL);
    // Beyond the output limit a write fails (and is reported) instead of ending the program unexplained.
    signal(SIGXFSZ, SIG_IGN);
    std::set_new_handler(on_no_memory);
    // Memory handed out uninitialised is filled with a fixed pattern instead of the zeros of fresh pages: a decoder
    // that takes sizes from memory it never filled (Photoshop's, on some cut files) then fails or crashes here
    // instead of handing back an image made of whatever the heap held.
    mallopt(M_PERTURB, 0xA5);

    struct stat st {};
    if (fstat(input_fd, &st) != 0 || st.st_size <= 0) return 2;
    const std::size_t size = std::size_t(st.st_size);
    // A private copy-on-write view: a decoder that writes into its input changes nothing outside. It is mapped
    // read-only first, so that mapping every page at once shares them instead of copying them all.
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, input_fd, 0);
    if (mapped == MAP_FAILED || mprotect(mapped, size, PROT_READ | PROT_WRITE) != 0) {
        send(kv::decoder_out_of_memory);
        return 0;
    }
    auto* data = static_cast<unsigned char*>(mapped);

    FreeImage_Initialise(FALSE);
    FreeImage_SetOutputMessage(on_message);
    FIMEMORY* stream = FreeImage_OpenMemory(data, DWORD(size));
    const auto format = FREE_IMAGE_FORMAT(int(fif));
    std::uint64_t width = 0, height = 0;
    FIBITMAP* header = nullptr;
    switch (kv::check_image_size(format, stream, data, size, max_pixels, width, height, &header)) {
        case kv::image_size_check::fits: {
            // Weighed against the opener's memory before a pixel is decoded: the window maps what is handed over
            // (the decoded bitmap, as far as its memory goes) and makes its picture from it. A header without a
            // depth counts 32 bits.
            const FREE_IMAGE_TYPE type = header ? FreeImage_GetImageType(header) : FIT_BITMAP;
            const unsigned bpp = header ? FreeImage_GetBPP(header) : 32;
            if (header) FreeImage_Unload(header);
            kv::picture_weighing picture = kv::decoded_picture(type, bpp, width, height);
            picture.cost = cost;
            picture.obtainable = obtainable;
            const std::string why = kv::memory_refusal(picture);
            if (!why.empty()) short_of_memory(why);
            break;
        }
        case kv::image_size_check::unknown:
            break;
        case kv::image_size_check::too_large: {
            const std::uint64_t payload[2] = {width, height};
            send(kv::decoder_too_large, payload, sizeof payload);
            std::_Exit(0);
        }
        case kv::image_size_check::unreadable:
            send(kv::decoder_size_unreadable);
            std::_Exit(0);
        case kv::image_size_check::failed:
            send(allocation_failed ? kv::decoder_out_of_memory : kv::decoder_failed);
            std::_Exit(0);
    }
    std::uint64_t refused_width = 0, refused_height = 0;
    // A page counted before its pixels (fax) is held to the pixels its opener can take as well.
    kv::picture_weighing one_bit_page;
    one_bit_page.decoded_bits = 1;
    one_bit_page.cost = cost;
    one_bit_page.obtainable = obtainable;
    const std::uint64_t fitting = kv::memory_pixel_limit(one_bit_page);
    FIBITMAP* dib = kv::decode_bitmap(format, stream, data, size, int(flags), std::min(max_pixels, fitting),
                                      refused_width, refused_height);
    if (!dib && refused_width * refused_height > max_pixels) {
        const std::uint64_t payload[2] = {refused_width, refused_height};
        send(kv::decoder_too_large, payload, sizeof payload);
        std::_Exit(0);
    }
    if (!dib && refused_width * refused_height > 0) {
        one_bit_page.width = refused_width;
        one_bit_page.height = refused_height;
        short_of_memory(kv::memory_refusal(one_bit_page));
    }
    if (!dib || !FreeImage_HasPixels(dib)) {
        send(allocation_failed ? kv::decoder_out_of_memory : kv::decoder_failed);
        std::_Exit(0);
    }
    const std::uint64_t decoded_width = FreeImage_GetWidth(dib), decoded_height = FreeImage_GetHeight(dib);
    if (decoded_width * decoded_height > max_pixels) {
        const std::uint64_t payload[2] = {decoded_width, decoded_height};
        send(kv::decoder_too_large, payload, sizeof payload);
        std::_Exit(0);
    }
    // A picture whose size only its decode told is weighed before it is handed over.
    {
        kv::picture_weighing picture =
            kv::decoded_picture(FreeImage_GetImageType(dib), FreeImage_GetBPP(dib), decoded_width, decoded_height);
        picture.cost = cost;
        picture.obtainable = obtainable;
        const std::string why = kv::memory_refusal(picture);
        if (!why.empty()) short_of_memory(why);
    }
    kv::decoder_image_info info;
    if (!hand_over(dib, &info)) {
        // The output file could not take the pixels: more than the output limit, or no memory for its pages.
        send(kv::decoder_out_of_memory);
        std::_Exit(0);
    }
    // Everything is released before the image is handed over: a decoder that damaged the heap (Photoshop's, on
    // some cut files) is caught by the allocator's checks here, and the image is then refused, not handed out.
    FreeImage_Unload(dib);
    FreeImage_CloseMemory(stream);
    FreeImage_DeInitialise();
    munmap(mapped, size);
    for (std::size_t bytes : {std::size_t(16), std::size_t(4096), std::size_t(1) << 20}) std::free(std::malloc(bytes));
    send(kv::decoder_decoded, &info, sizeof info);
    std::_Exit(0);
}
