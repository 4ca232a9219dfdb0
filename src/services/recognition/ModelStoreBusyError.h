#pragma once

#include "services/recognition/ModelDownloadError.h"

// Another live process kept the model store's lock (see ModelFolderLock) for longer than the wait:
// the load fails as a download would, and the application model tells the user why.
class ModelStoreBusyError : public ModelDownloadError
{
public:
    using ModelDownloadError::ModelDownloadError;
};
