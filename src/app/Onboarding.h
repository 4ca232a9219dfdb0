#pragma once

#include <functional>

// Brings up the first-run window: the first of the program's windows whose title contains
// "Murmora" or "Welcome" (the settings window counts) is shown, raised and given the focus;
// when none exists, the first-run window presenter shows the first-run window. Main thread.
void showOnboarding();

// How the first-run window ("Welcome to Murmora") is shown when no window matches; the views
// install it at launch. Until one is installed, showOnboarding() can only raise a window.
void setFirstRunWindowPresenter(std::function<void()> presenter);
