-- Copies of storage policy 50 and the copies that hold index archive file
-- 700, for the example host's virtual-machine links.
INSERT INTO archGroupCopy (id, archGroupId, copy, isSnapCopy) VALUES (3, 50, 1, 0), (4, 50, 2, 1);
INSERT INTO archFileCopy (archFileId, orvaneId, archCopyId) VALUES (700, 2, 3), (700, 2, 4);
