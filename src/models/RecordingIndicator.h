#pragma once

// The floating recording indicator as the application model sees it; the window that draws it
// lives with the views, so the model never depends on them.
class RecordingIndicator
{
public:
    virtual ~RecordingIndicator() = default;

    // Shows the indicator in its recording look, or its processing look while a dictation finishes.
    virtual void show(bool isRecording, bool isProcessing) = 0;

    // Returns to the idle look and takes the window off the screen.
    virtual void hide() = 0;
};
