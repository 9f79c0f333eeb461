#pragma once
// What the fuzz target and its corpus run share: one input, read as a script of what a
// link does with a common::AnswerDesk (bytes that come and their moments, requests begun,
// the desk asked what to do next), checked against what must hold whatever comes.
#include <cstddef>
#include <cstdint>

namespace answerfuzz {

// Runs one input; aborts when something that must hold does not.
void run(const uint8_t *data, size_t size);

} // namespace answerfuzz
