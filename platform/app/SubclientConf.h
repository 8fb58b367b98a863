// Stand-in for the application library's subclient configuration: a
// subclient with a content cache (virtual base) filled through the content
// sink it implements.
#pragma once
#include "app/ApplBackupContent.h"
#include "app/Subclient.h"
#include "foundation/ContentCallBack.h"

class SubclientConf : public Subclient, public ContentCallBack, public virtual ApplBackupContent {
public:
    explicit SubclientConf(unsigned long subclientId) : Subclient(subclientId) {}
    ~SubclientConf() override = default;

    // Content sink: into the content cache.
    void initContentCallback(unsigned long id, std::string text) override {
        ApplBackupContent::addToContentCache(static_cast<int>(id), text);
    }
    void SetCaseSensitive(bool caseSensitive) override {
        if (caseSensitive)
            ApplBackupContent::setContentCaseSensitive();
        else
            ApplBackupContent::setContentCaseInsensitive();
    }
};
