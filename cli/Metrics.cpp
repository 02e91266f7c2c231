/*
 * Turns the laser session's state and events into Prometheus metrics. The observer callbacks count
 * and raise a flag; OnTurn then rebuilds everything through Update, which runs Build, then the
 * added sources, and swaps the result into the published collectable. That collectable, behind its
 * mutex, is where the session's thread and the exposer's threads meet. The running counts live in
 * CMetrics and are written into each new set, so a rebuild loses none of them.
 */
#include "Metrics.h"

#include "CliReading.h"
#include "CliSession.h"
#include "recording/TrendReading.h"

#include <arpa/inet.h>
#include <prometheus/collectable.h>
#include <prometheus/exposer.h>
#include <prometheus/text_serializer.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>

namespace varno {

namespace {

// Pairs a sensor label with the place of its value in the laser's status reply.
struct Temperature
{
    const char* sensor;
    StatusValuePlace place;
};

// A row gives one series of varno_temperature_celsius; a sensor whose value the reply lacks is
// left out of that exposition.
constexpr Temperature kTemperatures[] = {
    {"diode", DiodeTemperatureValue},
    {"heat_sink", HeatSinkTemperatureValue},
    {"nlo", NloTemperatureValue},
};

// Build writes a series for each mode listed here, so a reported mode missing from the list would
// show as 0 everywhere.
constexpr OperatingMode kModes[] = {OperatingMode::Off, OperatingMode::Ready,     OperatingMode::Test,
                                    OperatingMode::Run, OperatingMode::Adjusting, OperatingMode::Error};

// Build uses these values unchecked as indexes into the five counters of commands, so each must
// stay below 5.
constexpr CommandFate kFates[] = {CommandFate::Acknowledged, CommandFate::Refused, CommandFate::Superseded,
                                  CommandFate::NotSent, CommandFate::Unanswered};

// The result label: the fate's text as one word, as label values are best kept.
std::string FateLabel(CommandFate fate)
{
    // A text such as "not sent" would become "not_sent".
    std::string label = CommandFateText(fate);
    std::replace(label.begin(), label.end(), ' ', '_');
    return label;
}

// A reply can carry fewer values than there are places. With valueCount 3, place 2 is read and
// place 3 gives nothing, so the caller leaves the metric out instead of showing a stale or made-up
// number.
std::optional<double> Measured(const StatusReply& status, StatusValuePlace place)
{
    return place < status.valueCount ? ReadMeasuredValue(status.values[place]) : std::nullopt;
}

} // namespace

// What the exposer's threads read: the last exposition built, copied under the lock.
class CMetrics::CPublished : public prometheus::Collectable
{
public:
    // Returns a copy, so the exposer turns it into text without the lock and a slow scrape does
    // not hold up Replace.
    std::vector<prometheus::MetricFamily> Collect() const override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return families;
    }
    // Only a swap happens under the lock. The old families end up in the parameter and are
    // destroyed after the lock is released.
    void Replace(std::vector<prometheus::MetricFamily> built)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        families.swap(built);
    }

private:
    mutable std::mutex mutex;
    std::vector<prometheus::MetricFamily> families;
};

// Finds the family by name, or adds it, and appends a series. Help and type count only at the
// first naming; later ones are ignored. The reference is for immediate use, as a later series in
// the same family can move this one.
prometheus::ClientMetric& CMetricSet::Series(const std::string& name, const std::string& help,
                                             prometheus::MetricType type, const Labels& labels)
{
    auto family = std::find_if(families.begin(), families.end(),
                               [&](const prometheus::MetricFamily& known) { return known.name == name; });
    if (family == families.end()) {
        families.push_back({name, help, type, {}});
        // push_back may move the whole vector, which makes the iterator from the search invalid,
        // so it is taken again.
        family = families.end() - 1;
    }
    // Nothing is merged: the same name and labels given twice make two identical series, so
    // callers must vary the labels.
    prometheus::ClientMetric& series = family->metric.emplace_back();
    for (const auto& [label, value] : labels)
        series.label.push_back({label, value});
    return series;
}

void CMetricSet::Gauge(const std::string& name, const std::string& help, double value, const Labels& labels)
{
    Series(name, help, prometheus::MetricType::Gauge, labels).gauge.value = value;
}

void CMetricSet::Counter(const std::string& name, const std::string& help, double value, const Labels& labels)
{
    Series(name, help, prometheus::MetricType::Counter, labels).counter.value = value;
}

