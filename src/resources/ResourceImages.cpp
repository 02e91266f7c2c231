#include "resources/ResourceImages.h"

#include <QHash>
#include <QPixmap>
#include <QString>

#include <future>

// The resource file lives in a static library, so nothing would pull its initialiser in unless
// someone calls it by name.
static void LoadVarnoQrc()
{
    Q_INIT_RESOURCE(varno);
}

namespace VarnoResources {

namespace {

const QString IconPath = QStringLiteral(":/icons/128.png");
const QString SmallIconPath = QStringLiteral(":/icons/128-16.png");

QString BitmapPath(int id)
{
    return QStringLiteral(":/bitmaps/%1.png").arg(id);
}

using Pictures = QHash<QString, QImage>;

std::future<Pictures> decoding;

// Decoded once, by the worker if one was started, else here: the lamps and the logo are shown by
// several controls, and images are shared. Only the window's thread calls it.
QImage Picture(const QString& path)
{
    static Pictures decoded;
    if (decoding.valid())
        decoded.insert(decoding.get());
    const auto found = decoded.constFind(path);
    if (found != decoded.constEnd())
        return *found;
    Load();
    const QImage image(path);
    decoded.insert(path, image);
    return image;
}

} // namespace

void Load()
{
    static const bool loaded = [] {
        LoadVarnoQrc();
        return true;
    }();
    (void)loaded;
}

void DecodeInBackground()
{
    Load();
    if (decoding.valid())
        return;
    // The first picture decoded also makes Qt read the list of image format plug-ins.
    decoding = std::async(std::launch::async, [] {
        Pictures pictures;
        for (const QString& path : {IconPath, SmallIconPath, BitmapPath(LampPressed), BitmapPath(LampNormal),
                                    BitmapPath(LampActive), BitmapPath(Logo)})
            pictures.insert(path, QImage(path));
        return pictures;
    });
}

QImage Bitmap(int id)
{
    return Picture(BitmapPath(id));
}

QIcon ApplicationIcon()
{
    QIcon icon;
    for (const QString& path : {IconPath, SmallIconPath})
        icon.addPixmap(QPixmap::fromImage(Picture(path)));
    return icon;
}

} // namespace VarnoResources
