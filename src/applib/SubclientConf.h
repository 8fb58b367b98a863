// Stand-in for the application library's subclient configuration: a
// subclient with a content cache (virtual base) filled through the content
// sink it implements, or from the subclient's content rows (APP_ScFilterFile,
// type 1) as of the reference time by getFiles. Settings it answers, each a
// subclient property read as of the reference time: "Erase Backup Subclient"
// and "Follow Symbolic Links" (flags, absent: no), and
// "Symbolic Link Content Associations", the paths each content path stands
// for (format: encodeSymbolicLinkAssociations).
#pragma once
#include "applib/ApplBackupContent.h"
#include "applib/Subclient.h"
#include "foundation/ContentCallBack.h"

#include <map>
#include <string>
#include <vector>

class SubclientConf : public Subclient, public ContentCallBack, public virtual ApplBackupContent {
public:
    static constexpr const char* kEraseBackup = "Erase Backup Subclient";
    static constexpr const char* kFollowSymbolicLinks = "Follow Symbolic Links";
    static constexpr const char* kSymbolicLinkAssociations = "Symbolic Link Content Associations";
    using LinkMap = std::map<std::string, std::vector<std::string>>;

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

    // Each: 0 with the answer, or the database layer's code. `tran` is a
    // DBtran* and may be null.
    int isEraseBackupSubclient(bool& erase, void* tran) const { return readFlag(kEraseBackup, false, erase, tran); }
    int isFollowSymbolicLinkEnabled(bool& follow, void* tran) const {
        return readFlag(kFollowSymbolicLinks, false, follow, tran);
    }
    // The subclient's name (100 when it has no row).
    int getSubclientName(std::string& name, void* tran) const;
    // Replaces the map by the stored associations (empty without the property).
    int getSymbolicLinkContentAssociations(LinkMap& links, void* tran) const;
    // Refills the content cache with the subclient's content paths as of the
    // reference time (in row order), then appends them to `files`.
    int getFiles(BackupContent& files, void* tran, bool flag) override;

    // The stored form of the associations: one entry per content path,
    // entries joined by prop_delimiter; an entry is the path followed by the
    // paths it stands for, joined by KR_APPMAN_COMPOUND_CONTENT_DELIM. Each
    // path is escaped with transform_string_encode (the entry delimiter
    // hidden behind '+'), then each entry the same way for prop_delimiter,
    // so any path text survives.
    static std::string encodeSymbolicLinkAssociations(const LinkMap& links);
    static LinkMap decodeSymbolicLinkAssociations(const std::string& value);
};
