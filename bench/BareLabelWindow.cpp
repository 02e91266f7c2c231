// The yardstick of start-up: a bare Qt Widgets window with one label, started like varno-control.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("VARNO Control"));
    label.show();
    return QApplication::exec();
}
