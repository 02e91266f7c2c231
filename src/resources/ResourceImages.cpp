#include "resources/ResourceImages.h"

#include <QHash>
#include <QString>

// The resource file lives in a static library, so nothing would pull its initialiser in unless
// someone calls it by name.
static void LoadVarnoQrc()
{
    Q_INIT_RESOURCE(varno);
}

namespace VarnoResources {

void Load()
{
    static const bool loaded = [] {
        LoadVarnoQrc();
        return true;
    }();
    (void)loaded;
}

QImage Bitmap(int id)
{
    // Decoded once: the lamps and the logo are shown by several controls, and images are shared.
    static QHash<int, QImage> decoded;
    const auto found = decoded.constFind(id);
    if (found != decoded.constEnd())
        return *found;
    Load();
    const QImage image(QStringLiteral(":/bitmaps/%1.png").arg(id));
    decoded.insert(id, image);
    return image;
}

QIcon ApplicationIcon()
{
    Load();
    QIcon icon;
    // Qt decodes each file as it is added (about 3 % of the start); a window system that shows icons
    // asks for both sizes when the window is made anyway.
    icon.addFile(QStringLiteral(":/icons/128.png"), QSize(128, 128));
    icon.addFile(QStringLiteral(":/icons/128-16.png"), QSize(16, 16));
    return icon;
}

} // namespace VarnoResources
