#pragma once

#include "Bass.h"

#include <cstdint>

// Start-up rules that need no window.
namespace startup {

// The audio engine is usable only at interface level 2.3 exactly: bits 16 to 31
// of its version word must be 0x0203, higher levels included in the refusal.
constexpr bool versionAccepted(uint32_t versionWord)
{
    return (versionWord >> 16) == bass::kInterfaceVersion;
}

} // namespace startup
