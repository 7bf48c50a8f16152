-- The audit trails' search indexes kept every trigram's position in every text: 3.2 times the
-- size of the trail itself, a third of a clinic's file, copied by every backup. A search only
-- needs the index to find candidate events, since it applies its LIKE to each of them anyway,
-- so the indexes now keep which events hold a trigram and nothing more (detail = 'none'): a
-- fifth of the size, built five times as fast. A search asks for every trigram of its text; an
-- event holding them all but not side by side is a candidate that its LIKE turns away.
--
-- Without positions an index cannot tell its columns apart, so the module key that lets a
-- module's page ask for that module's events is now a trigram that ordinary text does not hold:
-- a private-use character (U+E000) and two letters of the module. (Should an event's text hold
-- it all the same, the search's module condition still turns the event away.)
--
-- The old indexes go, and the new ones start empty: the build state is set back as the upgrade
-- that made them set it, and the running program indexes the events again in short batches
-- (store/audit_search_build) while searches walk the part not yet indexed. Dropping an index
-- reads every page of it, a minute for the ten years of a busy clinic, so it is not dropped
-- here: its contents (the data and size tables, and the mirror's keys) are set aside as tables
-- named retired_..., and the index, then next to empty, is dropped. The program drops a retired
-- table at once when it holds next to nothing (a new file), else empties it in slices beside its
-- work, with the trail's build (db::drop_small_retired_tables, db::shrink_retired_table).
DROP TRIGGER audit_search_insert;
DROP TRIGGER audit_search_delete;
DROP TRIGGER audit_search_update;
DROP TRIGGER report_mirror_audit_search_insert;
DROP TRIGGER report_mirror_audit_search_delete;
DROP TRIGGER report_mirror_audit_search_update;

-- The index keeps its structure in row 10 and its averages in row 1 of its data table, which it
-- reads as it is dropped.
ALTER TABLE audit_search_data RENAME TO retired_audit_search_data;
ALTER TABLE audit_search_docsize RENAME TO retired_audit_search_docsize;
CREATE TABLE audit_search_data (id INTEGER PRIMARY KEY, block BLOB);
CREATE TABLE audit_search_docsize (id INTEGER PRIMARY KEY, sz BLOB);
INSERT INTO audit_search_data SELECT id, block FROM retired_audit_search_data WHERE id <= 10;
DROP TABLE audit_search;

ALTER TABLE report_mirror_audit_search_data RENAME TO retired_report_mirror_audit_search_data;
ALTER TABLE report_mirror_audit_search_docsize RENAME TO retired_report_mirror_audit_search_docsize;
CREATE TABLE report_mirror_audit_search_data (id INTEGER PRIMARY KEY, block BLOB);
CREATE TABLE report_mirror_audit_search_docsize (id INTEGER PRIMARY KEY, sz BLOB);
INSERT INTO report_mirror_audit_search_data
SELECT id, block FROM retired_report_mirror_audit_search_data WHERE id <= 10;
DROP TABLE report_mirror_audit_search;

ALTER TABLE report_mirror_audit_search_keys RENAME TO retired_report_mirror_audit_search_keys;
CREATE TABLE report_mirror_audit_search_keys (
    search_key INTEGER PRIMARY KEY,
    event_id TEXT NOT NULL UNIQUE
);

-- A trail is to be indexed again when it holds events, and its retired tables emptied when they
-- hold more than next to nothing (64 rows: as the program judges them). The events are told
-- by the range of their keys, not counted: a count reads the whole trail, which is what this
-- step must not do (so does a MIN and a MAX in one SELECT). The figure only says how far the
-- build has come.
DELETE FROM audit_search_build;

INSERT INTO audit_search_build (trail, below_seq, events_total)
SELECT 'local', (SELECT MAX(seq) + 1 FROM audit_events),
       COALESCE((SELECT MAX(seq) FROM audit_events) - (SELECT MIN(seq) FROM audit_events) + 1, 0)
WHERE EXISTS (SELECT 1 FROM audit_events)
   OR EXISTS (SELECT 1 FROM retired_audit_search_data LIMIT 1 OFFSET 64)
   OR EXISTS (SELECT 1 FROM retired_audit_search_docsize LIMIT 1 OFFSET 64);

INSERT INTO audit_search_build (trail, after_id, events_total)
SELECT 'mirror', '',
       COALESCE((SELECT MAX(rowid) FROM report_mirror_audit_events)
                - (SELECT MIN(rowid) FROM report_mirror_audit_events) + 1, 0)
WHERE EXISTS (SELECT 1 FROM report_mirror_audit_events)
   OR EXISTS (SELECT 1 FROM retired_report_mirror_audit_search_data LIMIT 1 OFFSET 64)
   OR EXISTS (SELECT 1 FROM retired_report_mirror_audit_search_docsize LIMIT 1 OFFSET 64)
   OR EXISTS (SELECT 1 FROM retired_report_mirror_audit_search_keys LIMIT 1 OFFSET 64);

CREATE VIRTUAL TABLE audit_search USING fts5 (
    module_key, record_text, reason_text, actor_text, after_text,
    content = '', tokenize = 'trigram', detail = 'none'
);

CREATE VIRTUAL TABLE report_mirror_audit_search USING fts5 (
    module_key, record_text, reason_text, actor_text, after_text,
    content = '', tokenize = 'trigram', detail = 'none'
);

-- As before: the program merges the indexes beside its work, not inside a save.
INSERT INTO audit_search (audit_search, rank) VALUES ('automerge', 0);
INSERT INTO report_mirror_audit_search (report_mirror_audit_search, rank) VALUES ('automerge', 0);

-- The triggers as before, with the new module keys.
CREATE TRIGGER audit_search_insert
AFTER INSERT ON audit_events
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM audit_search_build WHERE trail = 'local' AND NEW.seq < below_seq)
BEGIN
    INSERT INTO audit_search (rowid, module_key, record_text, reason_text, actor_text, after_text)
    VALUES (
        NEW.seq,
        char(57344) || CASE NEW.source_module WHEN 'reception' THEN 'rc' WHEN 'pharmacy' THEN 'ph'
            WHEN 'lab' THEN 'lb' WHEN 'unattributed' THEN 'un' ELSE 'ot' END,
        NEW.record_id, NEW.reason, NEW.actor, NEW.after_json
    );
END;

CREATE TRIGGER audit_search_delete
AFTER DELETE ON audit_events
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM audit_search_build WHERE trail = 'local' AND OLD.seq < below_seq)
BEGIN
    INSERT INTO audit_search (audit_search, rowid, module_key, record_text, reason_text,
                              actor_text, after_text)
    VALUES (
        'delete', OLD.seq,
        char(57344) || CASE OLD.source_module WHEN 'reception' THEN 'rc' WHEN 'pharmacy' THEN 'ph'
            WHEN 'lab' THEN 'lb' WHEN 'unattributed' THEN 'un' ELSE 'ot' END,
        OLD.record_id, OLD.reason, OLD.actor, OLD.after_json
    );
