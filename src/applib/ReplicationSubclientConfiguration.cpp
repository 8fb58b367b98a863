// Volume map of the replication subclient configuration, from the
// subclient's content rows.
#include "applib/ReplicationSubclientConfiguration.h"

#include "Db/Tbl/APP_ScFilterFile.h"
#include "foundation/AppConstants.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"

#include <cctype>
#include <string>

namespace {

// Splits "<volume><delim><path>"; false when the text has no volume prefix.
bool splitCompound(const std::string& text, int& volume, std::string& path) {
    size_t i = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // Needs one to nine digits followed at once by the delimiter. The limit of nine keeps
    // std::stoi in range: 999999999 still fits a 32-bit int. "12", the delimiter and "/data" give
    // volume 12 and path "/data".
    if (i == 0 || i > 9 || i >= text.size() || text[i] != KR_APPMAN_COMPOUND_CONTENT_DELIM) return false;
    volume = std::stoi(text.substr(0, i));
    path = text.substr(i + 1);
    return true;
}

}  // namespace

int ReplicationSubclientConfiguration::getVolumeMap(std::map<int, BackupContent>*& volumes, void* tran) {
    volumes = &m_volumes;
    // Emptied first, so a second call does not add the same paths to those of the first.
    m_volumes.clear();
    APP_ScFilterFile rows(static_cast<DBtran*>(tran));
    rows.setWhere("componentNameId = %lu AND type = 1 AND modified = 0", getSubclientId());
    int counter = 0;
    int rc;
    while ((rc = getNextRow(&rows, &counter, 0, 0)) == 0) {
        const char* text = rows.getDataPtr()->fileName;
        int volume = 0;
        std::string path;
        if (text && splitCompound(text, volume, path)) m_volumes[volume].add(path);
    }
    // The loop ends on whatever nonzero code comes first; DB_NO_DATA is the normal end of the
    // rows, anything else is a failure.
    return rc == DB_NO_DATA ? 0 : rc;
}
