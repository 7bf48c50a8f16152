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
-- The old indexes are dropped and the new ones start empty: the build state is set back as the
-- upgrade that made them set it, and the running program indexes the events again in short
-- batches (store/audit_search_build) while searches walk the part not yet indexed. Pages freed
-- by the drop are not overwritten first: that would write the whole old index once more, at the
-- first start, for texts the trail itself still holds.
PRAGMA secure_delete = FAST;

DROP TRIGGER audit_search_insert;
DROP TRIGGER audit_search_delete;
DROP TRIGGER audit_search_update;
DROP TRIGGER report_mirror_audit_search_insert;
DROP TRIGGER report_mirror_audit_search_delete;
DROP TRIGGER report_mirror_audit_search_update;

DROP TABLE audit_search;
DROP TABLE report_mirror_audit_search;
DELETE FROM report_mirror_audit_search_keys;

DELETE FROM audit_search_build;

INSERT INTO audit_search_build (trail, below_seq, events_total)
SELECT 'local', MAX(seq) + 1, COUNT(*) FROM audit_events HAVING COUNT(*) > 0;

INSERT INTO audit_search_build (trail, after_id, events_total)
SELECT 'mirror', '', COUNT(*) FROM report_mirror_audit_events HAVING COUNT(*) > 0;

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

-- The connection zeroes what it deletes again.
PRAGMA secure_delete = ON;
