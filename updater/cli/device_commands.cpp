// q8ctl scan, info, watch and diagnose: the updater's connection step on the terminal.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/exit_codes.h"
#include "cli/json_lines.h"
#include "cli/recovery_command.h"
#include "cli/update_monitor.h"
#include "core/code_texts.h"
#include "device/device_identity.h"
#include "device/network_port_name.h"
#include "device/port_access.h"
#include "update/journal_match.h"

namespace q8::cli {

namespace {

// ReadAngles stops at the first success, so this limits only failures: a reading counts as failed
// after three calls in a row with a status other than 0, and only then does RunWatch start looking
// for the device again.
constexpr int kReadAttempts = 3;

bool IsLinkFault(PortVerdict verdict) {
    return verdict == PortVerdict::Busy || verdict == PortVerdict::NoPermission ||
           verdict == PortVerdict::NotUsable || verdict == PortVerdict::Unreachable;
}

bool OnlyLinkFaults(const std::vector<PortFinding>& findings) {
    return !findings.empty() &&
           std::all_of(findings.begin(), findings.end(),
                       [](const PortFinding& f) { return IsLinkFault(f.verdict); });
}

QString IdentityText(const DeviceIdentity& identity) {
    return QStringLiteral("serial %1, version %2, product %3, type %4")
        .arg(QString::number(identity.serialNumber), identity.version, identity.product,
             QString::number(identity.deviceType));
}

// Connects on every port asked for, in turn; true at the first device found.
bool ConnectOnPorts(DeviceSession& session, bool allPorts) {
    if (allPorts || session.Ports().size() <= 1) return session.Connect();
    for (const std::uint16_t port : session.Ports()) {
        session.UsePort(port);
        if (session.Connect()) return true;
        if (Interrupted()) return false;
    }
    return false;
}

template <typename Command>
int WithSession(const LinkOptions& link, TerminalView::Options view, Command&& command) {
    try {
        DeviceSession session(link, view);
        const int code = command(session);
        // A Ctrl+C that came while the command ran: it ends as interrupted, never as done.
        return code == kDone && Interrupted() ? static_cast<int>(kInterrupted) : code;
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

// A configuration value not asked for: the read of one before it failed.
constexpr Q8StatusCode kNotReadStatus = -1;

// What info prints: each field by its text label and its JSON name, the same data in both.
class InfoReport {
  public:
    void Add(const char* label, const char* name, const QString& text, const QJsonValue& value) {
        fields_.push_back({QLatin1String(label), QLatin1String(name), text, value});
    }
    // A value read from the device: its text, or "unavailable (status)" and null.
    void AddRead(const char* label, const char* name, Q8StatusCode status, const QString& text,
                 const QJsonValue& value) {
        if (status == 0) {
            Add(label, name, text, value);
            return;
        }
        const QString why = status == kNotReadStatus
                                ? QStringLiteral("not read: a value before it could not be read")
                                : StatusText(status);
        Add(label, name, QStringLiteral("unavailable (") + why + QLatin1Char(')'), QJsonValue());
        unavailable_.insert(QLatin1String(name), why);
    }
    void Print(bool json) const {
        if (!json) {
            for (const Field& f : fields_) PrintResult(f.label + QStringLiteral(": ") + f.text);
            return;
        }
        QJsonObject object{{QStringLiteral("event"), QStringLiteral("info")}};
        for (const Field& f : fields_) object.insert(f.name, f.value);
        if (!unavailable_.isEmpty()) object.insert(QStringLiteral("unavailable"), unavailable_);
        PrintJsonLine(object);
    }

  private:
    struct Field {
        QString label;
        QString name;
        QString text;
        QJsonValue value;
    };
    std::vector<Field> fields_;
    QJsonObject unavailable_;
};

// Makes the JSON value from the text shown for it: " 42 " becomes the number 42, an empty text or
// the placeholder "-" becomes null, and anything else, such as "A7", stays a trimmed string. A
// member may therefore be a number on one device and a string on another.
QJsonValue NumberOrText(const QString& shown) {
    bool ok = false;
    const qlonglong number = shown.trimmed().toLongLong(&ok);
    if (ok) return number;
    const QString text = shown.trimmed();
    return text.isEmpty() || text == QLatin1String("-") ? QJsonValue() : QJsonValue(text);
}

// The status of one configuration value as the connection step read it: 0 when it was read,
// the status of the read that failed, or kNotReadStatus for a value after it.
Q8StatusCode ValueStatus(const DeviceResult& read, DeviceStep value) {
    if (read.ok()) return 0;
    // The configuration is read in this order, up to the first read that fails.
    constexpr std::array<DeviceStep, 4> kOrder{DeviceStep::ReadOutputRange, DeviceStep::ReadOffsets,
                                               DeviceStep::ReadDamping, DeviceStep::ReadDirections};
    const auto at = [&](DeviceStep step) { return std::find(kOrder.begin(), kOrder.end(), step); };
    if (at(value) < at(read.step)) return 0;
    return value == read.step ? read.status : kNotReadStatus;
}

// The configuration as the connection step read it from the device, once.
void AddConfiguration(const DeviceSession& session, InfoReport& report) {
    const DeviceConfiguration& c = session.Device().Configuration();
    const DeviceResult& read = session.ConfigurationResult();
    report.AddRead("output range", "output_range", ValueStatus(read, DeviceStep::ReadOutputRange),
                   QString::number(c.angleOutputRange), c.angleOutputRange);
    const auto& offsets = c.angleOffsets;
    report.AddRead("angle offsets", "angle_offsets", ValueStatus(read, DeviceStep::ReadOffsets),
                   Number(offsets[0], 3) + QLatin1Char(' ') + Number(offsets[1], 3) +
                       QLatin1Char(' ') + Number(offsets[2], 3),
                   QJsonArray{offsets[0], offsets[1], offsets[2]});
    const auto& directions = c.directions;
    report.AddRead(
        "directions", "directions", ValueStatus(read, DeviceStep::ReadDirections),
        QStringLiteral("%1 %2 %3").arg(directions[0]).arg(directions[1]).arg(directions[2]),
        QJsonArray{directions[0], directions[1], directions[2]});
    report.AddRead("damping", "damping", ValueStatus(read, DeviceStep::ReadDamping),
                   QString::number(c.damping), c.damping);
}

// A reading that fails is followed by the connection step, as the window's next tick does;
// watch gives up (link error) only when no reading has come for this long.
constexpr qint64 kLostDeviceMs = 10000;
// Measured from the start of one attempt to the start of the next, not as a pause between them. An
// attempt begun at 5000 ms that takes 300 ms is followed by one at 6000 ms; if it takes 1500 ms,
// the next starts at once, at 6500 ms.
constexpr qint64 kRescanIntervalMs = 1000;

struct Angles {
    double x = 0;
    double y = 0;
    double z = 0;
    double temperature = 0;
};

// Sleeps in short steps until the clock reaches due or Ctrl+C is pressed; a reader that went
// away meanwhile ends the program.
void SleepUntil(const QElapsedTimer& clock, qint64 due) {
    while (clock.elapsed() < due && !Interrupted()) {
        EndIfOutputClosed();
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(due - clock.elapsed(), 50)));
    }
}

Q8StatusCode ReadAngles(Connection& device, Angles& angles) {
    Q8StatusCode status = 0;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        status = device.Library().Q8_GetAllAngles(device.Port(), device.Address(), &angles.x,
                                                  &angles.y, &angles.z, &angles.temperature);
        if (status == 0) break;
    }
    return status;
}

// The connection step, once a second, until the device answers again; false when it has been
// silent for kLostDeviceMs since the last reading (said in the log), or on Ctrl+C.
bool FindDeviceAgain(DeviceSession& session, const QElapsedTimer& clock, qint64 lastReading) {
    for (;;) {
        if (Interrupted()) return false;
        const qint64 attempt = clock.elapsed();
        if (session.Connect()) return true;
        if (clock.elapsed() - lastReading >= kLostDeviceMs) {
            session.LogActivity(QStringLiteral("No reading for %1 s: the device is lost.")
                                    .arg(kLostDeviceMs / 1000));
            return false;
        }
        SleepUntil(clock, attempt + kRescanIntervalMs);
    }
}

// A device on a noisy line may miss a connection step: watch tries again once a second for
// kLostDeviceMs before it says that nothing was found. A port that cannot be used (busy, no
// permission) is said at once.
bool ConnectForWatch(DeviceSession& session, bool allPorts) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 attempt = clock.elapsed();
        if (ConnectOnPorts(session, allPorts)) return true;
        if (Interrupted() || OnlyLinkFaults(session.PortFindings()) ||
            clock.elapsed() >= kLostDeviceMs) {
            return false;
        }
        SleepUntil(clock, attempt + kRescanIntervalMs);
    }
}

