-- Rows the example host lists through the main facade: clients (one marked
-- deleted, one with a special flag), an Orvane below the local one, client
-- groups with members, platform rows, agents and an agent-type group.
INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, status, specialClientFlags) VALUES
    (3, 'alpha', 'alpha.example.net', 10, 0, 0),
    (4, 'bravo', 'bravo.example.net', 11, 2, 0),
    (5, 'charlie', 'charlie.example.net', 12, 0, 2);
INSERT INTO APP_Orvane (id, clientId, parentId, aliasName) VALUES (3, 2, 2, 'branch office');
INSERT INTO APP_ClientGroup (id, name, status, flag) VALUES (1, 'servers', 0, 0), (2, 'laptops', 0, 1024);
INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (1, 3), (1, 4), (2, 5);
INSERT INTO APP_Platform (clientId, platformType, install_dir) VALUES (3, 1, '/opt/agent'), (4, 1, '/opt/agent');
INSERT INTO APP_WLAName (clientId, appTypeId, status) VALUES (3, 33, 0), (5, 33, 0), (4, 34, 0);
INSERT INTO APP_AppTypeGroupAssoc (typeOfGroup, appGroupId, appTypeId) VALUES (0, 1, 34), (0, 1, 33);
