#include "trend/TrendWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

namespace {

using MakeFunction = CTrendWindow* (*)(const varno::CReadingHistory&);

// The module's maker: from the program itself when it links the module, else from the module in the
// program's library folder, loaded once and kept for the life of the process (its windows' code).
MakeFunction FindMaker(QString& error)
{
    static MakeFunction maker = nullptr;
    if (maker != nullptr)
        return maker;
    if (void* linked = ::dlsym(RTLD_DEFAULT, kMakeTrendWindowSymbol)) {
        maker = reinterpret_cast<MakeFunction>(linked);
        return maker;
    }
    // Found from the program's own place, never from the environment or the working folder.
    const QString path =
        QDir::cleanPath(QCoreApplication::applicationDirPath() +
                        QStringLiteral("/" VARNO_MODULE_DIR_FROM_BINDIR "/libvarno-trend.so"));
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    void* symbol = ::dlsym(module, kMakeTrendWindowSymbol);
    if (symbol == nullptr) {
        error = QStringLiteral("%1 has no %2").arg(path, QLatin1String(kMakeTrendWindowSymbol));
        ::dlclose(module);
        return nullptr;
    }
    maker = reinterpret_cast<MakeFunction>(symbol);
    return maker;
}

} // namespace

std::unique_ptr<CTrendWindow> MakeTrendWindow(const varno::CReadingHistory& history, QString& error)
{
    const MakeFunction maker = FindMaker(error);
    return maker != nullptr ? std::unique_ptr<CTrendWindow>(maker(history)) : nullptr;
}
