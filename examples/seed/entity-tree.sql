-- An entity tree below the example clients: two agent types, their agents on
-- client alpha (3), instances, backup sets (one default, one subclient
-- policy), subclients (one deconfigured, one marked deleted) and DB2
-- storage-policy properties naming archive group 50.
INSERT INTO APP_wLAType (type, name) VALUES (33, 'File System'), (34, 'SQL Server'), (1030, 'Subclient Policy');
INSERT INTO APP_WLAName (clientId, appTypeId, status) VALUES (3, 34, 0);
INSERT INTO APP_InstanceName (id, name, status) VALUES (1, 'default', 0), (5, 'SQLINST1', 0);
INSERT INTO APP_BackupSetName (id, name, status) VALUES (10, 'defaultBackupSet', 8), (11, 'weekly', 0),
    (12, 'gold policy', 128);
INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, subclientStatus,
    dataArchGrpID, logArchGrpID) VALUES
    (100, 3, 33, 1, 10, 'default', 8, 50, 0),
    (101, 3, 33, 1, 10, 'documents', 0, 50, 0),
    (102, 3, 33, 1, 10, 'old', 2, 0, 0),
    (103, 3, 33, 1, 11, 'weekly-docs', 0, 0, 0),
    (104, 3, 34, 5, 10, 'databases', 0, 0, 50);
INSERT INTO APP_SubClientProp (componentNameId, attrName, attrVal, modified) VALUES
    (102, 'DELETED', '1', 0), (103, 'Associated subclient Policy', '100', 0);
INSERT INTO APP_InstanceProp (componentNameId, attrName, attrVal, modified) VALUES
    (5, 'DB2 Default Data SP ', '50', 0);
-- The instance of an Oracle RAC database, configured under pseudo client 6;
-- the example host stores its node instances.
INSERT INTO APP_InstanceName (id, name, status) VALUES (20, 'RACDB', 0);
