// One row per snapshot control host (a host or storage array serving a
// snapshot engine): address, port, sign-in user and its encrypted password,
// engine, device group and options. The password is secret: the access
// templates' traces and failure lines show it masked.
#pragma once
#include "foundation/KRDBBinding.h"

#define SMControlHost_COLUMNS(COL)                                                                          \
    COL(ControlHostId, i) COL(SnapShotEngineId, i) COL(SnapVendorName, u513) COL(SMArrayId, u4097)          \
    COL(SMHostIP, u4097) COL(SMHostName, u4097) COL(SMHostPortNumber, i) COL(SMHostUserName, u4097)         \
    COL(SMHostPassword, u8193, secret) COL(SMHostFlags, i) COL(SMHostStatus, i) COL(SMHostDescription, u4097) \
    COL(SnapShotEngineName, u4097) COL(DeviceGroupName, u4097) COL(SMHostOption, i) COL(SourceId, i)        \
    COL(OrigOVId, i) COL(GUID, s65) COL(ReserveField1, i) COL(ReserveField2, i) COL(ReserveFieldStr, u1021) \
    COL(ClientId, i) COL(SoftState, i) COL(IsEnabled, i) COL(IsActive, i) COL(BrokenCode, i)                \
    COL(ReasonCode, i) COL(Flags, b) COL(AdminConsole, u4097) COL(Properties, s) COL(ReserveField3, i)     \
    COL(ReserveField4, i) COL(GroupingId, b) COL(UniqueIdentifier, u4097) COL(CreatedTime, t)              \
    COL(ModifiedTime, t) COL(CredentialId, i)
#define SMControlHost_KEYS(K) K("ControlHostId")
#define SMControlHost_FKEYS(F) F("APP_Client", "ClientId", "id")

KRDB_TABLE(SMControlHost, "SMControlHost", "1.17.2.5", "ControlHostId", "ControlHostId")
