// Any bytes as a whole file through the decoders: opening (with and without
// the pre-scan), decoding and seeking must neither crash, hang, leak nor read
// out of bounds, and every sample must be finite.
#include "DecoderChecks.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!decoderchecks::decoders(data, size))
        std::abort();
    return 0;
}
