-- Rows the example host reads through the facade's lookups: the operating
-- system of client alpha (3), the central server's host name, a time zone,
-- the web start page's parameters and content entries of subclient 103 and
-- of the subclient policy (100) it is associated with.
INSERT INTO simOperatingSystem (id, Name, Type, SubType, Version) VALUES (10, 'Windows Server', 'Windows', '', '2022');
UPDATE APP_Client SET net_hostname = 'server.example.net' WHERE id = 2;
INSERT INTO SchedTimeZone (TimeZoneID, TimeZoneName, TimeZoneStdName, DSTFlag, Bias, STDBias, STDMonth, STDDayOfWeek,
    STDDay, STDSeconds, DSTBias, DSTMonth, DSTDayOfWeek, DSTDay, DSTSeconds, Flags) VALUES
    (31, '(UTC+01:00) Central European Time', 'CET', 1, -60, 0, 10, 0, 5, 10800, -60, 3, 0, 5, 7200, 0);
INSERT INTO QVGlobalParam (name, value, created, modified) VALUES
    ('bEnableIISServerAlternateURL', '1', 1, 0), ('sIISServerAlternateURL', 'https://console.example.net', 1, 0);
INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES
    (103, 1, '/home/docs', 1700000000, 0), (100, 1, '/etc', 1700000000, 0), (103, 2, '*.tmp', 1700000000, 0);
