// The idle CPU of the real window: Q8FirmwareUpdater (offscreen) started as a child process,
// connected through its settings to a simulated device of the caller's on COM1, Standard, address
// 1, 115200, no parity; its user + system time sampled from /proc over a span once it has
// settled, with the angle reads the device answered meanwhile.
#pragma once

#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/simulator.h"

namespace q8bench {

struct IdleFigures {
    double coreFraction = -1;  // of one core; -1 when it could not be measured
    double readoutsPerSecond = 0;
};

// User + system time of a process in seconds, from /proc/<pid>/stat.
inline double CpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Angle reads (command 0x80) the device answered.
inline std::size_t Readouts(const q8sim::Simulator& line) {
    const auto taken = line.takenRequests();
    return static_cast<std::size_t>(
        std::count_if(taken.begin(), taken.end(),
                      [](const q8sim::TakenRequest& r) { return r.command == 0x80; }));
}

// Starts the window on portDir with the link settings above and extraSettings (more lines of its
// settings section), waits settleSeconds (start-up, the connection step, the rescan it asks for),
// measures over seconds and ends the window.
inline IdleFigures MeasureIdleWindow(const std::filesystem::path& portDir,
                                     const q8sim::Simulator& line, const QByteArray& extraSettings,
                                     unsigned settleSeconds, double seconds) {
    QTemporaryDir config;
    QFile ini(config.filePath("Q8FirmwareUpdater.ini"));
    if (!ini.open(QIODevice::WriteOnly)) return {};
    ini.write(
        "[Q8-FirmwareUpdater]\nCOMMPORT=1\nAddress=1\nBaudRateCode=0\nProtocol=0\n"
        "Parity=0\n" +
        extraSettings);
    ini.close();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", config.path());
    environment.insert("Q8_PORT_DIR", QString::fromStdString(portDir.string()));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QCoreApplication::applicationDirPath() + "/Q8FirmwareUpdater", {});
    if (!program.waitForStarted()) return {};

    QThread::sleep(settleSeconds);
    IdleFigures figures;
    const std::size_t readsBefore = Readouts(line);
    const double cpuBefore = CpuSeconds(program.processId());
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    const double cpuAfter = CpuSeconds(program.processId());
    const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
    const std::size_t readsAfter = Readouts(line);
    if (cpuBefore >= 0 && cpuAfter >= 0) figures.coreFraction = (cpuAfter - cpuBefore) / wall;
    figures.readoutsPerSecond = static_cast<double>(readsAfter - readsBefore) / wall;

    program.terminate();
    if (!program.waitForFinished(5000)) program.kill();
    program.waitForFinished(5000);
    return figures;
}

}  // namespace q8bench
