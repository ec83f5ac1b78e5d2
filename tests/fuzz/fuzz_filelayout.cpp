// Any bytes as a WAV or AIFF file: reading its channel mask or layout chunk
// must neither crash, nor read out of bounds, nor hang.
#include "AudioContentChecks.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The channel count comes from libsndfile in the program; any will do.
    if (!contentchecks::fileLayout(data, size, 1 + uint32_t(size % 8)))
        std::abort();
    return 0;
}
