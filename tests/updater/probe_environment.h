// The environment for running an updater probe program in a process of its own: private
// settings, an empty port folder (start-up looks for a device, never on the machine's own ports)
// and the offscreen platform.
#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>

inline QProcessEnvironment ProbeEnvironment(const QTemporaryDir& config,
                                            const QTemporaryDir& ports) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config.path());
    environment.insert("Q8_PORT_DIR", ports.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}
