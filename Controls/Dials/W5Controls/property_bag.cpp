/*
 * Keeps named values in a map keyed by the case-folded name and moves the whole map through a
 * QDataStream. Lookup, insertion and loading share the same folding, so an entry is found whatever
 * spelling the caller uses. The stream form is a magic number, a version, a 64-bit count and then
 * that many pairs of name and value.
 */
#include "W5Controls/property_bag.h"

namespace W5Controls {
namespace {
constexpr quint32 kStreamMagic = 0x57354250;  // "W5BP"
constexpr quint32 kStreamVersion = 1;
}  // namespace

void PropertyBag::WriteProperty(const QString& name, const QVariant& value) {
    auto it = entries_.find(Fold(name));
    if (it == entries_.end()) {
        entries_.insert(Fold(name), Entry{name, value});
    } else {
        it->value = value;
    }
}

QVariant PropertyBag::ReadProperty(const QString& name, const QVariant& defaultValue) const {
    const auto it = entries_.constFind(Fold(name));
    return it == entries_.cend() ? defaultValue : it->value;
}

bool PropertyBag::Contains(const QString& name) const {
    return entries_.contains(Fold(name));
}

QStringList PropertyBag::Keys() const {
    QStringList keys;
    keys.reserve(entries_.size());
    // QMap iterates in key order, so the names come out sorted by their folded form, not in the
    // order of writing.
    for (const Entry& entry : entries_) keys.append(entry.name);
    return keys;
}

QDataStream& operator<<(QDataStream& out, const PropertyBag& bag) {
    out << kStreamMagic << kStreamVersion << static_cast<qint64>(bag.entries_.size());
    for (const PropertyBag::Entry& entry : bag.entries_) out << entry.name << entry.value;
    return out;
}

namespace {
QDataStream& Corrupt(QDataStream& in) {
    // QDataStream ignores setStatus while an earlier error stands, so the reset is what lets
    // ReadCorruptData replace, say, ReadPastEnd.
    in.resetStatus();
    in.setStatus(QDataStream::ReadCorruptData);
    return in;
}
}  // namespace

QDataStream& operator>>(QDataStream& in, PropertyBag& bag) {
    quint32 magic = 0;
    quint32 version = 0;
    qint64 count = 0;
    in >> magic >> version >> count;
    if (in.status() != QDataStream::Ok || magic != kStreamMagic || version != kStreamVersion ||
        count < 0) {
        return Corrupt(in);
    }
    // Pairs gather in a local bag that replaces the caller's only after the last one has been
    // read, so a stream cut short leaves no half-loaded state.
    PropertyBag loaded;
    for (qint64 i = 0; i < count; ++i) {
        QString name;
        QVariant value;
        in >> name >> value;
        if (in.status() != QDataStream::Ok) return Corrupt(in);
        loaded.WriteProperty(name, value);
    }
    bag = std::move(loaded);
    return in;
}

}  // namespace W5Controls
