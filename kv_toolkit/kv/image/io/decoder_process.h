#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <FreeImage.h>

#include <QString>

#include <kv/image/io/picture_memory.h>

namespace kv {

/// The client of the decoder program (orvessa_decoder, beside the executable): decodes one file's bytes with
/// FreeImage in a process of its own, so that a decoder that loops forever, corrupts memory or asks for any amount
/// of it costs that file only. The program gets the bytes and hands the bitmap back through memory files (see
/// decoder_wire.h), runs in its own process group with no descriptors but the ones it needs, under an address-space
/// limit that follows from the pixel limit and a wall-time limit, and is killed by its id when the time is up; it
/// is always waited for, so no process is left behind.
///
/// While the program runs, a thread with an event dispatcher (the GUI thread, the photo read-ahead thread) goes on
/// handling its events other than user input (repaints, timers, the remote peer's commands), as the wait for the
/// metadata tool does; any other thread sleeps in poll(). Any thread may decode; the settings below are read once
/// per decode and written by the GUI thread or by tests.
class decoder_process {
public:
    /// Formats decoded by the program: every format but JPEG, PNG and TIFF, which have readers hardened here.
    static bool decodes(int fif);

    /// True (the start value): `decodes` formats go to the program. False decodes them in this process, as tests
    /// and benchmarks do that compare both ways.
    static bool enabled;
    /// Wall time per file in milliseconds: 10 s, and 60 s for camera RAW files, whose demosaicing with full noise
    /// reduction takes several seconds for a 24-megapixel file on a slow machine.
    static int time_limit_ms;
    static int raw_time_limit_ms;
    /// The program's address space in bytes; 0 (the start value) derives it from the pixel limit, the machine's
    /// memory and `most_at_once` (see `address_space_for`). Not applied in sanitizer builds, whose shadow memory
    /// needs terabytes of it.
    static std::uint64_t address_space_bytes;
    /// The most decoders that run at once, 3 (the start value): the window's and the photo read-ahead's two reading
    /// threads. Half of the machine's memory is divided among them; a decode beyond them waits until one has ended.
    static int most_at_once;
    /// The program to run; empty (the start value) takes orvessa_decoder beside the running executable, or where
    /// the environment variable KV_DECODER_PROGRAM names it when there is none there (tests run from the build
    /// tree).
    static QString program;

    /// 1 GiB for the program and its libraries, four times the file, 32 bytes per allowed pixel (the widest
    /// bitmap, 16 bytes a pixel, and a decoder's working copy of it); but no more than half of the machine's
    /// physical memory (physical_bytes, 0 when unknown) divided among the decoders that may run at once (at_once),
    /// so that headers naming huge images cannot make decoders take the machine's memory together. Never less than
    /// the 1 GiB and four times the file.
    static std::uint64_t address_space_for(std::uint64_t max_pixels, std::size_t file_size,
                                           std::uint64_t physical_bytes, int at_once);
    /// As above, for this machine's memory and `most_at_once`: what a decode is given.
    static std::uint64_t address_space_for(std::uint64_t max_pixels, std::size_t file_size);
    /// The program `decode` runs.
    static QString program_path();

    enum class outcome {
        decoded,          ///< bitmap holds the image
        failed,           ///< the library decoded nothing (its messages said why; detail holds the last one)
        too_large,        ///< the header names more than the pixel limit (width, height)
        size_unreadable,  ///< the header of a format that must be asked for its size cannot be read
        timed_out,        ///< the program ran longer than the time limit and was killed
        out_of_memory,    ///< an allocation failed under the address-space limit
        short_of_memory,  ///< the picture would not fit in the memory of this process (detail: the memory words)
        crashed,          ///< the program ended by a signal or without an answer (detail says how)
        not_started,      ///< the program could not be run (detail says why)
        no_place          ///< `most_at_once` decodes held on, this thread's own or beyond the longest time limit
    };
    struct result {
        outcome state = outcome::failed;
        /// The decoded bitmap, the caller's to unload: its row 0 is the top row, a 24-bit bitmap comes widened to 32
        /// bits with an opaque alpha (`widen_to_32_top_down`) and a 48-bit one as 64-bit RGBA
        /// (`FreeImage_ConvertToRGBA16`), as the loader would make them. The pixels are taken from the program's
        /// output in that one pass, never copied first.
        FIBITMAP* bitmap = nullptr;
        std::uint64_t width = 0, height = 0;
        int time_limit_ms = 0;
        std::uint64_t address_space = 0;
        /// The address space was all a decode of this file is ever given: the set one, or a share no smaller than a
        /// decoder running alone would have.
        bool whole_budget = false;
        std::string detail;
    };

    /// The cause for which the program gave up on the file at path (its time ran out, its memory, or it crashed),
    /// as the refusal names it, while the file is unchanged since (same device, inode, size and modification
    /// time); empty otherwise. Lets the folder run, its read-ahead and stepping refuse such a file at once instead
    /// of waiting for it again. Any thread.
    static std::string earlier_refusal(const QString& path);
    /// Whether a refusal of r's kind is remembered for its file: the time ran out or the program crashed, or it ran
    /// out of memory with the whole budget (opened alone later, a file refused on a smaller share is decoded again).
    static bool refusal_lasts(const result& r);
    static void remember_refusal(const QString& path, const std::string& cause);
    static void forget_refusals();

    /// Decodes size bytes at data of format fif (a FREE_IMAGE_FORMAT) with the loader's flags, refusing more than
    /// max_pixels pixels. With a cost that weighs, the program weighs the picture against the memory this process can
    /// get now (`memory_refusal` of `decoded_picture`), from the header before it decodes a pixel, or right after the
    /// decode where only that tells the size, and hands nothing back when it cannot fit. The library's messages are
    /// passed to `freeimage_message_handler` on the calling thread as the program reported them, before this returns.
    static result decode(const unsigned char* data, std::size_t size, int fif, std::uint64_t max_pixels,
                         const picture_cost& cost = picture_cost());
};

}  // namespace kv
