#pragma once

#include "FakeAccessibilityTrust.h"
#include "FakeKeychain.h"
#include "FakePasteboard.h"
#include "FakeSystemSounds.h"
#include "models/AppState.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <memory>

// The seams of a model: its own settings file, an in-memory keychain and clipboard, recorded
// sounds and a trust decided by the test. `args()` spreads them into a model's constructor.
struct AppStateFixture
{
    explicit AppStateFixture(std::function<void(UserDefaults&)> seed = {})
        : defaults(dir.filePath(QStringLiteral("settings.json")))
    {
        if (seed)
            seed(defaults);
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    FakeKeychain keychain;
    FakeSystemSounds sounds;
    FakePasteboard pasteboard;
    FakeAccessibilityTrust accessibility;
};

// Constructs a model (or a test subclass) over a fixture's seams.
#define MODEL_ARGS(f) (f).defaults, (f).keychain, (f).sounds, (f).pasteboard, (f).accessibility
