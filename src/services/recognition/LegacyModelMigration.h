#pragma once

#include <QString>

// The one-time move of models kept by older versions in ~/Documents/huggingface: moves oldFolder
// to newFolder when oldFolder exists and newFolder does not, and logs the outcome. A failure
// leaves both folders as they were (the models are then downloaded again when needed).
void migrateLegacyModels(const QString& oldFolder, const QString& newFolder);
