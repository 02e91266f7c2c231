#pragma once

// Every command and notification id of the program, in one place.
namespace CommandId {

inline constexpr int ChecksumNegotiated = 104; // checksum request -> session
inline constexpr int RemoteAnswered = 105;     // remote request -> session
inline constexpr int ErrorText = 106;          // error request -> session
inline constexpr int NewReply = 107;           // page requests -> their page
inline constexpr int ModeTextsChanged = 112;   // status page -> main window
inline constexpr int TimerReset = 113;         // timer request -> timer page
inline constexpr int VersionUpdated = 118;     // version request -> session
inline constexpr int WindowDragged = 1280;     // window editor -> its page
inline constexpr int RemoteText = 5006;        // remote callback -> session (its owner wakes it)

inline constexpr int Exit = 32771;
inline constexpr int About = 32772;
inline constexpr int MessageLog = 32773;
inline constexpr int TerminalMode = 32775;
inline constexpr int NormalMode = 32776;
inline constexpr int Trend = 32777;
inline constexpr int Record = 32778;

} // namespace CommandId
