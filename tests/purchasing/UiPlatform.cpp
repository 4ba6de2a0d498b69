// Window tests run on the X server named by DISPLAY when there is one (the test
// command's Xvfb, a desk's own screen) and offscreen otherwise. Set before the
// test program's QApplication is made.
#include <QByteArray>
#include <QtGlobal>

namespace {

const bool platformChosen = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray(qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb"));
    return true;
}();

} // namespace
