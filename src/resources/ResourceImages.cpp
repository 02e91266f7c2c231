#include "resources/ResourceImages.h"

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
    Load();
    return QImage(QStringLiteral(":/bitmaps/%1.png").arg(id));
}

QIcon ApplicationIcon()
{
    Load();
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/128.png"));
    icon.addFile(QStringLiteral(":/icons/128-16.png"));
    return icon;
}

} // namespace VarnoResources