// The time comes in whole milliseconds as seconds, so 1234 ms is written as 1.234 in JSON and CSV
// but as 1.2 in the plain text. JSON carries the angles and temperature unrounded; the other two
// forms use three decimals for angles and two for the temperature.
void PrintReading(const WatchOptions& watch, double seconds, const Angles& a) {
    if (watch.json) {
        PrintJsonLine({{QStringLiteral("event"), QStringLiteral("reading")},
                       {QStringLiteral("seconds"), std::round(seconds * 1000.0) / 1000.0},
                       {QStringLiteral("angle_x"), a.x},
                       {QStringLiteral("angle_y"), a.y},
                       {QStringLiteral("angle_z"), a.z},
                       {QStringLiteral("temperature"), a.temperature}});
    } else if (watch.csv) {
        PrintResult(QStringLiteral("%1,%2,%3,%4,%5")
                        .arg(Number(seconds, 3), Number(a.x, 3), Number(a.y, 3), Number(a.z, 3),
                             Number(a.temperature, 2)));
    } else {
        PrintResult(QStringLiteral("%1 s  X %2  Y %3  Z %4  %5 C")
                        .arg(Number(seconds, 1), Number(a.x, 3), Number(a.y, 3), Number(a.z, 3),
                             Number(a.temperature, 2)));
    }
}

