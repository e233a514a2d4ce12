/*
 * Turns the maker constants fixed at build time and the program's identity into the strings of the
 * About message. mnuHelpAbout_Click joins the three functions: it passes the result of
 * ConfiguredMaker to AboutText. Nothing is kept between calls.
 */
#include "window/about_box.h"

#include <QStringList>

#include "build_info.h"

namespace q8 {

MakerDetails ConfiguredMaker() {
    // The values are matched to the fields by position. All nine are QStrings, so a swapped pair
    // would still compile and show up only in the box.
    return MakerDetails{QString::fromUtf8(build_info::kMakerName),
                        QString::fromUtf8(build_info::kMakerStreet),
                        QString::fromUtf8(build_info::kMakerTownState),
                        QString::fromUtf8(build_info::kMakerPostcodeCountry),
                        QString::fromUtf8(build_info::kMakerWebsite),
                        QString::fromUtf8(build_info::kMakerPhoneLocal),
                        QString::fromUtf8(build_info::kMakerPhoneSales),
                        QString::fromUtf8(build_info::kMakerPhoneSupport),
                        QString::fromUtf8(build_info::kMakerFax)};
}

QString AboutCaption(const ProgramIdentity& identity) {
    return QStringLiteral("About ") + identity.fileDescription;
}

QString AboutText(const ProgramIdentity& identity, const MakerDetails& maker) {
    QString version = QStringLiteral("Version ") + QString::number(identity.major) +
                      QLatin1Char('.') + QString::number(identity.minor);
    // With major 2 and minor 5, revision 3 gives "Version 2.5.3" and revision 0 gives "Version
    // 2.5".
    if (identity.revision > 0) version += QLatin1Char('.') + QString::number(identity.revision);

    // An empty detail still takes up its line, and the labelled ones keep their label.
    const QStringList lines{version,
                            QString(),
                            maker.name,
                            maker.street,
                            maker.townState,
                            maker.postcodeCountry,
                            QString(),
                            QStringLiteral("Website: ") + maker.website,
                            QStringLiteral("Local: ") + maker.phoneLocal,
                            QStringLiteral("Sales: ") + maker.phoneSales,
                            QStringLiteral("Support: ") + maker.phoneSupport,
                            QStringLiteral("Fax: ") + maker.fax};
    QString text;
    for (const QString& line : lines) text += line + QStringLiteral("\r\n");
    return text;
}

}  // namespace q8
