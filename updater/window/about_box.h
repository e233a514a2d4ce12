// The About box's caption and text.
#pragma once

#include <QString>

#include "core/program_identity.h"

namespace q8 {

struct MakerDetails {
    QString name;
    QString street;
    QString townState;
    QString postcodeCountry;
    QString website;
    QString phoneLocal;
    QString phoneSales;
    QString phoneSupport;
    QString fax;
};

// The details given when the program was built.
MakerDetails ConfiguredMaker();

// "About Q8 Firmware Updater"
QString AboutCaption(const ProgramIdentity& identity);

// Twelve lines, each ended by CR LF: the version ("Version 1.12", with ".revision" only when
// the revision is above 0), a blank line, the maker's name and postal address, a blank line,
// the web site and the telephone and fax numbers.
QString AboutText(const ProgramIdentity& identity, const MakerDetails& maker);

}  // namespace q8
