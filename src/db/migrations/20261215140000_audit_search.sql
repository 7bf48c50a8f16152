-- The free-text search of the audit trails. A search compares the record id, reason, actor and
-- after-image of every event by substring, which no ordinary index serves: after ten years a
-- word that few events hold was sought through millions. A trigram full-text index of those
-- four texts finds the candidate events; the search still applies its LIKE to each of them, so
-- the index only has to find a superset of the matches.
--
-- The index holds no copy of the texts (content=''): the events themselves keep them, and a
-- removed event is taken out of it with its own texts. Each row also carries a three-letter key
-- of the event's module, so that a module's page asks the index for that module's events only.
-- The triggers are on the trail tables themselves, so every writer keeps the index (each audit
-- trail trigger, the report pull, a restore's own rows) without knowing of it.
--
-- Indexing the events already written takes minutes on a trail of ten years, so this step does
-- not do it: it only notes in audit_search_build how far each trail is indexed, and the running
-- program indexes the rest in small batches beside its work (store/audit_search_build). Until a
-- trail is indexed whole, a search walks the part not yet indexed as it always did.

CREATE TABLE audit_search_build (
    trail TEXT PRIMARY KEY CHECK (trail IN ('local', 'mirror')),
    -- This computer's trail: the events below this seq are not indexed yet (the build goes
    -- from the newest down, so the newest are searched through the index first).
    below_seq INTEGER,
    -- The mirrored trails: the events after this id that have no search key are not indexed
    -- yet ('' before the first batch).
    after_id TEXT,
    events_done INTEGER NOT NULL DEFAULT 0,
    events_total INTEGER NOT NULL
);

INSERT INTO audit_search_build (trail, below_seq, events_total)
SELECT 'local', MAX(seq) + 1, COUNT(*) FROM audit_events HAVING COUNT(*) > 0;

INSERT INTO audit_search_build (trail, after_id, events_total)
SELECT 'mirror', '', COUNT(*) FROM report_mirror_audit_events HAVING COUNT(*) > 0;

CREATE VIRTUAL TABLE audit_search USING fts5 (
    module_key, record_text, reason_text, actor_text, after_text,
    content = '', tokenize = 'trigram'
);

-- The key of the local trail's index is the event's seq, so the index hands its matches in the
-- trail's own order, newest first. An event is in the index exactly when its seq is not below
-- the build's mark: each trigger keeps to that, so an event not yet indexed is never taken out.
CREATE TRIGGER audit_search_insert
AFTER INSERT ON audit_events
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM audit_search_build WHERE trail = 'local' AND NEW.seq < below_seq)
BEGIN
    INSERT INTO audit_search (rowid, module_key, record_text, reason_text, actor_text, after_text)
    VALUES (
        NEW.seq,
        CASE NEW.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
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
        CASE OLD.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        OLD.record_id, OLD.reason, OLD.actor, OLD.after_json
    );
END;

-- The trail is only appended to; an event written again all the same is indexed again.
CREATE TRIGGER audit_search_update
AFTER UPDATE ON audit_events
FOR EACH ROW
BEGIN
    INSERT INTO audit_search (audit_search, rowid, module_key, record_text, reason_text,
                              actor_text, after_text)
    SELECT
        'delete', OLD.seq,
        CASE OLD.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        OLD.record_id, OLD.reason, OLD.actor, OLD.after_json
    WHERE NOT EXISTS (SELECT 1 FROM audit_search_build
                      WHERE trail = 'local' AND OLD.seq < below_seq);
    INSERT INTO audit_search (rowid, module_key, record_text, reason_text, actor_text, after_text)
    SELECT
        NEW.seq,
        CASE NEW.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        NEW.record_id, NEW.reason, NEW.actor, NEW.after_json
    WHERE NOT EXISTS (SELECT 1 FROM audit_search_build
                      WHERE trail = 'local' AND NEW.seq < below_seq);
END;

-- The mirrored trails: their events are keyed by a text id, and their row numbers may change
-- when the file is vacuumed (a backup), so the index keys them through a table of its own, in
-- the order they are indexed. An event is in the index exactly when it has a key here.
CREATE TABLE report_mirror_audit_search_keys (
    search_key INTEGER PRIMARY KEY,
    event_id TEXT NOT NULL UNIQUE
);

CREATE VIRTUAL TABLE report_mirror_audit_search USING fts5 (
    module_key, record_text, reason_text, actor_text, after_text,
    content = '', tokenize = 'trigram'
);

CREATE TRIGGER report_mirror_audit_search_insert
AFTER INSERT ON report_mirror_audit_events
FOR EACH ROW
BEGIN
    INSERT INTO report_mirror_audit_search_keys (event_id) VALUES (NEW.id);
    INSERT INTO report_mirror_audit_search (rowid, module_key, record_text, reason_text,
                                            actor_text, after_text)
    VALUES (
        (SELECT search_key FROM report_mirror_audit_search_keys WHERE event_id = NEW.id),
        CASE NEW.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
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
        CASE OLD.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        OLD.record_id, OLD.reason, OLD.actor, OLD.after_json
    FROM report_mirror_audit_search_keys k WHERE k.event_id = OLD.id;
    DELETE FROM report_mirror_audit_search_keys WHERE event_id = OLD.id;
END;

-- An event written again is indexed again under a new key, whether or not it was indexed yet.
CREATE TRIGGER report_mirror_audit_search_update
AFTER UPDATE ON report_mirror_audit_events
FOR EACH ROW
BEGIN
    INSERT INTO report_mirror_audit_search (report_mirror_audit_search, rowid, module_key,
                                            record_text, reason_text, actor_text, after_text)
    SELECT
        'delete', k.search_key,
        CASE OLD.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        OLD.record_id, OLD.reason, OLD.actor, OLD.after_json
    FROM report_mirror_audit_search_keys k WHERE k.event_id = OLD.id;
    DELETE FROM report_mirror_audit_search_keys WHERE event_id = OLD.id;
    INSERT INTO report_mirror_audit_search_keys (event_id) VALUES (NEW.id);
    INSERT INTO report_mirror_audit_search (rowid, module_key, record_text, reason_text,
                                            actor_text, after_text)
    VALUES (
        (SELECT search_key FROM report_mirror_audit_search_keys WHERE event_id = NEW.id),
        CASE NEW.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        NEW.record_id, NEW.reason, NEW.actor, NEW.after_json
    );
END;
