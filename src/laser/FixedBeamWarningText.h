#pragma once

namespace varno {

// The warning before a steady beam, word for word: the blanks before two of the line breaks and
// before "ARE" belong to it. Every front end that can switch the beam to FIXED shows it.
inline constexpr const char* FixedBeamWarningText =
    "A STEADY BEAM WILL BE EMITTED \nIN FIXED MODE REGARDLESS OF \n"
    "MODULATION INPUT,\nSCANFAIL AND BEAMSTOP!\n\n ARE YOU SURE?";

} // namespace varno
