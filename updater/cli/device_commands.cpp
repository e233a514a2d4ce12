// q8ctl scan, info, watch and diagnose: the updater's connection step on the terminal.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_lines.h"
#include "cli/update_monitor.h"
#include "core/code_texts.h"
#include "discovery/port_access.h"

namespace q8::cli {

namespace {

constexpr int kReadAttempts = 3;

bool IsLinkFault(PortVerdict verdict) {
    return verdict == PortVerdict::Busy || verdict == PortVerdict::NoPermission ||
           verdict == PortVerdict::NotUsable;
}

// The exit code of a connection step that found nothing.
int NothingFound(const UpdaterCore& core) {
    if (Interrupted()) return kInterrupted;
    const auto& findings = core.PortFindings();
    const bool linkFaults = !findings.empty() &&
                            std::all_of(findings.begin(), findings.end(), [](const PortFinding& f) {
                                return IsLinkFault(f.verdict);
                            });
    return linkFaults ? kLinkError : kNoDevice;
}

QString IdentityText(const UpdaterCore& core) {
    return QStringLiteral("serial %1, version %2, product %3, type %4")
        .arg(core.Shown(ValueLabel::SerialNo), core.Shown(ValueLabel::Version),
             core.Shown(ValueLabel::ProductID), core.Shown(ValueLabel::DeviceType));
}

// Connects on every port asked for, in turn; true at the first device found.
bool ConnectOnPorts(CommandSession& session, bool allPorts) {
    if (allPorts || session.Ports().size() <= 1) return session.Connect();
    for (const std::uint16_t port : session.Ports()) {
        session.UsePort(port);
        if (session.Connect() || Interrupted()) return session.Core().IsConnected();
    }
    return false;
}

template <typename Command>
int WithSession(const LinkOptions& link, TerminalView::Options view, Command&& command) {
    try {
        CommandSession session(link, view);
        return command(session);
    } catch (const std::invalid_argument& bad) {
        TerminalView::Error(QStringLiteral("q8ctl: ") + QString::fromUtf8(bad.what()));
        return kUsage;
    } catch (const std::exception& fault) {
        TerminalView::Error(QStringLiteral("q8ctl: ") + QString::fromUtf8(fault.what()));
        return kFailed;
    }
}

QString Number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

void PrintConfiguration(UpdaterCore& core) {
    DeviceLibraryApi& library = core.Library();
    const std::uint8_t port = core.comport();
    const std::uint8_t address = core.Address();
    const auto line = [](const char* key, Q8StatusCode status, const QString& value) {
        PrintResult(QString::fromLatin1(key) + QStringLiteral(": ") +
                    (status == 0 ? value
                                 : QStringLiteral("unavailable (") + StatusText(status) +
                                       QLatin1Char(')')));
    };
    std::uint8_t range = 0;
    line("output range", library.Q8_GetAngleOutputRange(port, address, &range),
         QString::number(range));
    double offsets[3] = {};
    line("angle offsets",
         library.Q8_GetAllAngleOffsets(port, address, &offsets[0], &offsets[1], &offsets[2]),
         Number(offsets[0], 3) + QStringLiteral(" ") + Number(offsets[1], 3) + QStringLiteral(" ") +
             Number(offsets[2], 3));
    std::uint8_t directions[3] = {};
    line("directions",
         library.Q8_GetAllDirections(port, address, &directions[0], &directions[1], &directions[2]),
         QStringLiteral("%1 %2 %3").arg(directions[0]).arg(directions[1]).arg(directions[2]));
    std::uint16_t damping = 0;
    line("damping", library.Q8_GetDamping(port, address, &damping), QString::number(damping));
}

// A reading that fails is followed by the connection step, as the window's next tick does;
// watch gives up (link error) only when no reading has come for this long.
constexpr qint64 kLostDeviceMs = 10000;
constexpr qint64 kRescanIntervalMs = 1000;

struct Angles {
    double x = 0;
    double y = 0;
    double z = 0;
    double temperature = 0;
};

// Sleeps in short steps until the clock reaches due or Ctrl+C is pressed.
void SleepUntil(const QElapsedTimer& clock, qint64 due) {
    while (clock.elapsed() < due && !Interrupted()) {
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(due - clock.elapsed(), 50)));
    }
}

Q8StatusCode ReadAngles(UpdaterCore& core, Angles& angles) {
    Q8StatusCode status = 0;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        status = core.Library().Q8_GetAllAngles(core.comport(), core.Address(), &angles.x,
                                                &angles.y, &angles.z, &angles.temperature);
        if (status == 0) break;
    }
    return status;
}

