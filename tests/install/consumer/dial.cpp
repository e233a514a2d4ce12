// Builds a dial from the installed control library and reads back its outline.
#include <W5Controls/polygon_dial.h>

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    W5Controls::PolygonDial dial;
    dial.setOffset(90);
    const bool ok = dial.Extent() == 46 && dial.DataPoints().size() == 24 &&
                    dial.DataPointToString().startsWith(QStringLiteral("46\t-1\r\n"));
    std::printf("dial extent %d, %d points\n", dial.Extent(),
                static_cast<int>(dial.DataPoints().size()));
    return ok ? 0 : 1;
}
