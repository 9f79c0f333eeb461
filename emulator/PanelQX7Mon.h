#pragma once
// The older QX-7's live values as tests set them: the ADC codes per channel and the
// sequence byte of their answer (03), the monitor values (7B) per channel, and the
// accumulated results of a measurement run (7E).
#include "emulator/EmuDevice.h"

#include <optional>

namespace emu {

// ADC code of channel 1..12; the seeded code until set.
std::optional<quint16> qx7AdcCode(Device &d, int channel);
void setQx7AdcCode(Device &d, int channel, quint16 code);
// Each ADC answer's sequence byte counts up by one; with repeat n every byte is
// given in n answers in a row (--qx7-adc-repeat, 1 by default).
quint8 qx7NextAdcSequence(Device &d);
void setQx7AdcRepeat(Device &d, int n);
// Monitor value of channel 1..16; none: the seeded value.
std::optional<float> qx7MonitorValue(Device &d, int channel);
void setQx7MonitorValue(Device &d, int channel, float value);
// Accumulated value j (0..14; 14 the run time in seconds) and the sample count that
// the results answer gives once the run was prepared (0F); none: the seeded ones.
std::optional<float> qx7RunValue(Device &d, int j);
void setQx7RunValue(Device &d, int j, float value);
std::optional<int> qx7RunCount(Device &d);
void setQx7RunCount(Device &d, int count);

} // namespace emu
