#pragma once

#include "laser/TimerEntry.h"

#include <string>
#include <string_view>

namespace varno {

// What a timer reply carried: the answer to "?TIMR Tn" or the acknowledgement of "/TIMR Tn", e.g.
// "?TIMR T3 AY XSL BF H06 M30 S00 D24 N12 Y2007 ACK". Fields are empty where the line lacks them.
struct TimerReply
{
    bool isReply = false;  // the line holds "TIMR" and "ACK"
    bool hasIndex = false; // a T token ended by a blank; without it nothing else is read
    long index = -1;
    bool active = false; // the A field is exactly "Y"
    std::string state;   // the X field
    std::string beam;    // the B field
    std::string time;    // "H.. M.. S.." from the three fields, also when they are empty
    std::string date;    // "D.. N.. Y.." from the letters found, empty when there is none

    // The reply names one of the seven entries.
    bool NamesEntry() const { return isReply && hasIndex && index >= 0 && index < TimerEntry::Count; }
};

TimerReply ReadTimerReply(std::string_view line);

// Takes a reply naming an entry into that entry and marks it changed. A reply without D, N and Y is a
// daily entry.
void StoreTimerReply(const TimerReply& reply, TimerEntry& entry);

// A timer the laser reports as fired: "!TIMR 4 AY XRN100 ...".
struct TimerEvent
{
    bool fired = false; // the line holds "!TIMR"
    long number = 0;    // 0 when no blank ends the number
};

TimerEvent ReadTimerEvent(std::string_view line);

// Everything one line from the timer request means for the timer page, in the order the page acts.
struct TimerPageReply
{
    TimerReply timer;
    TimerEvent event;
    // How often the line goes on to the setting dialog's current values: once for "STAT" with "ACK",
    // once more for "LEV" with "ACK".
    int currentValueHandOvers = 0;
};

TimerPageReply ReadTimerPageReply(std::string_view line);

} // namespace varno
