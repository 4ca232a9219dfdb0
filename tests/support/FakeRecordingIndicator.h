#pragma once

#include "models/RecordingIndicator.h"

#include <QStringList>

// Records the looks it was asked for: "recording", "processing", "idle" (show with both false)
// and "hidden".
class FakeRecordingIndicator final : public RecordingIndicator
{
public:
    void show(bool isRecording, bool isProcessing) override
    {
        visible = true;
        calls << (isRecording ? QStringLiteral("recording")
                              : isProcessing ? QStringLiteral("processing") : QStringLiteral("idle"));
    }
    void hide() override
    {
        visible = false;
        calls << QStringLiteral("hidden");
    }

    bool visible = false;
    QStringList calls;
};
