#pragma once

#include "platform/SystemSettings.h"

#include <QList>

// Records the pages asked for.
class FakeSystemSettings final : public SystemSettings
{
public:
    void open(Page page) override { opened.append(page); }

    QList<Page> opened;
};
