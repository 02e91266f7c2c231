#include "session/LaserModel.h"

void CLaserModel::Clear()
{
    *this = CLaserModel();
}
