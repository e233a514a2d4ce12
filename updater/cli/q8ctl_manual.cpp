/*
 * Supplies the hand-written part of the manual page, while the options are described by the
 * command tree itself. Q8ctlManualText bundles name, summary, version and closing sections into a
 * ManPageText, which main passes to ManPage together with that tree for --generate-man. Options
 * named in the examples and file notes are plain text here, so renaming one in the command tree
 * means changing it here by hand.
 */
#include "cli/q8ctl_manual.h"

#include <string>

#include "build_info.h"

namespace q8::cli {

namespace {

// A raw string, so the roff escapes keep their single backslashes. A line starting with a dot is a
// roff request, so running text must not begin a line with one. The literal ends at the first
// closing parenthesis followed by a double quote, so that pair cannot appear in the text.
constexpr const char* kClosingSections = R"(.SH ENVIRONMENT
.TP
.B Q8_PORT_DIR
The only folder of \fBCOM\fIn\fR entries (symbolic links to devices) that names the ports; the
tests and the simulator use it so that no real port is touched.
.TP
.B XDG_CONFIG_HOME
Holds \fBq8/ports/COM\fIn\fR, the user's own port entries (default \fI~/.config\fR), and the
updater's settings file.
.TP
.B XDG_DATA_HOME
Holds the update journals (default \fI~/.local/share\fR).
.TP
.B XDG_STATE_HOME
Holds the links remembered per port (default \fI~/.local/state\fR).
.SH FILES
.TP
.I ${XDG_CONFIG_HOME:\-~/.config}/q8/ports/COM\fIn\fR
A port entry: a symbolic link to a device, e.g. \fI/dev/serial/by\-id/...\fR or a stable
\fI/dev/q8\-*\fR name given by the toolkit's udev rule. A number without an entry falls back to
COM1\(en32 = \fI/dev/ttyS0\fR\(en31, COM33\(en64 = \fI/dev/ttyUSB0\fR\(en31, COM65\(en96 =
\fI/dev/ttyACM0\fR\(en31.
.TP
.I ${XDG_CONFIG_HOME:\-~/.config}/Q8FirmwareUpdater.ini
The updater's settings: the stored link settings and scan options, tried first (another file
with \fB\-\-settings\fR).
.TP
.I ${XDG_DATA_HOME:\-~/.local/share}/Q8FirmwareUpdater/backups
The update journals that \fBq8ctl resume\fR finishes an update from.
.TP
.I ${XDG_STATE_HOME:\-~/.local/state}/q8/links
The link each port's device last answered at, tried first at that port.
.SH EXAMPLES
.TP
.B q8ctl ports
The COM map: which device each number names and whether it can be opened now.
.TP
.B q8ctl \-q scan \-\-port 5 \-\-all\-settings
Look for a device nothing is known of on COM5, at every framing, rate and parity.
.TP
.B q8ctl info \-\-port /dev/ttyUSB0 \-\-json
The identity and configuration as JSON lines.
.TP
.B q8ctl backup \-\-port 5 \-\-out sensor.json
Save identity, configuration and the nine calibration tables.
.TP
.B q8ctl \-y update \-\-port 5 \-\-port 6 \-\-fast
Update the devices on COM5 and COM6 at once with the built\-in image, at the fastest rate their
lines carry.
.TP
.B q8ctl resume
Finish an update that was cut off, from the journal of the device found.
.SH "SEE ALSO"
.BR q8sim (1),
.BR Q8FirmwareUpdater (1)
)";

std::string Version() {
    std::string version =
        std::to_string(build_info::kVersionMajor) + '.' + std::to_string(build_info::kVersionMinor);
    // A revision of 0 is left out: 1, 4, 0 gives "1.4", and 1, 4, 2 gives "1.4.2".
    if (build_info::kVersionRevision != 0) {
        version += '.' + std::to_string(build_info::kVersionRevision);
    }
    return version;
}

}  // namespace

ManPageText Q8ctlManualText() {
    ManPageText text;
    text.name = "q8ctl";
    text.summary = "find, configure, back up and update Q8 inclination sensors on serial lines";
    text.version = Version();
    text.closingSections = kClosingSections;
    return text;
}

}  // namespace q8::cli
