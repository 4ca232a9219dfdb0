#pragma once

class AppState;

// Starts a task on the main thread that loads the selected model (AppState::loadModel()); the
// load reports through the model's flags, so nothing waits for it here.
void startModelLoad(AppState& appState);
