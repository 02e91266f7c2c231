#pragma once

#include "LaserSimulator.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A simulated laser behind the master side of a pseudo-terminal: whoever opens SlavePath() talks to it
// like to a laser on a serial port. The simulator runs on a thread of its own, paced like a 9600-baud
// line in both directions, and keeps its state while nobody has the line open; what it would send in
// that time is dropped, as a laser with an unplugged line loses it.
class CSimulatedLaserPort
{
public:
    // 9600 baud with start and stop bits moves about one byte per millisecond.
    static constexpr int MillisecondsPerByte = 1;
    // Idle wake-up period: the laser's clock, timers and late answers move at least this often.
    static constexpr int IdleStepMs = 20;

    CSimulatedLaserPort() = default;
    CSimulatedLaserPort(const CSimulatedLaserPort&) = delete;
    CSimulatedLaserPort& operator=(const CSimulatedLaserPort&) = delete;
    ~CSimulatedLaserPort();

    // Creates the pseudo-terminal (raw), sets the laser's clock to the local time and starts the
    // thread. True when running (also when it already was).
    bool Start();
    // Stops and joins the thread and closes the pseudo-terminal; the simulator keeps its state.
    void Stop();
    bool IsRunning() const { return running; }
    // True while some program has the slave side open.
    bool IsLineOpen() const { return lineOpen; }
    const std::string& SlavePath() const { return slavePath; }
    // True when the laser has read every byte it was sent and sent everything it had to say: a test
    // that steps a program against it waits for this instead of for time to pass.
    bool IsQuiet() const;
    // Changes switches or state under the thread's lock; callable before, while and after running.
    void Control(const std::function<void(CLaserSimulator&)>& change);

    // Called on the port's thread for every piece of traffic: fromLaser tells the direction. Set it
    // before Start.
    std::function<void(bool fromLaser, const std::string& bytes)> traffic;

private:
    void Run();
    void Wake();
    bool IsSlaveOpen() const;

    CLaserSimulator simulator;
    std::mutex mutex;
    std::thread thread;
    std::string slavePath;
    int master = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> lineOpen{false};
    std::atomic<bool> quiet{true};
};