// Traffic starts at the session's present counts, so OnTurn reacts only to what changes from here
// on.
CMetrics::CMetrics(CLaserSession& session, Settings settings)
    : session(session), settings(std::move(settings)), published(std::make_shared<CPublished>()),
      traffic(session.Traffic())
{
    session.AddObserver(this);
    // Gives the first scrape a full exposition even before any loop turn. No source has been added
    // yet.
    Update();
}

CMetrics::~CMetrics()
{
    // The exposer's threads stop before anything they read goes.
    exposer.reset();
    session.RemoveObserver(this);
}

// The address is checked before the exposer is made, so a host name such as "localhost" gets its
// own message and never reaches the listener.
bool CMetrics::Listen(std::string& error)
{
    const std::string where = settings.address + ":" + std::to_string(settings.port);
    in_addr numeric{};
    if (inet_pton(AF_INET, settings.address.c_str(), &numeric) != 1) {
        error = "--metrics takes a numeric IPv4 address (127.0.0.1, 0.0.0.0), not " + settings.address;
        return false;
    }
    // The exposer reports a failed listen by throwing; nothing beyond this call sees it. A scraper that
    // stops sending holds one of the two threads for at most the request time-out.
    try {
        exposer = std::make_unique<prometheus::Exposer>(std::vector<std::string>{
            "listening_ports", where, "num_threads", "2", "request_timeout_ms", "5000"});
        // The exposer keeps only a weak reference, so published must stay held by this object for
        // scrapes to find it.
        exposer->RegisterCollectable(published);
        // With port 0 the system picks one, and only the exposer can tell which.
        const std::vector<int> ports = exposer->GetListeningPorts();
        port = ports.empty() ? settings.port : ports.front();
    } catch (const std::exception&) {
        exposer.reset();
        error =
            "cannot serve metrics on " + where + ": the port is in use or the address is not this machine's";
        return false;
    }
    return true;
}

// The source first runs at the next update, not here. It cannot be taken out again, so whatever it
// captures must live as long as updates are made.
void CMetrics::AddSource(Source source)
{
    sources.push_back(std::move(source));
    changed = true;
}

void CMetrics::Update()
{
    CMetricSet set;
    Build(set);
    // Sources come after Build, so their new families follow the laser's, and a name already used
    // gains further series.
    for (const Source& source : sources)
        source(set);
    published->Replace(std::move(set.families));
    changed = false;
}

std::string CMetrics::Text() const
{
    return prometheus::TextSerializer().Serialize(published->Collect());
}

// The first connection is not a reconnection: three Connected events count as two.
void CMetrics::OnSessionEvent(const CSessionEventInfo& event)
{
    switch (event.kind) {
    case SessionEvent::LineReceived:
        // Every line the laser sends: what it changed comes as its own event or model change.
        return;
    case SessionEvent::StatusRead:
        ++readings;
        break;
    case SessionEvent::Connected:
        if (everConnected)
            ++reconnections;
        everConnected = true;
        break;
    default:
        break;
    }
    changed = true;
}

// Only raises the flag, so many changes within one turn cost a single rebuild.
void CMetrics::OnModelChanged(unsigned)
{
    changed = true;
}

void CMetrics::OnAlarmChanged(const AlarmChange&)
{
    changed = true;
}

void CMetrics::OnCommandAnswered(const CCommandAnswer& answer)
{
    // The fate is an index into commands; one beyond the array is not counted but still leads to a
    // rebuild.
    const auto fate = static_cast<size_t>(answer.fate);
    if (fate < commands.size())
        ++commands[fate];
    changed = true;
}

// Only the two exported counts are compared and copied, so other traffic on the link causes no
// rebuild.
void CMetrics::OnTurn(long long)
{
    // Resends and dropped replies come without an event of their own.
    const LinkTraffic now = session.Traffic();
    if (now.resends != traffic.resends || now.repliesDropped != traffic.repliesDropped) {
        traffic.resends = now.resends;
        traffic.repliesDropped = now.repliesDropped;
        changed = true;
    }
    if (changed)
        Update();
}

