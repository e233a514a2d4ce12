// After a restore: the configuration and the nine tables read back from the device and compared
// with what the journal saved.
#include <cmath>

#include "core/code_texts.h"
#include "core/updater_core.h"

namespace q8 {

namespace {

// Offsets go to the device in thousandths of a degree.
constexpr double kOffsetTolerance = 0.0015;

}  // namespace

QString UpdaterCore::VerifyRestoredDevice() {
    using Verification = UpdateReport::Verification;
    lastUpdate_.verification = Verification::Unreadable;
    lastUpdate_.verificationText = VerifyAgainstJournal();
    return lastUpdate_.verificationText;
}

QString UpdaterCore::VerifyAgainstJournal() {
    using Verification = UpdateReport::Verification;
    if (!journal_) return QStringLiteral("Not verified: there is no calibration backup.");
    const UpdateJournal& saved = *journal_;
    const auto port = state_.comport;
    const auto address = state_.Address;
    QStringList differences;
    const auto unreadable = [](const QString& what, Q8StatusCode status) {
        return QStringLiteral("Not verified: cannot read the %1: %2").arg(what, StatusText(status));
    };

    if (address != saved.address) {
        differences << QStringLiteral("address %1 (saved %2)").arg(address).arg(saved.address);
    }

    std::uint32_t serialNumber = 0;
    std::array<std::uint8_t, 6> version{};
    std::array<std::uint8_t, 6> product{};
    std::uint16_t calibrationStatus = 0;
    Q8StatusCode status = library_.Q8_GetDeviceInfo(port, address, &serialNumber, version.data(),
                                                    product.data(), &calibrationStatus);
    if (status != 0) return unreadable(QStringLiteral("serial number"), status);
    if (static_cast<std::int32_t>(serialNumber) != saved.serialNumber) {
        differences << QStringLiteral("serial number %1 (saved %2)")
                           .arg(static_cast<std::int32_t>(serialNumber))
                           .arg(saved.serialNumber);
    }

    std::uint8_t range = 0;
    status = library_.Q8_GetAngleOutputRange(port, address, &range);
    if (status != 0) return unreadable(QStringLiteral("angle output range"), status);
    if (range != saved.angleOutputRange) {
        differences << QStringLiteral("angle output range %1 (saved %2)")
                           .arg(range)
                           .arg(saved.angleOutputRange);
    }

    std::array<double, 3> offsets{};
    status = library_.Q8_GetAllAngleOffsets(port, address, &offsets[0], &offsets[1], &offsets[2]);
    if (status != 0) return unreadable(QStringLiteral("angle offsets"), status);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (std::abs(offsets[axis] - saved.angleOffsets[axis]) > kOffsetTolerance) {
            differences << QStringLiteral("axis %1 angle offset %2 (saved %3)")
                               .arg(axis)
                               .arg(offsets[axis])
                               .arg(saved.angleOffsets[axis]);
        }
    }

    std::uint16_t damping = 0;
    status = library_.Q8_GetDamping(port, address, &damping);
    if (status != 0) return unreadable(QStringLiteral("damping"), status);
    if (static_cast<int>(damping) != static_cast<int>(saved.damping)) {
        differences << QStringLiteral("damping %1 (saved %2)").arg(damping).arg(saved.damping);
    }

    std::array<std::uint8_t, 3> directions{};
    status =
        library_.Q8_GetAllDirections(port, address, &directions[0], &directions[1], &directions[2]);
    if (status != 0) return unreadable(QStringLiteral("directions"), status);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (directions[axis] != saved.directions[axis]) {
            differences << QStringLiteral("axis %1 direction %2 (saved %3)")
                               .arg(axis)
                               .arg(directions[axis])
                               .arg(saved.directions[axis]);
        }
    }

    for (int i1 = 0; i1 < 3; ++i1) {
        for (int i2 = 0; i2 < 3; ++i2) {
            std::array<std::int32_t, kCalibrationTableEntries> table{};
            const QString name = QStringLiteral("(%1,%2)").arg(i1).arg(i2);
            status = library_.Q8_GetTable(port, address, static_cast<std::uint8_t>(i1),
                                          static_cast<std::uint8_t>(i2), table.data());
            if (status != 0) {
                return unreadable(QStringLiteral("calibration table ") + name, status);
            }
            const auto& expected = saved.calibrationTables[static_cast<std::size_t>(i1 * 3 + i2)];
            int differing = 0;
            for (std::size_t i = 0; i < table.size(); ++i) {
                // Whole values: the journal holds 16-bit entries only, and an entry the device
                // cut to size must show as a difference, not as restored.
                if (table[i] != expected[i]) {
                    ++differing;
                }
            }
            if (differing > 0) {
                differences << QStringLiteral("calibration table %1 (%2 of 37 entries)")
                                   .arg(name)
                                   .arg(differing);
            }
        }
    }

    if (differences.isEmpty()) {
        lastUpdate_.verification = Verification::Verified;
        return QStringLiteral("Verified configuration and 9 calibration tables.");
    }
    lastUpdate_.verification = Verification::Differences;
    return QStringLiteral("Verification found differences: ") +
           differences.join(QStringLiteral("; ")) + QStringLiteral(".");
}

}  // namespace q8
