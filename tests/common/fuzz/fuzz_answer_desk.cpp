// libFuzzer's entry: the desk fed whatever the fuzzer makes of bytes and moments.
#include "tests/common/AnswerDeskFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    answerfuzz::run(data, size);
    return 0;
}
