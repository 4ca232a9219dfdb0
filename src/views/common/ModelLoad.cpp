#include "views/common/ModelLoad.h"

#include "models/AppState.h"

#include <QMetaObject>

void startModelLoad(AppState& appState)
{
    QMetaObject::invokeMethod(&appState, [&appState] { appState.loadModel(); }, Qt::QueuedConnection);
}
