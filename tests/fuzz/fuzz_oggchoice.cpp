// Any bytes as the start of a file: the choice of decoder, and the rewriting
// of an Opus identification page of mapping family 255, must neither crash
// nor read out of bounds.
#include "AudioContentChecks.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!contentchecks::oggChoice(data, size))
        std::abort();
    return 0;
}