// The connection step, once a second, until the device answers again; false when it has been
// silent for kLostDeviceMs since the last reading (said in the log), or on Ctrl+C.
bool FindDeviceAgain(CommandSession& session, const QElapsedTimer& clock, qint64 lastReading) {
    for (;;) {
        if (Interrupted()) return false;
        const qint64 attempt = clock.elapsed();
        if (session.Connect()) return true;
        if (clock.elapsed() - lastReading >= kLostDeviceMs) {
            session.Core().LogActivity(QStringLiteral("No reading for %1 s: the device is lost.")
                                           .arg(kLostDeviceMs / 1000));
            return false;
        }
        SleepUntil(clock, attempt + kRescanIntervalMs);
    }
}

// A device on a noisy line may miss a connection step: watch tries again once a second for
// kLostDeviceMs before it says that nothing was found. A port that cannot be used (busy, no
// permission) is said at once.
bool ConnectForWatch(CommandSession& session, bool allPorts) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 attempt = clock.elapsed();
        if (ConnectOnPorts(session, allPorts)) return true;
        if (NothingFound(session.Core()) != kNoDevice || clock.elapsed() >= kLostDeviceMs) {
            return false;
        }
        SleepUntil(clock, attempt + kRescanIntervalMs);
    }
}

void PrintReading(bool csv, double seconds, const Angles& a) {
    if (csv) {
        PrintResult(QStringLiteral("%1,%2,%3,%4,%5")
                        .arg(Number(seconds, 3), Number(a.x, 3), Number(a.y, 3), Number(a.z, 3),
                             Number(a.temperature, 2)));
    } else {
        PrintResult(QStringLiteral("%1 s  X %2  Y %3  Z %4  %5 C")
                        .arg(Number(seconds, 1), Number(a.x, 3), Number(a.y, 3), Number(a.z, 3),
                             Number(a.temperature, 2)));
    }
}

}  // namespace

