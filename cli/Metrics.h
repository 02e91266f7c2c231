#pragma once

#include "session/FrontEndLoop.h"
#include "session/LaserSession.h"

#include <prometheus/metric_family.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace prometheus {
class Exposer;
}

namespace varno {

// The exposition being built: families in the order first named, each with its series. A family that
// is named again gets one more series (another set of labels).
class CMetricSet
{
public:
    using Labels = std::vector<std::pair<std::string, std::string>>;

    void Gauge(const std::string& name, const std::string& help, double value, const Labels& labels = {});
    // name ends in "_total"; the value only ever grows over the program's life.
    void Counter(const std::string& name, const std::string& help, double value, const Labels& labels = {});

    std::vector<prometheus::MetricFamily> families;

private:
    prometheus::ClientMetric& Series(const std::string& name, const std::string& help,
                                     prometheus::MetricType type, const Labels& labels);
};

// `serve --metrics`: the laser as Prometheus metrics on /metrics. The exposition is built on the
// session's thread from the session's model, events and command fates; the exposer's threads only copy
// the last one built, so a scrape never sees half a reading. While the laser is not connected the
// readings are left out and varno_connected is 0.
class CMetrics : public CSessionObserver, public CLoopParticipant
{
public:
    struct Settings
    {
        std::string address = "127.0.0.1"; // numeric IPv4; 0.0.0.0 for every interface
        int port = 9464;                   // 0: any free one
        std::string programVersion;
    };
    // Families of another part of the program (an alarm's gauge), built with the rest at every update.
    using Source = std::function<void(CMetricSet&)>;

    CMetrics(CLaserSession& session, Settings settings);
    ~CMetrics() override;
    CMetrics(const CMetrics&) = delete;
    CMetrics& operator=(const CMetrics&) = delete;

    // Starts the exposer's threads; false with the reason when the address cannot be listened on.
    bool Listen(std::string& error);
    // The port listened on (the one taken for 0); -1 before Listen.
    int Port() const { return port; }
    void AddSource(Source source);
    // Builds the exposition anew now; otherwise it is rebuilt at the end of a loop turn that changed it.
    void Update();
    // The exposition a scrape reads now, in the text format.
    std::string Text() const;

    void OnSessionEvent(const CSessionEventInfo& event) override;
    void OnModelChanged(unsigned parts) override;
    void OnCommandAnswered(const CCommandAnswer& answer) override;
    void OnAlarmChanged(const AlarmChange& change) override;
    void OnTurn(long long nowMs) override;

private:
    class CPublished;

    void Build(CMetricSet& set) const;

    CLaserSession& session;
    const Settings settings;
    std::shared_ptr<CPublished> published;
    std::unique_ptr<prometheus::Exposer> exposer;
    std::vector<Source> sources;
    int port = -1;
    bool changed = true;
    bool everConnected = false;
    long long readings = 0;
    long long reconnections = 0;
    LinkTraffic traffic;                 // its resends and dropped replies are the counters read
    std::array<long long, 5> commands{}; // by CommandFate
};

} // namespace varno
