#pragma once

// What the engine's tests and benchmarks share: streams of the generated
// fixtures, and waits on a playing stream.
//
// Every wait here is for a condition, with a deadline far beyond what the
// condition needs on a quiet machine: the suite runs beside builds and other
// tests on two shared cores, and a deadline only says when to give up.

#include <QString>

class SoundServer;

#include <cstdint>

namespace support {

// How long a wait for a stream's state may take before the test gives up.
constexpr int kStreamDeadlineMs = 20000;

// A stream of the generated fixture `name`, pre-scanned as the program opens
// files; 0 when the engine refuses it.
uint32_t createFixtureStream(const QString &name);

double positionSeconds(uint32_t handle);

// Starts the engine afresh on `server`, through the output of its kind;
// false when it does not start.
bool useServer(SoundServer &server);

// Waits (without an event loop: the engine needs none) until `seconds` of the
// stream have been heard; false when the deadline passes first.
bool waitHeard(uint32_t handle, double seconds, int deadlineMs = kStreamDeadlineMs);

// Waits until the stream no longer reports playing: its end heard, its output
// failed, or a sink that plays nothing given up on. false at the deadline.
bool waitStopped(uint32_t handle, int deadlineMs = kStreamDeadlineMs);

} // namespace support