// Writes first what holds with or without a connection, then, after the early return, the laser's
// present readings. A value the laser did not report is left out, not written as 0.
void CMetrics::Build(CMetricSet& set) const
{
    const bool connected = session.IsConnected();
    const CLaserModel& model = session.Model();
    set.Gauge("varno_connected", "1 while the laser is connected and polled, else 0.", connected ? 1 : 0);
    // The value is a constant 1; the facts are in the labels. The firmware label is empty while
    // disconnected or before the version is known.
    set.Gauge("varno_info", "The port, this program's version and the laser's firmware (while connected).", 1,
              {{"port", session.PortName()},
               {"program_version", settings.programVersion},
               {"firmware_version", connected && model.hasVersion ? model.laserVersion : std::string()}});
    set.Counter("varno_readings_total", "Status readings taken from the laser.",
                static_cast<double>(readings));
    set.Counter("varno_reconnections_total", "Connections to the laser made again after the first.",
                static_cast<double>(reconnections));
    set.Counter("varno_resends_total", "Lines written to the laser again for want of an acknowledgement.",
                static_cast<double>(traffic.resends));
    set.Counter("varno_dropped_replies_total", "Replies from the laser dropped because the queue was full.",
                static_cast<double>(traffic.repliesDropped));
    for (const CommandFate fate : kFates)
        set.Counter("varno_commands_total", "Commands handed to the laser, by what became of them.",
                    static_cast<double>(commands[static_cast<size_t>(fate)]), {{"result", FateLabel(fate)}});
    // An alarm stays what it is while the laser is away (the stale alarm clears then), so these are
    // there whether connected or not: one series per alarm the settings watch.
    for (const Alarm& alarm : session.Alarms().All()) {
        // The two gauges together tell the state: Active gives 1 and 1, Acknowledged 1 and 0,
        // ClearedUnacked 0 and 1, anything else 0 and 0.
        const bool active = alarm.state == AlarmState::Active || alarm.state == AlarmState::Acknowledged;
        set.Gauge("varno_alarm_active", "1 while the alarm is beyond its level, acknowledged or not.",
                  active ? 1 : 0, {{"alarm", alarm.name}});
        set.Gauge("varno_alarm_unacknowledged",
                  "1 while the alarm waits to be acknowledged (active or cleared).",
                  alarm.state == AlarmState::Active || alarm.state == AlarmState::ClearedUnacked ? 1 : 0,
                  {{"alarm", alarm.name}});
    }
    if (!connected)
        return;

    // What the laser said before it was lost is not its state now: the rest only while connected.
    const CliReading reading = SessionReading(session, 0, {});
    const StatusReply& status = reading.snapshot.status;
    if (const std::optional<double> power = Measured(status, PowerValue))
        set.Gauge("varno_output_power_watts", "The laser's output power.", *power);
    if (const std::optional<double> current = Measured(status, DiodeCurrentValue))
        set.Gauge("varno_diode_current_amperes", "The laser diode's current.", *current);
    for (const Temperature& temperature : kTemperatures) {
        if (const std::optional<double> value = Measured(status, temperature.place))
            set.Gauge("varno_temperature_celsius", "The laser's temperatures, by sensor.", *value,
                      {{"sensor", temperature.sensor}});
    }
    // The snapshot holds percent: 75 becomes 0.75.
    if (reading.hasLevel && reading.snapshot.level)
        set.Gauge("varno_level_ratio", "The level the laser runs at, 0 to 1.",
                  *reading.snapshot.level / 100.0);
    if (status.hasMode) {
        // The modes that do not apply are written as 0, so a change shows as one series falling
        // and another rising.
        for (const OperatingMode mode : kModes)
            set.Gauge("varno_mode", "1 for the operating mode the laser reports, 0 for the others.",
                      status.mode == mode ? 1 : 0, {{"mode", ModeName(mode)}});
    }
    // Unchanged means there is no beam mode to report, so the whole family is left out.
    if (reading.beamMode != BeamMode::Unchanged) {
        for (const BeamMode mode : {BeamMode::Modulated, BeamMode::Fixed})
            set.Gauge("varno_beam_mode", "1 for the beam mode the laser reports, 0 for the other.",
                      reading.beamMode == mode ? 1 : 0, {{"beam_mode", BeamModeText(mode)}});
    }
    if (status.hasKey)
        set.Gauge("varno_key_on", "1 while the key switch is on.", status.keyOn ? 1 : 0);
    if (status.hasInterlock)
        set.Gauge("varno_interlock_closed", "1 while the interlock is closed.", status.interlockOn ? 1 : 0);
    // Written even when there are no errors, so that 0 tells a connected laser without errors from
    // a missing one.
    set.Gauge("varno_active_errors", "Device errors the laser reports as active.",
              static_cast<double>(reading.errors.size()));
}

} // namespace varno