// An update that did not finish, of the device found or of one that was last on a port asked:
// its journal and the port as the operator names it.
struct UnfinishedUpdate {
    StoredJournal stored;
    QString port;
};

// The unfinished journals that name each port given. Read before the session: a device path
// given publishes a port folder of its own, in which the COM numbers name other devices.
std::vector<UnfinishedUpdate> JournalsOfPortsGiven(const LinkOptions& link) {
    std::vector<UnfinishedUpdate> found;
    if (link.allPorts) return found;
    for (const std::string& given : link.ports) {
        const QString port = QString::fromStdString(given).trimmed();
        for (StoredJournal& stored : UnfinishedJournalsOfPort(port)) {
            found.push_back({std::move(stored), port});
        }
    }
    return found;
}

// The port the connected device is on, as the operator named it.
QString PortNamed(const DeviceSession& session, const LinkOptions& link) {
    const std::uint8_t comport = session.Comport();
    for (std::size_t i = 0; i < session.Ports().size() && i < link.ports.size(); ++i) {
        if (session.Ports()[i] == comport) return QString::fromStdString(link.ports[i]).trimmed();
    }
    return QStringLiteral("COM%1").arg(static_cast<int>(comport));
}

// The unfinished journals of the device found, by what it says of itself (as resume takes
// them). A device that lost its serial number could be any journal's of its type: those that
// name its port come first, and when there are such, the others of other ports are left out.
std::vector<UnfinishedUpdate> UnfinishedUpdatesOfDevice(const DeviceSession& session,
                                                        const LinkOptions& link) {
    const Connection& device = session.Device();
    const QString port = PortNamed(session, link);
    std::vector<StoredJournal> candidates =
        JournalsOfDevice(UnfinishedJournals(session.JournalFolder()), device.Identity().deviceType,
                         device.Identity().serialNumber, device.Address());
    if (IsFreshDevice(device.Address(), device.Identity().serialNumber)) {
        const auto ofOtherPort = [&](const StoredJournal& stored) {
            return !stored.journal.port.isEmpty() && !SamePort(stored.journal.port, port);
        };
        if (!std::all_of(candidates.begin(), candidates.end(), ofOtherPort)) {
            std::erase_if(candidates, ofOtherPort);
        }
    }
    std::vector<UnfinishedUpdate> found;
    for (StoredJournal& stored : candidates) found.push_back({std::move(stored), port});
    return found;
}

