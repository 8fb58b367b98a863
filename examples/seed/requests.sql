-- A handler of the generic stored-procedure call for the example host:
-- message id 235798529 (0x0E0E0001) answers the request inside an
-- <ExampleReply> element. On the embedded database a handler's body is a
-- procedure of the catalogue (krdb_procedure); the handler table routes the id.
DELETE FROM krdb_procedure WHERE name = 'ExampleEchoRequest';
INSERT INTO krdb_procedure (name, params, body) VALUES ('ExampleEchoRequest',
    '@messageId int, @inputXml nvarchar(max)', 'SELECT N''<ExampleReply>'' + @inputXml + N''</ExampleReply>''');
INSERT INTO AppStoredProcedureHandler (messageId, procedureName) VALUES (235798529, 'ExampleEchoRequest');
