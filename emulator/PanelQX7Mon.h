#pragma once
// The older QX-7's live values as tests set them: the ADC codes per channel and the
// sequence byte of their answer (03) and the monitor values (7B)
// per channel.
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

} // namespace emu