QString UnfinishedUpdateText(const UnfinishedUpdate& update) {
    const UpdateJournal& journal = update.stored.journal;
    const LinkSettings& link = journal.record.link;
    const QString device =
        QStringLiteral("the device with serial number %1 (address %2, %3, %4, %5) on %6")
            .arg(journal.record.identity.serialNumber)
            .arg(link.address)
            .arg(ProtocolText(static_cast<std::int16_t>(Code(link.framing))),
                 BaudRateCaption(Code(link.baudRate)), ParityText(Code(link.parity)),
                 journal.port.isEmpty() ? update.port : journal.port);
    if (journal.stage == UpdateJournal::Stage::LinkChanged) {
        return QStringLiteral(
                   "an update or backup of %1 changed its link settings and did not finish; "
                   "its journal %2 keeps the settings it had")
            .arg(device, update.stored.path);
    }
    return QStringLiteral(
               "an update of %1 did not finish; the device may be without its configuration and "
               "calibration tables, which its backup %2 holds")
        .arg(device, update.stored.path);
}

// Says each update on standard error (an error: --quiet keeps it) with the command that
// recovers the device, and with json as an "unfinished_update" line each. Returns the command
// when there is one way back; more than one journal could be one device's, and none is guessed.
QString ReportUnfinishedUpdates(const std::vector<UnfinishedUpdate>& updates,
                                const LinkOptions& link, bool json) {
    const bool oneWay = updates.size() == 1;
    QString command;
    for (const UnfinishedUpdate& update : updates) {
        const QString text = UnfinishedUpdateText(update);
        const QString recovery =
            oneWay ? RecoveryOf(update.stored, update.port, link, kDefaultRestartWait) : QString();
        TerminalView::Error(QStringLiteral("q8ctl: ") + text);
        if (!recovery.isEmpty()) PrintRecovery(recovery);
        if (json) {
            QJsonObject event{
                {QStringLiteral("event"), QStringLiteral("unfinished_update")},
                {QStringLiteral("port"), update.port},
                {QStringLiteral("journal"), update.stored.path},
                {QStringLiteral("stage"), StageText(update.stored.journal.stage)},
                {QStringLiteral("serial"), update.stored.journal.record.identity.serialNumber},
                {QStringLiteral("text"), text}};
            if (!recovery.isEmpty()) event.insert(QStringLiteral("recovery"), recovery);
            PrintJsonLine(event);
        }
        command = recovery;
    }
    if (updates.size() > 1) {
        TerminalView::Error(
            QStringLiteral("q8ctl: more than one of these could be this device's; resume the "
                           "one that is with 'q8ctl resume --port %1 JOURNAL'")
                .arg(updates.front().port));
    }
    return command;
}

// What a command that only reads says about unfinished updates after its connection step: those
// of the device found, or when none answered, those of the ports asked. The result line's
// members: the journal and the way back, when there is one.
QJsonObject SayUnfinishedUpdates(const DeviceSession& session, const LinkOptions& link,
                                 std::vector<UnfinishedUpdate> ofPortsGiven, bool found,
                                 bool json) {
    std::vector<UnfinishedUpdate> updates;
    if (found) {
        updates = UnfinishedUpdatesOfDevice(session, link);
    } else if (link.ports.empty() && !link.allPorts) {
        const QString port = QStringLiteral("COM%1").arg(static_cast<int>(session.Comport()));
        for (StoredJournal& stored : UnfinishedJournalsOfPort(port)) {
            updates.push_back({std::move(stored), port});
        }
    } else {
        updates = std::move(ofPortsGiven);
    }
    const QString recovery = ReportUnfinishedUpdates(updates, link, json);
    if (recovery.isEmpty()) return {};
    return {{QStringLiteral("journal"), updates.front().stored.path},
            {QStringLiteral("recovery"), recovery}};
}

}  // namespace

// The exit code of a connection step that found nothing, with the reason on standard error (an
// error, so --quiet keeps it): the ports that could not be used and why, or what was tried and
// which option widens the search. Ctrl+C: nothing to explain.
int NothingFound(DeviceSession& session) {
    if (Interrupted()) return kInterrupted;
    for (const QString& reason : NothingFoundReasons(session)) {
        TerminalView::Error(QStringLiteral("q8ctl: ") + reason);
    }
    return NothingFoundCode(session);
}

int NothingFoundCode(const DeviceSession& session) {
    if (Interrupted()) return kInterrupted;
    return OnlyLinkFaults(session.PortFindings()) ? kLinkError : kNoDevice;
}

