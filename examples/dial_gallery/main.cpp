// Dial gallery: a few dials to try the dial control by hand.
#include <QApplication>

#include "gallery_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    GalleryWindow window;
    window.show();
    return QApplication::exec();
}