END;

CREATE TRIGGER audit_search_update
AFTER UPDATE ON audit_events
FOR EACH ROW
BEGIN
    INSERT INTO audit_search (audit_search, rowid, module_key, record_text, reason_text,
                              actor_text, after_text)
    SELECT
        'delete', OLD.seq,
        char(57344) || CASE OLD.source_module WHEN 'reception' THEN 'rc' WHEN 'pharmacy' THEN 'ph'
            WHEN 'lab' THEN 'lb' WHEN 'unattributed' THEN 'un' ELSE 'ot' END,
        OLD.record_id, OLD.reason, OLD.actor, OLD.after_json
    WHERE NOT EXISTS (SELECT 1 FROM audit_search_build
                      WHERE trail = 'local' AND OLD.seq < below_seq);
    INSERT INTO audit_search (rowid, module_key, record_text, reason_text, actor_text, after_text)
    SELECT
        NEW.seq,
        char(57344) || CASE NEW.source_module WHEN 'reception' THEN 'rc' WHEN 'pharmacy' THEN 'ph'
            WHEN 'lab' THEN 'lb' WHEN 'unattributed' THEN 'un' ELSE 'ot' END,
        NEW.record_id, NEW.reason, NEW.actor, NEW.after_json
    WHERE NOT EXISTS (SELECT 1 FROM audit_search_build
                      WHERE trail = 'local' AND NEW.seq < below_seq);