QStringList NothingFoundReasons(const DeviceSession& session) {
    QStringList reasons;
    if (OnlyLinkFaults(session.PortFindings())) {
        for (const PortFinding& f : session.PortFindings()) reasons << f.text;
        return reasons;
    }
    const std::optional<QString> search = session.SearchSummary();
    if (session.AllSettings() && search) return {QStringLiteral("no device answered: ") + *search};
    reasons << QStringLiteral("no device answered. ") + session.SearchText();
    if (search) reasons << *search;
    return reasons;
}

int IdentityMissing(const DeviceSession& session) {
    if (Interrupted()) return kInterrupted;
    TerminalView::Error(QStringLiteral("q8ctl: a device answered at ") + session.LinkText() +
                        QStringLiteral(" but did not give its identity there; try again, or "
                                       "name its address with --address"));
    return kLinkError;
}

// The line is written with its length and flushed at once. When standard output is a pipe it is
// normally buffered in blocks, and a program reading the lines of a slow watch would otherwise get
// them late and in bunches.
void PrintResult(const QString& text) {
    const QByteArray line = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

QJsonObject LinkMembers(const Connection& device) {
    const LinkSettings& link = device.Link();
    return {
        {QStringLiteral("port"), QStringLiteral("COM%1").arg(static_cast<int>(device.Port()))},
        {QStringLiteral("device"), PortDeviceOrUrl(device.Port())},
        {QStringLiteral("address"), static_cast<int>(link.address)},
        {QStringLiteral("baud"), BaudRateCaption(Code(link.baudRate)).toInt()},
        {QStringLiteral("parity"), ParityText(Code(link.parity))},
        {QStringLiteral("protocol"), ProtocolText(static_cast<std::int16_t>(Code(link.framing)))},
    };
}

namespace {

QJsonObject DeviceEvent(const DeviceSession& session) {
    const DeviceIdentity& identity = session.Device().Identity();
    QJsonObject event = LinkMembers(session.Device());
    event.insert(QStringLiteral("event"), QStringLiteral("device"));
    event.insert(QStringLiteral("serial"), static_cast<qint64>(identity.serialNumber));
    event.insert(QStringLiteral("version"), identity.version.trimmed());
    event.insert(QStringLiteral("product"), identity.product.trimmed());
    event.insert(QStringLiteral("device_type"), static_cast<int>(identity.deviceType));
    event.insert(QStringLiteral("text"),
                 session.LinkText() + QStringLiteral(": ") + IdentityText(identity));
    return event;
}

}  // namespace

void PrintResultLine(int code, const LinkOptions& link, const QJsonObject& extra) {
    QStringList given;
    for (const std::string& port : link.ports) given << QString::fromStdString(port);
    QJsonObject result{
        {QStringLiteral("event"), QStringLiteral("result")},
        {QStringLiteral("exit_code"), code},
        {QStringLiteral("result"), QString::fromLatin1(ResultWord(code))},
        {QStringLiteral("port"),
         link.allPorts ? QStringLiteral("all") : given.join(QLatin1Char(','))},
    };
    // Extra members go in last, and insert() replaces an existing key: a member in extra named
    // "port" or "exit_code" would override the one set above.
    for (auto it = extra.begin(); it != extra.end(); ++it) result.insert(it.key(), it.value());
    PrintJsonLine(result);
}

int RunScan(const LinkOptions& link, TerminalView::Options view, bool json) {
    QElapsedTimer clock;
    clock.start();
    int found = 0;
    std::vector<UnfinishedUpdate> ofPortsGiven = JournalsOfPortsGiven(link);
    QJsonObject wayBack;
    const int code = WithSession(link, view, [&](DeviceSession& session) {
        if (!ConnectOnPorts(session, link.allPorts)) {
            if (!json && !Interrupted()) PrintResult(QStringLiteral("nothing found"));
            const int nothing = NothingFound(session);
            if (nothing != kInterrupted) {
                wayBack = SayUnfinishedUpdates(session, link, std::move(ofPortsGiven), false, json);
            }
            return nothing;
        }
        if (!session.IdentityRead()) return IdentityMissing(session);
        if (Interrupted()) return static_cast<int>(kInterrupted);
        ++found;
        const QJsonObject device = DeviceEvent(session);
        if (json) {
            PrintJsonLine(device);
        } else {
            PrintResult(device.value(QStringLiteral("text")).toString());
        }
        wayBack = SayUnfinishedUpdates(session, link, std::move(ofPortsGiven), true, json);
        return static_cast<int>(kDone);
    });
    if (json) {
        wayBack.insert(QStringLiteral("found"), found);
        wayBack.insert(QStringLiteral("seconds"), static_cast<double>(clock.elapsed()) / 1000.0);
        PrintResultLine(code, link, wayBack);
    }
    return code;
}

int RunInfo(const LinkOptions& link, TerminalView::Options view, bool json) {
    std::vector<UnfinishedUpdate> ofPortsGiven = JournalsOfPortsGiven(link);
    QJsonObject wayBack;
    const int code = WithSession(link, view, [&](DeviceSession& session) {
        if (!ConnectOnPorts(session, link.allPorts)) {
            if (!json && !Interrupted()) PrintResult(QStringLiteral("nothing found"));
            const int nothing = NothingFound(session);
            if (nothing != kInterrupted) {
                wayBack = SayUnfinishedUpdates(session, link, std::move(ofPortsGiven), false, json);
            }
            return nothing;
        }
        if (!session.IdentityRead()) return IdentityMissing(session);
        const Connection& connected = session.Device();
        const LinkSettings& at = connected.Link();
        InfoReport report;
        const QString port = QStringLiteral("COM%1").arg(static_cast<int>(connected.Port()));
        const QString device = PortDeviceOrUrl(connected.Port());
        report.Add("port", "port", port + QStringLiteral(" (") + device + QLatin1Char(')'), port);
        report.Add("device", "device", device, device);
        report.Add("address", "address", QString::number(at.address), static_cast<int>(at.address));
        const QString protocol = ProtocolText(static_cast<std::int16_t>(Code(at.framing)));
        report.Add("protocol", "protocol", protocol, protocol);
        const QString baud = BaudRateCaption(Code(at.baudRate));
        report.Add("baud", "baud", baud, baud.toInt());
        const QString parity = ParityText(Code(at.parity));
        report.Add("parity", "parity", parity, parity);
        const DeviceIdentity& identity = connected.Identity();
        report.Add("serial number", "serial", QString::number(identity.serialNumber),
                   static_cast<qint64>(identity.serialNumber));
        report.Add("version", "version", identity.version, identity.version.trimmed());
        report.Add("product", "product", identity.product, NumberOrText(identity.product));
        report.Add("device type", "device_type", QString::number(identity.deviceType),
                   static_cast<int>(identity.deviceType));
        const QString calibration = CalibrationStatusText(identity.calibrationStatus);
        report.Add("calibration status", "calibration_status", calibration,
                   NumberOrText(calibration));
        AddConfiguration(session, report);
        // Ctrl+C while the values were read: the command was asked to stop; no result.
        if (Interrupted()) return static_cast<int>(kInterrupted);
        report.Print(json);
        wayBack = SayUnfinishedUpdates(session, link, std::move(ofPortsGiven), true, json);
        return static_cast<int>(kDone);
    });
    if (json) PrintResultLine(code, link, wayBack);
    return code;
}

int RunWatch(const LinkOptions& link, TerminalView::Options view, const WatchOptions& watch) {
    int readings = 0;
    const int code = WithSession(link, view, [&](DeviceSession& session) {
        if (!ConnectForWatch(session, link.allPorts)) {
            if (!watch.json && !Interrupted()) PrintResult(QStringLiteral("nothing found"));
            return NothingFound(session);
        }
        Connection& device = session.Device();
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
            const Q8StatusCode status = ReadAngles(device, angles);
            if (status != 0) {
                session.LogActivity(QStringLiteral("Device not communicating... ") +
                                    StatusText(status));
                if (!FindDeviceAgain(session, clock, lastReading)) {
                    // Ctrl+C is how an endless watch ends, wherever it comes.
                    if (!Interrupted()) return static_cast<int>(kLinkError);
                    return watch.count == 0 ? static_cast<int>(kDone) : kInterrupted;
                }
                continue;
            }
            lastReading = clock.elapsed();
            PrintReading(watch, static_cast<double>(lastReading) / 1000.0, angles);
            ++reading;
            readings = reading;
        }
        return static_cast<int>(kDone);
    });
    if (watch.json) PrintResultLine(code, link, {{QStringLiteral("readings"), readings}});
    return code;
}

