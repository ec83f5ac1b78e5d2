// Any bytes as a file named like audio: the MPEG frame check (the header
// parser, the run of agreeing frames, the scan for a change of rate) must
// neither crash, nor read out of bounds, nor hang.
#include "AudioContentChecks.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!contentchecks::mpegFrames(data, size))
        std::abort();
    return 0;
}
