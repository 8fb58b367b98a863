// Content paths, name and symbolic-link associations of the subclient
// configuration stand-in.
#include "applib/SubclientConf.h"

#include "foundation/AppConstants.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"
#include "foundation/StringParser.h"
#include "foundation/StringTransform.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_ScFilterFile.h"

// Serves the stored configuration of one subclient: its name, its content paths and its
// symbolic-link associations. The name comes from the row as it stands now, retired or not, while
// the content rows and the association setting follow the object's reference time. Content paths
// pass through the inherited cache before they reach the caller. The encode and decode functions
// mirror each other, so a change to one needs the same change in the other.
int SubclientConf::getSubclientName(std::string& name, void* tran) const {
    APP_Application row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", getSubclientId());
    int rc = getOneRow(&row, false, -1, 0);
    if (rc != DB_SUCCESS) return rc;
    name = row.getDataPtr()->subclientName;
    return 0;
}

int SubclientConf::getFiles(BackupContent& files, void* tran, bool flag) {
    APP_ScFilterFile rows(static_cast<DBtran*>(tran));
    const long t = refTime();
    // A row counts at time t when it was created by t and retired after it. With created 100 and
    // modified 200, t = 150 finds the row and t = 200 does not.
    if (t == 0)
        rows.setWhere("componentNameId = %lu AND type = 1 AND modified = 0", getSubclientId());
    else
        rows.setWhere("componentNameId = %lu AND type = 1 AND created <= %ld AND (modified = 0 OR modified > %ld)",
                      getSubclientId(), t, t);
    // Without this, a second call would add the same paths to the cache again.
    clearContentCache();
    int count = 0;
    for (;;) {
        int rc = getNextRow(&rows, &count, -1, 0);
        if (rc == DB_NO_DATA) break;
        if (rc != DB_SUCCESS) return rc;
        const char* path = rows.getDataPtr()->fileName;
        addToContentCache(1, path ? path : "");
    }
    return ApplBackupContent::getFiles(files, tran, flag);
}

int SubclientConf::getSymbolicLinkContentAssociations(LinkMap& links, void* tran) const {
    links.clear();
    std::string value;
    int rc = readSetting(kSymbolicLinkAssociations, value, tran);
    if (rc == DB_NO_DATA) return 0;
    if (rc != 0) return rc;
    links = decodeSymbolicLinkAssociations(value);
    return 0;
}

std::string SubclientConf::encodeSymbolicLinkAssociations(const LinkMap& links) {
    std::string value;
    // The map iterates in path order, so equal associations give equal text.
    for (const auto& link : links) {
        std::string path = link.first;
        std::string entry = transform_string_encode(path, KR_APPMAN_COMPOUND_CONTENT_DELIM, '+');
        for (std::string target : link.second)
            entry += KR_APPMAN_COMPOUND_CONTENT_DELIM + transform_string_encode(target, KR_APPMAN_COMPOUND_CONTENT_DELIM, '+');
        if (!value.empty()) value += prop_delimiter;
        value += transform_string_encode(entry, prop_delimiter, '+');
    }
    return value;
}

SubclientConf::LinkMap SubclientConf::decodeSymbolicLinkAssociations(const std::string& value) {
    LinkMap links;
    StringParser entries(value, prop_delimiter);
    for (std::string entry : entries.getComponents()) {
        // The layers come off in reverse order: the entry is decoded in place before it is split
        // into fields.
        transform_string_decode(entry, prop_delimiter, '+');
        StringParser fields(entry, KR_APPMAN_COMPOUND_CONTENT_DELIM);
        std::vector<std::string>& parts = fields.getComponents();
        if (parts.empty()) continue;
        std::string path = parts[0];
        // Indexing creates the path's entry even when no targets follow, and a repeated path adds
        // to the same vector.
        std::vector<std::string>& targets = links[transform_string_decode(path, KR_APPMAN_COMPOUND_CONTENT_DELIM, '+')];
        for (size_t i = 1; i < parts.size(); ++i)
            targets.push_back(transform_string_decode(parts[i], KR_APPMAN_COMPOUND_CONTENT_DELIM, '+'));
    }
    return links;
}
