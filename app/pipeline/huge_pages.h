#pragma once

#include <cstddef>

/// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages before they are
/// first touched. The 64 MiB colour tables are read at random colour indices, where 4 KiB pages cost a TLB miss
/// on nearly every lookup. Only a hint: without transparent huge pages nothing changes.
void advise_huge_pages(void* data, std::size_t bytes);