namespace {

QString VerdictWord(PortVerdict verdict) {
    switch (verdict) {
        case PortVerdict::NoSuchDevice:
            return QStringLiteral("no such device");
        case PortVerdict::NoPermission:
            return QStringLiteral("no permission");
        case PortVerdict::Busy:
            return QStringLiteral("busy");
        case PortVerdict::NotUsable:
            return QStringLiteral("not usable");
        case PortVerdict::Unreachable:
            return QStringLiteral("unreachable");
        case PortVerdict::Silent:
            return QStringLiteral("silent");
        case PortVerdict::NoValidFrame:
            return QStringLiteral("no valid frame");
        case PortVerdict::Answers:
            break;
    }
    return QStringLiteral("answers");
}

// A port's verdict: its line of text, or a "port" JSON line with the verdict in a word and the
// same line as "text".
void PrintVerdict(bool json, const QString& port, const QString& verdict, const QString& text,
                  QJsonObject event = {}) {
    if (!json) {
        PrintResult(text);
        return;
    }
    // event is a copy, and these inserts replace members of the same name. The device object
    // passed for an answering port comes with "event": "device" and leaves here as "port".
    event.insert(QStringLiteral("event"), QStringLiteral("port"));
    event.insert(QStringLiteral("port"), port);
    event.insert(QStringLiteral("verdict"), verdict);
    event.insert(QStringLiteral("text"), text);
    PrintJsonLine(event);
}

}  // namespace