void PrintResult(const QString& text) {
    const QByteArray line = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

int RunScan(const LinkOptions& link, TerminalView::Options view, bool json) {
    QElapsedTimer clock;
    clock.start();
    int found = 0;
    const int code = WithSession(link, view, [&](CommandSession& session) {
        if (!ConnectOnPorts(session, link.allPorts)) {
            if (!json) PrintResult(QStringLiteral("nothing found"));
            return NothingFound(session.Core());
        }
        UpdaterCore& core = session.Core();
        const QString text = session.LinkText() + QStringLiteral(": ") + IdentityText(core);
        ++found;
        if (!json) {
            PrintResult(text);
            return static_cast<int>(kDone);
        }
        const AppState& state = core.State();
        bool serialOk = false;
        const qlonglong serial = core.Shown(ValueLabel::SerialNo).toLongLong(&serialOk);
        PrintJsonLine({
            {QStringLiteral("event"), QStringLiteral("device")},
            {QStringLiteral("port"), QStringLiteral("COM%1").arg(static_cast<int>(state.comport))},
            {QStringLiteral("device"), PortDevicePath(state.comport)},
            {QStringLiteral("address"), static_cast<int>(state.Address)},
            {QStringLiteral("baud"), BaudRateCaption(state.BaudRateCode).toInt()},
            {QStringLiteral("parity"), ParityText(state.Parity)},
            {QStringLiteral("protocol"),
             ProtocolText(static_cast<std::int16_t>(state.ActiveProtocol))},
            {QStringLiteral("serial"), serialOk ? QJsonValue(serial) : QJsonValue()},
            {QStringLiteral("version"), core.Shown(ValueLabel::Version).trimmed()},
            {QStringLiteral("text"), text},
        });
        return static_cast<int>(kDone);
    });
    if (json) {
        QStringList given;
        for (const std::string& port : link.ports) given << QString::fromStdString(port);
        PrintJsonLine({
            {QStringLiteral("event"), QStringLiteral("result")},
            {QStringLiteral("exit_code"), code},
            {QStringLiteral("result"), QString::fromLatin1(ResultWord(code))},
            {QStringLiteral("port"),
             link.allPorts ? QStringLiteral("all") : given.join(QLatin1Char(','))},
            {QStringLiteral("found"), found},
            {QStringLiteral("seconds"), static_cast<double>(clock.elapsed()) / 1000.0},
        });
    }
    return code;
}

int RunInfo(const LinkOptions& link, TerminalView::Options view) {
    return WithSession(link, view, [&](CommandSession& session) {
        if (!ConnectOnPorts(session, link.allPorts)) {
            PrintResult(QStringLiteral("nothing found"));
            return NothingFound(session.Core());
        }
        UpdaterCore& core = session.Core();
        const AppState& state = core.State();
        PrintResult(QStringLiteral("port: COM%1 (%2)")
                        .arg(static_cast<int>(state.comport))
                        .arg(PortDevicePath(state.comport)));
        PrintResult(QStringLiteral("address: %1").arg(static_cast<int>(state.Address)));
        PrintResult(QStringLiteral("protocol: ") +
                    ProtocolText(static_cast<std::int16_t>(state.ActiveProtocol)));
        PrintResult(QStringLiteral("baud: ") + BaudRateCaption(state.BaudRateCode));
        PrintResult(QStringLiteral("parity: ") + ParityText(state.Parity));
        PrintResult(QStringLiteral("serial number: ") + core.Shown(ValueLabel::SerialNo));
        PrintResult(QStringLiteral("version: ") + core.Shown(ValueLabel::Version));
        PrintResult(QStringLiteral("product: ") + core.Shown(ValueLabel::ProductID));
        PrintResult(QStringLiteral("device type: ") + core.Shown(ValueLabel::DeviceType));
        PrintResult(QStringLiteral("calibration status: ") +
                    core.Shown(ValueLabel::CalibrationStatus));
        PrintConfiguration(core);
        return static_cast<int>(kDone);
    });
}

int RunWatch(const LinkOptions& link, TerminalView::Options view, const WatchOptions& watch) {
    return WithSession(link, view, [&](CommandSession& session) {
        if (!ConnectForWatch(session, link.allPorts)) {
            PrintResult(QStringLiteral("nothing found"));
            return NothingFound(session.Core());
        }
        UpdaterCore& core = session.Core();
        const auto intervalMs = static_cast<qint64>(1000.0 / watch.rate);
        if (watch.csv) PrintResult(QStringLiteral("seconds,angle_x,angle_y,angle_z,temperature"));
        QElapsedTimer clock;
        clock.start();
        qint64 due = 0;
        qint64 lastReading = 0;
        for (int reading = 0; watch.count == 0 || reading < watch.count;) {
            if (Interrupted()) return watch.count == 0 ? static_cast<int>(kDone) : kInterrupted;
            SleepUntil(clock, due);
            // After a stall the readings go on at the rate from now, not in a burst.
            due = std::max(due + intervalMs, clock.elapsed());
            Angles angles;
            const Q8StatusCode status = ReadAngles(core, angles);
            if (status != 0) {
                core.LogActivity(QStringLiteral("Device not communicating... ") +
                                 StatusText(status));
                if (!FindDeviceAgain(session, clock, lastReading)) {
                    // Ctrl+C is how an endless watch ends, wherever it comes.
                    if (!Interrupted()) return static_cast<int>(kLinkError);
                    return watch.count == 0 ? static_cast<int>(kDone) : kInterrupted;
                }
                continue;
            }
            lastReading = clock.elapsed();
            PrintReading(watch.csv, static_cast<double>(lastReading) / 1000.0, angles);
            ++reading;
        }
        return static_cast<int>(kDone);
    });
}

int RunDiagnose(const LinkOptions& given, TerminalView::Options view) {
    // A device path that does not exist is a verdict here, not a usage error.
    LinkOptions link = given;
    link.ports.clear();
    bool missing = false;
    for (const std::string& port : given.ports) {
        const QString value = QString::fromStdString(port).trimmed();
        if (value.contains(QLatin1Char('/')) && !QFileInfo::exists(value)) {
            PrintResult(value + QStringLiteral(": no such device (it does not exist)."));
            missing = true;
        } else {
            link.ports.push_back(port);
        }
    }
    if (missing && link.ports.empty()) return static_cast<int>(kNoDevice);
    return WithSession(link, view, [&](CommandSession& session) {
        UpdaterCore& core = session.Core();
        std::vector<std::uint16_t> ports = session.Ports();
        if (link.allPorts) {
            ports = PortsNamingDevices();
        } else if (ports.empty()) {
            ports.push_back(core.comport());
        }
        if (ports.empty()) {
            PrintResult(QStringLiteral("no COM port names a device"));
            return static_cast<int>(kNoDevice);
        }
        bool answered = false;
        for (const std::uint16_t port : ports) {
            if (Interrupted()) return static_cast<int>(kInterrupted);
            session.UsePort(port);
            if (session.Connect()) {
                PrintResult(QStringLiteral("COM%1: a device answers at ").arg(port) +
                            session.LinkText().section(QStringLiteral(", "), 1) +
                            QStringLiteral(" (") + IdentityText(core) + QStringLiteral(")."));
                answered = true;
                continue;
            }
            const auto& findings = core.PortFindings();
            const auto finding = std::find_if(findings.begin(), findings.end(),
                                              [&](const PortFinding& f) { return f.port == port; });
            PrintResult(finding != findings.end()
                            ? finding->text
                            : QStringLiteral("COM%1: nothing tried (the scan options allow no "
                                             "setting)")
                                  .arg(port));
        }
        return answered ? static_cast<int>(kDone) : static_cast<int>(kNoDevice);
    });
}

}  // namespace q8::cli