END;

CREATE TRIGGER report_mirror_audit_search_insert
AFTER INSERT ON report_mirror_audit_events
FOR EACH ROW
BEGIN
    INSERT INTO report_mirror_audit_search_keys (event_id) VALUES (NEW.id);
    INSERT INTO report_mirror_audit_search (rowid, module_key, record_text, reason_text,
                                            actor_text, after_text)
    VALUES (
        (SELECT search_key FROM report_mirror_audit_search_keys WHERE event_id = NEW.id),
        char(57344) || CASE NEW.source_module WHEN 'reception' THEN 'rc' WHEN 'pharmacy' THEN 'ph'
            WHEN 'lab' THEN 'lb' WHEN 'unattributed' THEN 'un' ELSE 'ot' END,
        NEW.record_id, NEW.reason, NEW.actor, NEW.after_json
    );
END;

CREATE TRIGGER report_mirror_audit_search_delete
AFTER DELETE ON report_mirror_audit_events
FOR EACH ROW
BEGIN
    INSERT INTO report_mirror_audit_search (report_mirror_audit_search, rowid, module_key,
                                            record_text, reason_text, actor_text, after_text)
    SELECT
        'delete', k.search_key,
        char(57344) || CASE OLD.source_module WHEN 'reception' THEN 'rc' WHEN 'pharmacy' THEN 'ph'
            WHEN 'lab' THEN 'lb' WHEN 'unattributed' THEN 'un' ELSE 'ot' END,
        OLD.record_id, OLD.reason, OLD.actor, OLD.after_json
    FROM report_mirror_audit_search_keys k WHERE k.event_id = OLD.id;
    DELETE FROM report_mirror_audit_search_keys WHERE event_id = OLD.id;
END;

CREATE TRIGGER report_mirror_audit_search_update
AFTER UPDATE ON report_mirror_audit_events
FOR EACH ROW
BEGIN
    INSERT INTO report_mirror_audit_search (report_mirror_audit_search, rowid, module_key,
                                            record_text, reason_text, actor_text, after_text)
    SELECT
        'delete', k.search_key,
        char(57344) || CASE OLD.source_module WHEN 'reception' THEN 'rc' WHEN 'pharmacy' THEN 'ph'
            WHEN 'lab' THEN 'lb' WHEN 'unattributed' THEN 'un' ELSE 'ot' END,
        OLD.record_id, OLD.reason, OLD.actor, OLD.after_json
    FROM report_mirror_audit_search_keys k WHERE k.event_id = OLD.id;
    DELETE FROM report_mirror_audit_search_keys WHERE event_id = OLD.id;
    INSERT INTO report_mirror_audit_search_keys (event_id) VALUES (NEW.id);
    INSERT INTO report_mirror_audit_search (rowid, module_key, record_text, reason_text,
                                            actor_text, after_text)
    VALUES (
        (SELECT search_key FROM report_mirror_audit_search_keys WHERE event_id = NEW.id),
        char(57344) || CASE NEW.source_module WHEN 'reception' THEN 'rc' WHEN 'pharmacy' THEN 'ph'
            WHEN 'lab' THEN 'lb' WHEN 'unattributed' THEN 'un' ELSE 'ot' END,
        NEW.record_id, NEW.reason, NEW.actor, NEW.after_json
    );
END;

