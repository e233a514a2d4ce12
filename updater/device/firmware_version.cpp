#include "device/firmware_version.h"

#include <algorithm>

namespace q8 {

namespace {

bool AllDigits(const QString& part) {
    return !part.isEmpty() &&
           std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Two numbers written in decimal without leading zeros: the longer is the larger, else the
// text decides (no part is too long to compare).
int CompareParts(const QString& a, const QString& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Only blanks: a version text is a device's six-character field.
QString WithoutBlanksAtEnds(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ') ++begin;
    while (end > begin && text.at(end - 1) == u' ') --end;
    return text.mid(begin, end - begin);
}

QString WithoutLeadingZeros(const QString& part) {
    qsizetype first = 0;
    while (first + 1 < part.size() && part.at(first) == u'0') ++first;
    return part.mid(first);
}

}  // namespace

std::optional<QStringList> ParseFirmwareVersion(const QString& text) {
    const QStringList parts = WithoutBlanksAtEnds(text).split(u'.');
    QStringList numbers;
    for (const QString& part : parts) {
        if (!AllDigits(part)) return std::nullopt;
        numbers << WithoutLeadingZeros(part);
    }
    return numbers;
}

VersionOrder CompareFirmwareVersions(const QString& version, const QString& other) {
    const std::optional<QStringList> mine = ParseFirmwareVersion(version);
    const std::optional<QStringList> theirs = ParseFirmwareVersion(other);
    if (!mine || !theirs) {
        if (mine) return VersionOrder::Newer;
        if (!theirs && WithoutBlanksAtEnds(version) == WithoutBlanksAtEnds(other))
            return VersionOrder::Same;
        return VersionOrder::Older;
    }
    const qsizetype parts = std::max(mine->size(), theirs->size());
    for (qsizetype i = 0; i < parts; ++i) {
        // A missing part is 0: 1.12 and 1.12.0 are one version.
        const QString a = i < mine->size() ? mine->at(i) : QStringLiteral("0");
        const QString b = i < theirs->size() ? theirs->at(i) : QStringLiteral("0");
        if (const int order = CompareParts(a, b); order != 0) {
            return order < 0 ? VersionOrder::Older : VersionOrder::Newer;
        }
    }
    return VersionOrder::Same;
}

}  // namespace q8
