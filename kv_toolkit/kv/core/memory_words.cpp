/*
 * Builds the sentences about memory shortage from byte counts, converting them to MiB; the
 * one-argument form measures the process's obtainable memory at the moment of the call.
 */
#include "kv/core/memory_words.h"

#include "kv/core/memory_info.h"

namespace kv {

namespace {

constexpr std::uint64_t mebibyte = std::uint64_t(1) << 20;

}  // namespace

std::string memory_needed_text(std::uint64_t need, std::uint64_t available) {
    // Adding the remainder's 1 after dividing cannot overflow, whatever the need. A need of
    // 1048577 bytes reads as 2 MB, while 2097151 available bytes read as 1 MB.
    const std::uint64_t need_mb = need / mebibyte + (need % mebibyte != 0 ? 1 : 0);
    return "It needs " + std::to_string(need_mb) + " MB of memory, but only " + std::to_string(available / mebibyte) +
           " MB are available.";
}

std::string ran_out_of_memory_text(const std::string& what_ran, std::uint64_t available) {
    return "It ran out of memory while " + what_ran + "; " + std::to_string(available / mebibyte) +
           " MB are available now.";
}

std::string ran_out_of_memory_text(const std::string& what_ran) {
    return ran_out_of_memory_text(what_ran, obtainable_memory(get_memory_info()));
}

std::string image_out_of_memory_text(int width, int height) {
    return "Out Of Memory while creating an image: " + std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace kv
