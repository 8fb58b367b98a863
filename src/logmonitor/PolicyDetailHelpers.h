// The free functions the log-monitoring policy-detail builders share: a
// subclient's dump location, the NAS clients merged into a policy's content
// list, and the analytics clouds by id. Exported for the server's other
// components. Each reads on no transaction of the caller's and commits
// nothing; any thread.
#pragma once

#include "foundation/Export.h"

#include <map>
#include <string>

// The file name of the subclient's current content row: 0 with `location`
// set (empty for a row without one); 100 without a row, or the open's code,
// with `location` left as it was.
APPMGR_EXPORT unsigned int getLogMonitoringDumpLocation(int subclientId, std::string& location);

// `contentXml` holds a LogMonitoring::SysMonContentList; on success (0) its
// NAS part is replaced by the NAS clients the policy covers now (made when
// it had none). A failure gives its code with `contentXml` as it was, except
// when the merged list cannot be written.
APPMGR_EXPORT unsigned int getUpdatedNASContent(unsigned long policyId, int orvaneId, std::string& contentXml);

// Analytics cloud id -> name, for ids above 0; a repeated id keeps the later
// name. Failures end the map where they happen.
APPMGR_EXPORT void populateCloudMap(std::map<int, std::string>& nodes);
