#pragma once

#include <cstdint>
#include <string>

namespace kv {

/// The words in which the program names running out of memory, in one place: a picture refused before it is made,
/// work given up because an allocation failed anyway, and the log line of a picture that could not be made. Amounts
/// are in MiB ("MB"). Any thread; std::bad_alloc only.

/// "It needs N MB of memory, but only M MB are available.": need rounded up and available rounded down.
std::string memory_needed_text(std::uint64_t need, std::uint64_t available);
/// "It ran out of memory while <what ran>; M MB are available now." (what_ran: "it was decoded", "it was saved"):
/// an allocation that failed despite the weighing, with available rounded down.
std::string ran_out_of_memory_text(const std::string& what_ran, std::uint64_t available);
/// The same with what the process can get now (`obtainable_memory`).
std::string ran_out_of_memory_text(const std::string& what_ran);
/// "Out Of Memory while creating an image: W x H": the log line of a picture that could not be made.
std::string image_out_of_memory_text(int width, int height);

}  // namespace kv
