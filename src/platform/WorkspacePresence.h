#pragma once

class QWindow;

// Asks the window manager to show a window on every workspace (virtual desktop). Call it after
// the native window exists and before it is first shown; a desktop without workspaces or without
// a window manager ignores it.
void showOnAllWorkspaces(QWindow& window);