int RunDiagnose(const LinkOptions& given, TerminalView::Options view, bool json) {
    // A device path that does not exist is a verdict here, not a usage error.
    LinkOptions link = given;
    link.ports.clear();
    bool missing = false;
    for (const std::string& port : given.ports) {
        const QString value = QString::fromStdString(port).trimmed();
        if (!IsNetworkPortName(value) && value.contains(QLatin1Char('/')) &&
            !QFileInfo::exists(value)) {
            PrintVerdict(json, value, VerdictWord(PortVerdict::NoSuchDevice),
                         value + QStringLiteral(": no such device (it does not exist)."));
            missing = true;
        } else {
            link.ports.push_back(port);
        }
    }
    if (missing && link.ports.empty()) {
        if (json) PrintResultLine(kNoDevice, given, {});
        return static_cast<int>(kNoDevice);
    }
    const int code = WithSession(link, view, [&](DeviceSession& session) {
        std::vector<std::uint16_t> ports = session.Ports();
        if (link.allPorts) {
            ports = PortsNamingDevices();
        } else if (ports.empty()) {
            ports.push_back(session.Comport());
        }
        if (ports.empty()) {
            if (!json) PrintResult(QStringLiteral("no COM port names a device"));
            return static_cast<int>(kNoDevice);
        }
        bool answered = false;
        for (const std::uint16_t port : ports) {
            if (Interrupted()) return static_cast<int>(kInterrupted);
            session.UsePort(port);
            const QString name = QStringLiteral("COM%1").arg(port);
            if (session.Connect()) {
                QJsonObject device = DeviceEvent(session);
                device.remove(QStringLiteral("text"));
                PrintVerdict(json, name, VerdictWord(PortVerdict::Answers),
                             name + QStringLiteral(": a device answers at ") +
                                 session.LinkText().section(QStringLiteral(", "), 1) +
                                 QStringLiteral(" (") + IdentityText(session.Device().Identity()) +
                                 QStringLiteral(")."),
                             device);
                answered = true;
                continue;
            }
            const auto& findings = session.PortFindings();
            const auto finding = std::find_if(findings.begin(), findings.end(),
                                              [&](const PortFinding& f) { return f.port == port; });
            if (finding != findings.end()) {
                PrintVerdict(json, name, VerdictWord(finding->verdict), finding->text);
            } else {
                PrintVerdict(json, name, QStringLiteral("nothing tried"),
                             name + QStringLiteral(": nothing tried (the scan options allow no "
                                                   "setting)"));
            }
        }
        return answered ? static_cast<int>(kDone) : static_cast<int>(kNoDevice);
    });
    if (json) PrintResultLine(code, given, {});
    return code;
}

}  // namespace q8::cli
