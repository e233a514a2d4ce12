#pragma once

#include <QDataStream>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "W5Controls/w5controls_export.h"

namespace W5Controls {

// The container's store of a control's persisted properties: named values whose names compare
// without regard to case, so "Offset" and "OffSet" reach the same entry. A write keeps the spelling
// of the first write of a name; Keys() lists the names in that spelling.
class W5CONTROLS_EXPORT PropertyBag {
  public:
    void WriteProperty(const QString& name, const QVariant& value);
    // The stored value, or `defaultValue` when the name was never written.
    QVariant ReadProperty(const QString& name, const QVariant& defaultValue = {}) const;
    bool Contains(const QString& name) const;
    QStringList Keys() const;
    qsizetype Count() const { return entries_.size(); }

    // Persisting a bag between runs; a stream that does not hold a bag leaves `bag` unchanged and
    // the stream's status set to ReadCorruptData.
    friend W5CONTROLS_EXPORT QDataStream& operator<<(QDataStream& out, const PropertyBag& bag);
    friend W5CONTROLS_EXPORT QDataStream& operator>>(QDataStream& in, PropertyBag& bag);

  private:
    struct Entry {
        QString name;
        QVariant value;
    };
    static QString Fold(const QString& name) { return name.toCaseFolded(); }

    QMap<QString, Entry> entries_;  // by case-folded name
};

}  // namespace W5Controls
