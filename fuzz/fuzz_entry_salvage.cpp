// Salvage of one deflated entry whose data is arbitrary bytes: the inflation that goes on past
// damage, and past clean ends that the entry's records contradict, must end, stay within the
// inflation bound and never read outside the data.
#include "packagesalvage/TolerantInflater.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace mendora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TolerantInflater inflater;
    const auto length = static_cast<std::int64_t>(size);
    const TolerantInflater::Source source = [&](std::int64_t offset, unsigned char* buf,
                                                std::int64_t len) -> std::int64_t {
        if (offset < 0 || len < 0 || offset > length)
            std::abort();
        const std::int64_t n = std::min(len, length - offset);
        std::memcpy(buf, data + offset, static_cast<std::size_t>(n));
        return n;
    };
    std::int64_t produced = 0;
    std::uint32_t mix = 0;
    const TolerantInflater::Sink sink = [&](const unsigned char* out, std::int64_t len) {
        produced += len;
        // Touch what came out, so uninitialised output would show under the sanitizers.
        for (std::int64_t i = 0; i < len; i += 4096)
            mix += out[i];
        return true;
    };
    // Odd first bytes take every clean end short of the data for damage, as an entry whose
    // records contradict its end does; even ones trust the records' absence.
    const bool endsAreDamage = size > 0 && (data[0] & 1) != 0;
    const TolerantInflater::EndCheck isWhole = [&](const TolerantInflater::CleanEnd& end) {
        if (end.consumed < 0 || end.consumed > length || end.produced != produced)
            std::abort();
        return !endsAreDamage;
    };
    inflater.Inflate(source, length, sink, isWhole);
    if (produced != inflater.produced() || produced > InflationBound::Allowance(length))
        std::abort();
    return static_cast<int>(mix & 0);
}
