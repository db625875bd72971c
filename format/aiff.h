// The parts of an AIFF (or AIFC) file that libsndfile gets wrong: the sample
// rate in the COMM chunk, an 80-bit extended float, which its writer stores as
// 2^30 with an empty mantissa from 2^30 Hz on, and its reader gives as
// 800000000 for every such rate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace tovrin {

// The offset of the rate field in the COMM chunk of the AIFF open at file (the
// chunk holds at least its 18 bytes); nullopt when there is none.
std::optional<long> aiffrateoffset(std::FILE* file);

// The whole part of an 80-bit extended float; 0 for a negative number or one
// past 2^64.
std::uint64_t getextended(const unsigned char* in);

// rate as an 80-bit extended float, into out[0..9].
void putextended(std::uint32_t rate, unsigned char* out);

}  // namespace tovrin
