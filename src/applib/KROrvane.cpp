// Reads an Orvane's locale for the Orvane stand-in.
#include "applib/KROrvane.h"

#include "Db/Tbl/APP_ClientProp.h"
#include "Db/Tbl/APP_Orvane.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"

#include <cstdlib>

int KROrvane::getOrvaneLocale(unsigned long& localeId, void* tran) {
    APP_Orvane orvane(static_cast<DBtran*>(tran));
    orvane.setWhere("id = %lu", m_orvaneId);
    int rc = getOneRow(&orvane, false, -1, 0);
    if (rc != DB_SUCCESS && rc != DB_MULTIPLE_ROWS) return rc;
    // The locale hangs on the client, not on the Orvane, so the first row serves only to supply
    // the client id for the second read.
    const int clientId = orvane.getDataPtr()->clientId;
    APP_ClientProp props(static_cast<DBtran*>(tran));
    props.setWhere("componentNameId = %d AND attrName = '%s' AND modified = 0", clientId, kLocaleProperty);
    rc = getOneRow(&props, false, -1, 0);
    // A missing property is a valid answer, locale 0, whereas a missing Orvane row above returns
    // its code.
    if (rc == DB_NO_DATA) {
        localeId = 0;
        return DB_SUCCESS;
    }
    if (rc != DB_SUCCESS && rc != DB_MULTIPLE_ROWS) return rc;
    const char* text = props.getDataPtr()->attrVal;
    // A null or non-numeric text also gives 0; "1033" gives 1033.
    localeId = std::strtoul(text ? text : "0", nullptr, 10);
    return DB_SUCCESS;
}
