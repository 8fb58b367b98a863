// Stand-in for the platform's XML message library: the typed message classes
// (App::GenericResp, KrEntities::GenericEntity, ...), one thin class per
// declared class. They add no data: each is a CNMessageBase of its class.
// The declarations themselves live in ns/<Namespace>.def, one file per namespace.
#pragma once
#include "xmlmsg/CNMessageBase.h"

#define XMLMSG_CLASS(name, cls, id, ...)                                       \
    namespace XMLMSG_NS_NAME {                                                 \
    class name : public ::CNMessageBase {                                      \
    public:                                                                    \
        static constexpr int kNamespaceNo = XMLMSG_NS_NO;                      \
        static constexpr int kClassNo = cls;                                   \
        name() : ::CNMessageBase(XMLMSG_NS_NO, cls) {}                         \
    };                                                                         \
    }

#define XMLMSG_NS_NAME KRGui
// Must equal the number in the NamespaceDecl of the same name in MessageCatalog.cpp, or the typed
// class and the catalogue would disagree. Both macros are read when a class is expanded, not where
// XMLMSG_CLASS is defined, so each block sets them before its include.
#define XMLMSG_NS_NO 1
#include "xmlmsg/ns/KRGui.def"
#undef XMLMSG_NS_NAME
#undef XMLMSG_NS_NO
#define XMLMSG_NS_NAME TMMsg
#define XMLMSG_NS_NO 12
#include "xmlmsg/ns/TMMsg.def"
#undef XMLMSG_NS_NAME
#undef XMLMSG_NS_NO
#define XMLMSG_NS_NAME EVGui
#define XMLMSG_NS_NO 13
#include "xmlmsg/ns/EVGui.def"
#undef XMLMSG_NS_NAME
#undef XMLMSG_NS_NO
#define XMLMSG_NS_NAME DMSContentIndexing
#define XMLMSG_NS_NO 14
#include "xmlmsg/ns/DMSContentIndexing.def"
#undef XMLMSG_NS_NAME
#undef XMLMSG_NS_NO
#define XMLMSG_NS_NAME KrEntities
#define XMLMSG_NS_NO 18
#include "xmlmsg/ns/KrEntities.def"
#undef XMLMSG_NS_NAME
#undef XMLMSG_NS_NO
#define XMLMSG_NS_NAME VirtualServer
#define XMLMSG_NS_NO 26
#include "xmlmsg/ns/VirtualServer.def"
#undef XMLMSG_NS_NAME
#undef XMLMSG_NS_NO
#define XMLMSG_NS_NAME Common
#define XMLMSG_NS_NO 20
#include "xmlmsg/ns/Common.def"
#undef XMLMSG_NS_NAME
#undef XMLMSG_NS_NO
#define XMLMSG_NS_NAME JobManager
#define XMLMSG_NS_NO 21
#include "xmlmsg/ns/JobManager.def"
#undef XMLMSG_NS_NAME
#undef XMLMSG_NS_NO
#define XMLMSG_NS_NAME Wla
#define XMLMSG_NS_NO 22
#include "xmlmsg/ns/Wla.def"
#undef XMLMSG_NS_NAME
#undef XMLMSG_NS_NO
#define XMLMSG_NS_NAME App
#define XMLMSG_NS_NO 30
#include "xmlmsg/ns/App.def"
#undef XMLMSG_NS_NAME
#undef XMLMSG_NS_NO
#define XMLMSG_NS_NAME LogMonitoring
#define XMLMSG_NS_NO 35
#include "xmlmsg/ns/LogMonitoring.def"
#undef XMLMSG_NS_NAME
#undef XMLMSG_NS_NO
#define XMLMSG_NS_NAME Api
#define XMLMSG_NS_NO 118
#include "xmlmsg/ns/Api.def"
#undef XMLMSG_NS_NAME
#undef XMLMSG_NS_NO

#undef XMLMSG_CLASS
